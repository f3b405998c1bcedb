#pragma once
// The shell folders that shortcuts are placed in (desktop, Start menu, its Programs and Startup
// folders, for the current user or for all users), and the test that keeps them out of the
// folders an uninstaller removes: a link placed directly in one of them must never make the
// folder itself look like part of the product.
#include <string>
#include <string_view>

namespace rp {

enum class ShellFolder { Desktop, StartMenu, Programs, Startup };

// The folder for all users or for the current user, found as the path variables find it
// (%DesktopAllDir%, %DesktopDir%, %StartMenuAllDir%, ... with their fall-backs).
std::u16string shellFolderPath(ShellFolder folder, bool allUsers);

// True when `path` (any letter case, with or without a trailing backslash) is one of the shell
// folders above, of the current user or of all users.
bool isShellFolder(std::u16string_view path);

}  // namespace rp
