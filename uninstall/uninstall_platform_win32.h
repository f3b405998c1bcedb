#pragma once
// The uninstaller's own system rules: the registry keys it never deletes and the folders it
// compares and removes. Text, paths, files, registry access and the message pump come from
// core/; the Windows, system and shell folders from config/path_variables.h.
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

}  // namespace rp::uninst
