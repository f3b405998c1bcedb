#include "ui/wizard_folder_checks_win32.h"

#include <windows.h>
#include <shlobj.h>

#include <cstdio>

#include "payload/language_tables.h"
#include "core/file.h"
#include "core/text.h"
#include "ui/wizard_boxes_win32.h"

namespace rp::wizard {
namespace {

std::u16string lower(std::u16string text) {
  for (char16_t& c : text) c = static_cast<char16_t>(towlower(c));
  return text;
}

// Stops at three characters so that "C:\" keeps its backslash, while "C:\Apps\" becomes "C:\Apps".
std::u16string withoutTrailingBackslash(std::u16string path) {
  while (path.size() > 3 && path.back() == u'\\') path.pop_back();
  return path;
}

// Compares the text without regard to case. An empty path matches nothing, so a special folder or
// variable that could not be read does not reject anything.
bool samePath(const std::u16string& a, const std::u16string& b) {
  return !a.empty() && !b.empty() && lower(withoutTrailingBackslash(a)) == lower(withoutTrailingBackslash(b));
}

std::u16string specialFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer))) return {};
  return fromWide(buffer);
}

std::u16string environment(const wchar_t* name) {
  wchar_t buffer[MAX_PATH] = {};
  DWORD n = GetEnvironmentVariableW(name, buffer, MAX_PATH);
  // On success n is the length without the terminator; for a buffer that is too small it is the
  // size needed, which the upper bound rejects.
  return n > 0 && n < MAX_PATH ? fromWide(buffer) : std::u16string();
}

bool hasDriveLetter(const std::u16string& folder) {
  return folder.size() >= 2 && folder[1] == u':' && ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'));
}

// Needs a path that passed hasDriveLetter: "d:\Apps" gives "d:\".
std::u16string driveRoot(const std::u16string& folder) { return folder.substr(0, 2) + u"\\"; }

