#include "engine/deferred_file_operations_win32.h"

#include <windows.h>
#include <shellapi.h>

#include <cstdlib>
#include <vector>

#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/datetime.h"
#include "core/file.h"
#include "core/handle_win32.h"
#include "core/ole_win32.h"
#include "core/path.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/deferred_file_operations.h"
#include "engine/failure_summary.h"
#include "engine/file_rules.h"
#include "payload/installer_payload_win32.h"
#include "records/install_log.h"

namespace rp {

namespace {

// The cast works because wchar_t has 16 bits on Windows. The pointer is valid only as long as the
// string lives and is not changed.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string u(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

constexpr std::u16string_view kSessionManager = u"SYSTEM\\CurrentControlSet\\Control\\Session Manager";
constexpr std::u16string_view kPendingRenames = u"PendingFileRenameOperations";

// The 8.3 form of a path in the ANSI code page ("?" for characters it lacks).
std::string shortAnsiPath(const std::u16string& path) {
  wchar_t buffer[MAX_PATH];
  DWORD n = GetShortPathNameW(w(path), buffer, MAX_PATH);
  // When there is no short form, for example because the file does not exist, the path is used as
  // given.
  return utf16ToNarrow((n > 0 && n < MAX_PATH) ? u(buffer) : path);
}

// True for folders too, since only the presence of attributes is tested.
bool fileExists(const std::u16string& path) {
  return GetFileAttributesW(w(path)) != INVALID_FILE_ATTRIBUTES;
}

// Adds "destination=source" to the [rename] section of wininit.ini, which must exist.
bool addToWininit(const std::string& destination, const std::string& source) {
  std::u16string ini = joinPath(pathVariables().winDir(), u"wininit.ini");
  UniqueHandle file(CreateFileW(w(ini), GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING,
                                FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  const HANDLE h = file.get();
  std::string text;
  DWORD size = GetFileSize(h, nullptr);
  if (size != INVALID_FILE_SIZE && size > 0) {
    text.resize(size);
    DWORD read = 0;
    if (!ReadFile(h, text.data(), size, &read, nullptr)) read = 0;
    text.resize(read);
  }
  text = addWininitRename(std::move(text), destination, source);
  SetFilePointer(h, 0, nullptr, FILE_BEGIN);
  DWORD written = 0;
  bool ok = WriteFile(h, text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
            written == text.size() && SetEndOfFile(h);
  DWORD error = GetLastError();
  file.close();
  SetLastError(ok ? ERROR_SUCCESS : error);
  return ok;
}

// On the NT family the wininit fall-back is used only where the system still processes it.
bool wininitFallbackAvailable() {
  if (!isNTFamily()) return true;
  return fileExists(joinPath(pathVariables().winDir(), u"wininit.exe"));
}

void sendToRecycleBin(const std::u16string& path) {
  ensureOle();
  std::u16string list = path;
  list.push_back(u'\0');  // double zero end
  SHFILEOPSTRUCTW op{};
  op.wFunc = FO_DELETE;
  op.pFrom = w(list);
  op.fFlags = FOF_ALLOWUNDO | FOF_NOCONFIRMATION | FOF_SILENT | FOF_NOERRORUI;
  SHFileOperationW(&op);
}

// The strings of a multi-string value; `present` is false when the value cannot be read.
std::vector<std::u16string> readMultiString(RegistryKey& key, std::u16string_view name, bool& present) {
  std::vector<std::u16string> out;
  RegistryValue value;
  present = key.read(name, value) && value.kind == RegistryValue::Kind::Text;
  if (!present) return out;
  const std::u16string& data = value.wide;
  // Strings end with one zero each (empty strings, the destinations of pending deletions, occur
  // inside the list); one more zero ends the list.
  size_t start = 0;
  // The data "a", 0, 0, "b", 0, "c", 0, 0 is cut into "a", "", "b", "c" and a last empty string,
  // which is the end mark and is removed below.
  for (size_t i = 0; i < data.size(); ++i) {
    if (data[i] != 0) continue;
    out.emplace_back(data, start, i - start);
    start = i + 1;
  }
  // Keeps a last string that has no closing zero.
  if (start < data.size()) out.emplace_back(data, start);
  // Should this remove a real empty destination at the end, the list becomes odd and
  // cleanPendingRenameList adds it again.
  if (!out.empty() && out.back().empty()) out.pop_back();
  return out;
}

bool writeMultiString(RegistryKey& key, std::u16string_view name, const std::vector<std::u16string>& list) {
  RegistryValue value = RegistryValue::ofText(u"", REG_MULTI_SZ);
  // Empty strings are written as a lone zero; leaving them out would shift the pairs after them.
  for (const auto& s : list) {
    value.wide += s;
    value.wide.push_back(u'\0');
  }
  return key.write(name, value);  // the write adds the zero that ends the list
}

}  // namespace

bool DeleteFileDeferred(std::u16string_view pathView) {
  std::u16string path(pathView);
  if (isNTFamily()) {
    if (MoveFileExW(w(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT)) return true;
  }
  // Kept because the check for wininit.exe makes system calls of its own that could replace the
  // reason for the failure.
  DWORD error = GetLastError();
  if (!wininitFallbackAvailable()) {
    SetLastError(error);
    return false;
  }
  // In wininit.ini the destination "NUL" stands for deletion.
  return addToWininit("NUL", shortAnsiPath(path));
}

bool MoveFileDeferred(std::u16string_view sourceView, std::u16string_view destinationView) {
  std::u16string source(sourceView), destination(destinationView);
  if (!fileExists(source)) {
    SetLastError(ERROR_FILE_NOT_FOUND);
    return false;
  }
  // The same path apart from case needs no move. This success leaves the last error alone, unlike
  // the one at the end.
  if (lowerCaseInvariant(source) == lowerCaseInvariant(destination)) return true;
  bool ok = false;
  if (isNTFamily())
    ok = MoveFileExW(w(source), w(destination), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT);
  if (!ok) {
    DWORD error = GetLastError();
    if (!wininitFallbackAvailable()) {
      SetLastError(error);
      return false;
    }
    ok = addToWininit(shortAnsiPath(destination), shortAnsiPath(source));
    if (!ok) return false;
  }
  // Set although the function succeeds: together with true, ERROR_BUSY says that the move is still
  // waiting for a restart.
  SetLastError(ERROR_BUSY);
  return true;
}

void CleanPendingRenames(const std::set<std::string>& fileSet, bool installing) {
  RegistryKey key;
  if (!key.openKey(HKEY_LOCAL_MACHINE, kSessionManager, kRegOpenExisting, KEY_QUERY_VALUE | KEY_SET_VALUE)) return;
  bool present = false;
  std::vector<std::u16string> list = readMultiString(key, kPendingRenames, present);
  if (!present || list.empty()) return;
  if (installing) logText("\r\n");
  PendingRenameCleanup result = cleanPendingRenameList(
      std::move(list), [&](const std::u16string& name) { return fileSet.count(fileSetKey(name)) != 0; });
  if (installing) {
    for (const DroppedPendingRename& dropped : result.dropped)
      logText(u"File \"" + lowerCaseInvariant(dropped.name) + u"\" was removed from the list of pending " +
              (dropped.move ? u"moves" : u"deletions") + u".\r\n");
  }
  for (const auto& source : result.recycle) sendToRecycleBin(source);
  if (result.changed) writeMultiString(key, kPendingRenames, result.list);
}

namespace {

// Negative, zero or positive: the file's local modification time against the rule's date (by
// date and time of day when the rule's value has a time, by date alone otherwise).
int compareWithRuleDate(const FILETIME& modified, const DateTime& date) {
  // File times are stored in UTC, so the time is converted to local before it is compared with the
  // rule's date.
  FILETIME local;
  FileTimeToLocalFileTime(&modified, &local);
  DateTime file;
  file.fromFileTime((static_cast<uint64_t>(local.dwHighDateTime) << 32) | local.dwLowDateTime);
  return compare(file, date, date.hasTime());
}

}  // namespace

FileDeletionResult applyFileDeletionRule(std::string_view narrowPattern, int condition,
                                         std::string_view value, int flags, bool installing,
                                         std::u16string_view installFolder) {
  FileDeletionResult result;
  if (!(flags & (installing ? 4 : 8))) return result;
  std::u16string pattern = expandedPathVariables(fromNarrowPath(narrowPattern));
  if (!isAbsolutePath(pattern)) pattern = joinPath(installFolder, pattern);
  size_t slash = pattern.find_last_of(u"\\/");
  std::u16string folder = slash == std::u16string::npos ? std::u16string() : pattern.substr(0, slash);

  DateTime date;
  bool dateCondition = condition >= 1 && condition <= 3;
  bool sizeCondition = condition >= 4 && condition <= 6;
  bool dateRead = false;
  long long sizeValue = sizeCondition ? static_cast<int32_t>(std::strtol(std::string(value).c_str(), nullptr, 10)) : 0;

  std::vector<std::u16string> matches;
  WIN32_FIND_DATAW found;
  HANDLE find = FindFirstFileW(w(pattern), &found);
  if (find != INVALID_HANDLE_VALUE) {
    do {
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) continue;
      matches.push_back(joinPath(folder, u(found.cFileName)));
    } while (FindNextFileW(find, &found));
    FindClose(find);
  }

  for (const std::u16string& file : matches) {
    WIN32_FILE_ATTRIBUTE_DATA data;
    if (!GetFileAttributesExW(w(file), GetFileExInfoStandard, &data)) continue;
    if (dateCondition) {
      // The date is read when a file has to be compared with it.
      if (!dateRead) {
        dateRead = true;
        date.parse(std::string(value));
      }
      if (!date.isDateValid()) {
        // The installer's own rule is damaged installation data. The uninstaller has removed most
        // of the product by now: stopping here would leave an entry that can never be uninstalled,
        // so the rule is kept and its files are left alone, as with every uninstall failure.
        if (installing) corruptInstaller(65);
        return result;
      }
      int c = compareWithRuleDate(data.ftLastWriteTime, date);
      bool pass = (condition == 1 && c == 0) || (condition == 2 && c >= 0) || (condition == 3 && c <= 0);
      if (!pass) continue;
    } else if (sizeCondition) {
      long long size = (static_cast<long long>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
      bool pass = (condition == 4 && size == sizeValue) || (condition == 5 && size >= sizeValue) ||
                  (condition == 6 && size <= sizeValue);
      if (!pass) continue;
    }
    result.anyPassed = true;
    SetFileAttributesW(w(file), data.dwFileAttributes &
                                    ~(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    std::string errorText;
    if (!(flags & 1)) {
      if (DeleteFileW(w(file))) {
        if (installing) logText(u"Deleted file: " + file + u"\r\n");
        result.anyHandled = true;
        continue;
      }
      errorText = lastErrorText();
      if (!(flags & 2)) {
        if (installing)
          logText(u"Failed to delete file \"" + file + u"\": " + narrowToUtf16(errorText) + u"\r\n");
        continue;
      }
    }
    if (installing) {
      std::u16string tail = (flags & 1) ? u"." : u": " + narrowToUtf16(errorText);
      logText(u"File \"" + file + u"\" will be deleted after rebooting" + tail + u"\r\n");
    }
    if (DeleteFileDeferred(file)) {
      result.restartRequired = true;
      result.anyHandled = true;
    } else if (installing) {
      failureSummary().append(u"Failed to register \"" + file + u"\" for deletion: " + narrowToUtf16(lastErrorText()) +
                              u"\r\n");
    }
  }
  return result;
}

bool WriteRestartMarker(std::u16string_view installFolder) {
  std::u16string path = joinPath(installFolder, u"reboot.dat");
  // The temporary handle is closed as soon as the condition is evaluated, before the deletion is
  // requested. CREATE_ALWAYS empties a marker left from an earlier run. The file then stays until
  // the restart removes it, so its presence shows that the restart is still due.
  if (!UniqueHandle(CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr)))
    return false;
  return DeleteFileDeferred(path);
}

}  // namespace rp
