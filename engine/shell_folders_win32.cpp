/*
 * Maps a shell folder and a user scope to the system's path, and tests whether a given path is one
 * of those folders. The test asks the system for the paths again on each call and keeps no list.
 * Both sides go through the same normalisation before the case-blind comparison.
 */
#include "engine/shell_folders_win32.h"

#include <windows.h>
#include <shlobj.h>

#include "core/text.h"

namespace rp {
namespace {

int folderId(ShellFolder folder, bool allUsers) {
  switch (folder) {
    case ShellFolder::Desktop: return allUsers ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY;
    case ShellFolder::StartMenu: return allUsers ? CSIDL_COMMON_STARTMENU : CSIDL_STARTMENU;
    case ShellFolder::Programs: return allUsers ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS;
    case ShellFolder::Startup: return allUsers ? CSIDL_COMMON_STARTUP : CSIDL_STARTUP;
  }
  return CSIDL_DESKTOPDIRECTORY;
}

// Long form, no trailing backslashes: the form two spellings of one folder share.
std::u16string comparable(std::u16string_view path) {
  // Trimming stops at three characters so that a drive root keeps its backslash: "C:\Users\"
  // becomes "C:\Users", but "C:\" stays.
  std::u16string text(path);
  while (text.size() > 3 && (text.back() == u'\\' || text.back() == u'/')) text.pop_back();
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetLongPathNameW(asWide(text), buffer, MAX_PATH * 2);
  // 0 means failure, for instance a path that does not exist, and a value beyond the buffer is the
  // size needed; in both cases the trimmed text is compared as it stands.
  if (n > 0 && n < MAX_PATH * 2) text = fromWide(buffer, n);
  return text;
}

}  // namespace

std::u16string shellFolderPath(ShellFolder folder, bool allUsers) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, folderId(folder, allUsers), nullptr, SHGFP_TYPE_CURRENT, buffer))) return {};
  return fromWide(buffer);
}

bool isShellFolder(std::u16string_view path) {
  if (path.empty()) return false;
  const std::u16string candidate = comparable(path);
  for (ShellFolder folder : {ShellFolder::Desktop, ShellFolder::StartMenu, ShellFolder::Programs, ShellFolder::Startup}) {
    for (bool allUsers : {false, true}) {
      const std::u16string shell = shellFolderPath(folder, allUsers);
      if (!shell.empty() && equalsIgnoreCase(comparable(shell), candidate)) return true;
    }
  }
  return false;
}

}  // namespace rp