bool isFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(asWide(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates the parents first. For "C:\A\B" it calls itself with "C:\A", whose last backslash is at
// index 2 and ends the recursion, then creates "C:\A" and "C:\A\B". Parents already made stay when
// a later step fails.
bool createFolderTree(const std::u16string& folder) {
  if (folder.size() <= 3 || isFolder(folder)) return true;
  size_t slash = folder.find_last_of(u'\\');
  if (slash != std::u16string::npos && slash > 2 && !createFolderTree(folder.substr(0, slash))) return false;
  // The name may already exist as a file, so isFolder decides. With a trailing backslash, the
  // recursive call has just created the same folder, and this test turns the second attempt into
  // success.
  return CreateDirectoryW(asWide(folder), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(folder));
}

std::u16string errorText(DWORD error) {
  return narrowToUtf16(systemErrorText(error), kAnsiCodePage);
}

}  // namespace

std::u16string sizeText(std::uint64_t bytes) {
  char buffer[64];
  if (bytes < 1024) {
    snprintf(buffer, sizeof buffer, "%d bytes", static_cast<int>(bytes));
  } else {
    const char* units[] = {"KB", "MB", "GB", "TB"};
    double value = static_cast<double>(bytes) / 1024.0;
    int unit = 0;
    // Stops at TB, the last unit: 1536 bytes give "1.50 KB", and 2048 TB stay "2048.00 TB".
    while (value >= 1024.0 && unit < 3) {
      value /= 1024.0;
      ++unit;
    }
    snprintf(buffer, sizeof buffer, "%.2f %s", value, units[unit]);
  }
  return utf8ToUtf16(buffer);
}

// Accepts an empty text and nested folders such as "Tools\Extra", but no leading or doubled
// backslash.
bool isValidStartMenuFolder(const std::u16string& text) {
  static const std::u16string forbidden = u"/\"<>|*?:;";
  if (text.find_first_of(forbidden) != std::u16string::npos) return false;
  if (!text.empty() && text[0] == u'\\') return false;
  return text.find(u"\\\\") == std::u16string::npos;
}

bool acceptInstallFolder(const std::u16string& folder, const FolderCheckSettings& settings,
                         const FolderCheckHooks& hooks) {
  auto fail = [&](const std::u16string& text) {
    if (hooks.error) hooks.error(text);
    return false;
  };
  // 1. Nothing entered: the page again, without a message.
  if (folder.empty()) return false;
  // 2. A valid, absolute path (a trailing backslash is allowed).
  if (!isValidPath(folder, kPathAbsolute | kPathTrailingBackslash)) return fail(formatText(languageString(14), {folder}));
  // 3. Not the desktop itself.
  if (samePath(folder, specialFolder(CSIDL_DESKTOPDIRECTORY)) || samePath(folder, specialFolder(CSIDL_COMMON_DESKTOPDIRECTORY)))
    return fail(formatText(languageString(14), {folder}));
  const bool drive = hasDriveLetter(folder);
  const std::u16string letter = drive ? folder.substr(0, 1) : std::u16string();
  // 4. The drive must exist.
  if (drive && !(GetLogicalDrives() & (1u << (towupper(folder[0]) - L'A'))))
    return fail(formatText(languageString(16), {letter}));
  const UINT driveType = drive ? GetDriveTypeW(asWide(driveRoot(folder))) : DRIVE_UNKNOWN;
  // 5. Network folders, when forbidden.
  if (settings.forbidNetwork && (folder.rfind(u"\\\\", 0) == 0 || driveType == DRIVE_REMOTE))
    return fail(languageString(66));
  // 6. Not a drive root, not a Program Files folder itself.
  if (folder.size() <= 3) return fail(languageString(17));
  for (const std::u16string& programs : {specialFolder(CSIDL_PROGRAM_FILES), specialFolder(CSIDL_PROGRAM_FILESX86),
                                         environment(L"ProgramW6432"), environment(L"ProgramFiles")})
    if (samePath(folder, programs)) return fail(formatText(languageString(18), {folder}));
  // 7. A writable volume; removable, optical and RAM drives when forbidden.
  if (drive) {
    DWORD volumeFlags = 0;
    if (GetVolumeInformationW(asWide(driveRoot(folder)), nullptr, 0, nullptr, nullptr, &volumeFlags, nullptr, 0) &&
        (volumeFlags & FILE_READ_ONLY_VOLUME))
      return fail(formatText(languageString(96), {letter}));
    if (settings.forbidRemovable && (driveType == DRIVE_REMOVABLE || driveType == DRIVE_CDROM || driveType == DRIVE_RAMDISK))
      return fail(formatText(languageString(96), {letter}));
  }
  // 8. ASCII only, when asked; then the free space.
  if (settings.asciiOnly)
    for (char16_t c : folder)
      if (c >= 128) return fail(languageString(30));
  if (settings.askFreeSpace && drive && settings.spaceNeeded) {
    ULARGE_INTEGER available{}, total{}, free{};
    const std::uint64_t needed = settings.spaceNeeded(folder[0]);
    if (GetDiskFreeSpaceExW(asWide(driveRoot(folder)), &available, &total, &free) && available.QuadPart < needed) {
      std::u16string question = formatText(languageString(19), {sizeText(available.QuadPart), sizeText(needed), letter});
      if (!hooks.askYesNo || !hooks.askYesNo(question, languageString(20))) return false;
    }
  }
  // 9. The confirmation: the folder exists, or will be created.
  const bool exists = isFolder(folder);
  if (settings.confirm) {
    std::u16string question = formatText(languageString(exists ? 22 : 23), {folder});
    if (!hooks.askYesNo || !hooks.askYesNo(question, languageString(24))) return false;
  }
  // 10. Created with its parents.
  if (!exists && !createFolderTree(folder)) {
    // The folder and the reason go into the text's two places, or follow a text without them.
    const std::u16string reason = errorText(GetLastError()), text = languageString(25);
    if (text.find(u"%s") != std::u16string::npos) return fail(formatText(text, {folder, reason}));
    return fail(text + u" " + folder + u"\r\n" + reason);
  }
  // 11. The write test.
  wchar_t probe[MAX_PATH + 16] = {};
  if (folder.size() >= MAX_PATH - 14 || !GetTempFileNameW(asWide(folder), L"LKT", 0, probe))
    return fail(formatText(languageString(73), {folder}));
  DeleteFileW(probe);
  return true;
}

}  // namespace rp::wizard
