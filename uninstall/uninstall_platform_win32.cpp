#include "uninstall/uninstall_platform_win32.h"

#include <algorithm>
#include <vector>

#include "core/file.h"
#include "core/path.h"
#include "core/text.h"

namespace rp::uninst {

// ---- registry ------------------------------------------------------------------------------
bool isProtectedKey(HKEY root, std::u16string_view subkey) {
  std::u16string path(subkey);
  while (!path.empty() && path.back() == u'\\') path.pop_back();
  while (!path.empty() && path.front() == u'\\') path.erase(0, 1);
  // No path left after stripping backslashes means the root itself.
  if (path.empty()) return true;
  // Both lists protect just the named keys, not those below: "CLSID" stays, while a key under it
  // may go.
  static const char16_t* const kClassesKeys[] = {u"CLSID", u"Interface", u"TypeLib", u"AppID", u"*", u"Directory",
                                                 u"Folder", u"Drive", u"AllFilesystemObjects"};
  static const char16_t* const kSystemKeys[] = {
      u"Software\\Classes", u"Software\\Microsoft", u"Software\\Wow6432Node", u"Software\\Policies",
      u"Software\\Classes\\CLSID", u"Software\\Classes\\Interface", u"Software\\Classes\\TypeLib",
      u"Software\\Microsoft\\Windows", u"Software\\Microsoft\\Windows\\CurrentVersion",
      u"Software\\Microsoft\\Windows NT", u"Software\\Microsoft\\Windows NT\\CurrentVersion",
      u"Software\\Wow6432Node\\Microsoft", u"Software\\Wow6432Node\\Classes"};
  if (root == HKEY_CLASSES_ROOT) {
    for (const char16_t* key : kClassesKeys)
      if (equalsIgnoreCase(path, key)) return true;
    // Returns before the one-level rule, since keys of one level, such as a file extension, are
    // ordinary entries under this root.
    return false;
  }
  // Below the other roots a key of one level ("Software", "SYSTEM", a user's hive) is never removed.
  if (path.find(u'\\') == std::u16string::npos) return true;
  if (root == HKEY_USERS) {
    // A hive followed by "Software" is reduced to "Software" and stays; with "Software\App" below
    // the hive, the tests go on.
    path = path.substr(path.find(u'\\') + 1);  // the part below the user's hive
    if (path.find(u'\\') == std::u16string::npos) return true;
  }
  // "SYSTEM\CurrentControlSet\Services" has two backslashes and is protected; a service's key
  // below it has three and is not.
  if (equalsIgnoreCase(std::u16string_view(path).substr(0, 7), u"SYSTEM\\") &&
      std::count(path.begin(), path.end(), u'\\') < 3)
    return true;
  for (const char16_t* key : kSystemKeys)
    if (equalsIgnoreCase(path, key)) return true;
  return false;
}

// ---- folders -------------------------------------------------------------------------------
std::u16string normalisedFolder(std::u16string_view path) {
  std::u16string p = trimBlanks(path);
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetLongPathNameW(asWide(p), buffer, static_cast<DWORD>(std::size(buffer)));
  // On failure, for instance when the path doesn't exist, or when the buffer is too small, the
  // trimmed input is kept. The loop below stops at three characters, so "C:\" keeps its backslash.
  if (n > 0 && n < std::size(buffer)) p = fromWide(buffer, n);
  while (p.size() > 3 && (p.back() == u'\\' || p.back() == u'/')) p.pop_back();
  return p;
}

bool removeFolder(const std::u16string& path) {
  // Refuses a drive root such as "C:\" and an empty path.
  if (path.size() < 4) return false;
  // Only when the shell's own files are all that is left do they go; elsewhere they stay.
  bool onlyShellFiles = true;
  std::vector<std::u16string> shellFiles;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(asWide(joinPath(path, u"*")), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name = fromWide(found.cFileName);
      if (name == u"." || name == u"..") continue;
      // A subfolder with one of these names still counts as foreign content.
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          (equalsIgnoreCase(name, u"thumbs.db") || equalsIgnoreCase(name, u"desktop.ini"))) {
        shellFiles.push_back(joinPath(path, name));
      } else {
        onlyShellFiles = false;
      }
    } while (FindNextFileW(search, &found));
    // An open search could keep the folder in use, so it is closed before the removal.
    FindClose(search);
  }
  if (!onlyShellFiles) return false;
  for (const std::u16string& file : shellFiles) {
    // DeleteFileW fails on a read-only file, so the attributes are reset first.
    SetFileAttributesW(asWide(file), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(asWide(file));
  }
  // Removes only an empty folder, so one whose search failed above is not lost with its contents.
  return RemoveDirectoryW(asWide(path)) != 0;
}

}  // namespace rp::uninst
