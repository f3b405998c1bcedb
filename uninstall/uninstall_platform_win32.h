#pragma once
// The uninstaller's own system rules: the registry keys it never deletes, the folders it compares
// and removes, and the special folders it looks up. Text, paths, files, registry access and the
// message pump come from core/.
#include <windows.h>

#include <string>
#include <string_view>

namespace rp::uninst {

// ---- registry ------------------------------------------------------------------------------
// Keys whose subtree is never deleted, whatever a record says: a root's first level, the system's
// own class, software and control keys.
bool isProtectedKey(HKEY root, std::u16string_view subkey);

// ---- folders -------------------------------------------------------------------------------
// Trimmed, long path form, no trailing backslash (for comparing folders).
std::u16string normalisedFolder(std::u16string_view path);
// Removes an empty folder; "thumbs.db" and "desktop.ini" do not count as content. A path shorter
// than 4 characters is refused.
bool removeFolder(const std::u16string& path);
std::u16string specialFolder(int csidl);
std::u16string windowsFolder();
std::u16string systemFolder();

}  // namespace rp::uninst
