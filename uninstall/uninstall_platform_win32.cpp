#include "uninstall/uninstall_platform_win32.h"

#include <shlobj.h>

#include <algorithm>

#include "core/file.h"
#include "core/text.h"

namespace rp::uninst {

// ---- text ----------------------------------------------------------------------------------
std::wstring fromCodePage(const std::string& text, unsigned codePage) {
  return wide(narrowToUtf16(text, codePage == CP_ACP ? kAnsiCodePage : static_cast<int>(codePage)));
}

std::string toCodePage(const std::wstring& text, unsigned codePage) {
  return utf16ToNarrow(fromWide(text), codePage == CP_ACP ? kAnsiCodePage : static_cast<int>(codePage));
}

std::wstring decodeNarrowPath(const std::string& text) { return wide(fromNarrowPath(text)); }

std::string encodeNarrowPath(const std::wstring& text) { return toNarrowPath(fromWide(text)); }

std::wstring lowerCase(const std::wstring& text) {
  std::wstring out = text;
  if (!out.empty()) CharLowerBuffW(out.data(), static_cast<DWORD>(out.size()));
  return out;
}

bool equalsIgnoringCase(const std::wstring& a, const std::wstring& b) { return equalsIgnoreCase(fromWide(a), fromWide(b)); }

template <typename S>
static S trimText(const S& text) {
  auto blank = [](auto c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return text.substr(begin, end - begin);
}
std::wstring trim(const std::wstring& text) { return trimText(text); }
std::string trim(const std::string& text) { return trimText(text); }

std::vector<std::string> splitCommaFields(const std::string& line) {
  std::vector<std::string> fields;
  size_t i = 0;
  for (;;) {
    std::string field;
    while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;
    if (i < line.size() && line[i] == '"') {
      ++i;
      while (i < line.size()) {
        if (line[i] == '"') {
          if (i + 1 < line.size() && line[i + 1] == '"') { field += '"'; i += 2; continue; }
          ++i;
          break;
        }
        field += line[i++];
      }
      std::string after;  // text between the closing quote and the comma
      while (i < line.size() && line[i] != ',') after += line[i++];
      field += trim(after);
    } else {
      while (i < line.size() && line[i] != ',') field += line[i++];
      field = trim(field);
    }
    fields.push_back(field);
    if (i >= line.size()) break;
    ++i;  // the comma
  }
  return fields;
}

// ---- registry ------------------------------------------------------------------------------
bool isProtectedKey(HKEY root, std::u16string_view subkey) {
  std::wstring path = wide(std::u16string(subkey));
  while (!path.empty() && path.back() == L'\\') path.pop_back();
  while (!path.empty() && path.front() == L'\\') path.erase(0, 1);
  if (path.empty()) return true;
  static const wchar_t* const kClassesKeys[] = {L"CLSID", L"Interface", L"TypeLib", L"AppID", L"*", L"Directory",
                                                L"Folder", L"Drive", L"AllFilesystemObjects"};
  static const wchar_t* const kSystemKeys[] = {
      L"Software\\Classes", L"Software\\Microsoft", L"Software\\Wow6432Node", L"Software\\Policies",
      L"Software\\Classes\\CLSID", L"Software\\Classes\\Interface", L"Software\\Classes\\TypeLib",
      L"Software\\Microsoft\\Windows", L"Software\\Microsoft\\Windows\\CurrentVersion",
      L"Software\\Microsoft\\Windows NT", L"Software\\Microsoft\\Windows NT\\CurrentVersion",
      L"Software\\Wow6432Node\\Microsoft", L"Software\\Wow6432Node\\Classes"};
  if (root == HKEY_CLASSES_ROOT) {
    for (const wchar_t* key : kClassesKeys)
      if (equalsIgnoringCase(path, key)) return true;
    return false;
  }
  // Below the other roots a key of one level ("Software", "SYSTEM", a user's hive) is never removed.
  if (path.find(L'\\') == std::wstring::npos) return true;
  if (root == HKEY_USERS) {
    path = path.substr(path.find(L'\\') + 1);  // the part below the user's hive
    if (path.find(L'\\') == std::wstring::npos) return true;
  }
  if (equalsIgnoringCase(path.substr(0, 7), L"SYSTEM\\") && std::count(path.begin(), path.end(), L'\\') < 3) return true;
  for (const wchar_t* key : kSystemKeys)
    if (equalsIgnoringCase(path, key)) return true;
  return false;
}

// ---- files and folders ---------------------------------------------------------------------
bool fileExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool folderExists(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool isAbsolutePath(const std::wstring& path) {
  if (path.size() >= 3 && iswalpha(path[0]) && path[1] == L':' && path[2] == L'\\') return true;
  return path.size() > 2 && path[0] == L'\\' && path[1] == L'\\';
}

bool deleteFileForced(const std::wstring& path) {
  DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY))
    SetFileAttributesW(path.c_str(), attributes & ~FILE_ATTRIBUTE_READONLY);
  return DeleteFileW(path.c_str()) != 0;
}

std::wstring joinPath(const std::wstring& folder, const std::wstring& name) {
  if (folder.empty()) return name;
  if (name.empty()) return folder;
  if (folder.back() == L'\\' || folder.back() == L'/') return folder + name;
  return folder + L"\\" + name;
}

std::wstring parentFolder(const std::wstring& path) {
  std::wstring p = path;
  while (!p.empty() && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  size_t slash = p.find_last_of(L"\\/");
  if (slash == std::wstring::npos) return {};
  return p.substr(0, slash);
}

std::wstring normalisedFolder(const std::wstring& path) {
  std::wstring p = trim(path);
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetLongPathNameW(p.c_str(), buffer, static_cast<DWORD>(std::size(buffer)));
  if (n > 0 && n < std::size(buffer)) p.assign(buffer, n);
  while (p.size() > 3 && (p.back() == L'\\' || p.back() == L'/')) p.pop_back();
  return p;
}

bool removeFolder(const std::wstring& path) {
  if (path.size() < 4) return false;
  // Only when the shell's own files are all that is left do they go; elsewhere they stay.
  bool onlyShellFiles = true;
  std::vector<std::wstring> shellFiles;
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(joinPath(path, L"*").c_str(), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      std::wstring name = found.cFileName;
      if (name == L"." || name == L"..") continue;
      if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) &&
          (equalsIgnoringCase(name, L"thumbs.db") || equalsIgnoringCase(name, L"desktop.ini"))) {
        shellFiles.push_back(joinPath(path, name));
      } else {
        onlyShellFiles = false;
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  if (!onlyShellFiles) return false;
  for (const std::wstring& file : shellFiles) {
    SetFileAttributesW(file.c_str(), FILE_ATTRIBUTE_NORMAL);
    DeleteFileW(file.c_str());
  }
  return RemoveDirectoryW(path.c_str()) != 0;
}

std::wstring specialFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer) != S_OK) return {};
  return buffer;
}

std::wstring windowsFolder() {
  wchar_t buffer[MAX_PATH] = {};
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, n < MAX_PATH ? n : 0);
}

std::wstring systemFolder() {
  wchar_t buffer[MAX_PATH] = {};
  UINT n = GetSystemDirectoryW(buffer, MAX_PATH);
  return std::wstring(buffer, n < MAX_PATH ? n : 0);
}

std::wstring tempFolder() {
  wchar_t buffer[MAX_PATH + 1] = {};
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  std::wstring out(buffer, n <= MAX_PATH ? n : 0);
  while (out.size() > 3 && out.back() == L'\\') out.pop_back();
  return out;
}

std::wstring ownProgramPath() {
  std::wstring buffer(32768, L'\0');
  DWORD n = GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
  buffer.resize(n);
  return buffer;
}

// The core library's text for a system error, as UTF-16 for the uninstaller's boxes and lines.
std::wstring systemErrorText(DWORD code) {
  const std::u16string text = narrowToUtf16(rp::systemErrorText(static_cast<std::uint32_t>(code)), kAnsiCodePage);
  return std::wstring(text.begin(), text.end());
}

std::string readWholeFile(const std::wstring& path, DWORD& error) {
  error = 0;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = GetLastError();
    return {};
  }
  std::string bytes;
  LARGE_INTEGER size = {};
  if (!GetFileSizeEx(file, &size) || size.QuadPart > 256 * 1024 * 1024) {
    error = GetLastError() ? GetLastError() : ERROR_FILE_TOO_LARGE;
    CloseHandle(file);
    return {};
  }
  bytes.resize(static_cast<size_t>(size.QuadPart));
  DWORD done = 0;
  if (!bytes.empty() && (!ReadFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) || done != bytes.size())) {
    error = GetLastError() ? GetLastError() : ERROR_READ_FAULT;
    bytes.clear();
  }
  CloseHandle(file);
  return bytes;
}

bool writeWholeFile(const std::wstring& path, const std::string& bytes) {
  HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  DWORD done = 0;
  bool ok = bytes.empty() || (WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &done, nullptr) && done == bytes.size());
  ok = CloseHandle(file) && ok;
  return ok;
}

// ---- processes -----------------------------------------------------------------------------
void pumpMessages() {
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
}

void pumpMessagesFor(DWORD milliseconds) {
  const DWORD start = GetTickCount();
  for (;;) {
    pumpMessages();
    const DWORD elapsed = GetTickCount() - start;
    if (elapsed >= milliseconds) break;
    Sleep(std::min<DWORD>(50, milliseconds - elapsed));
  }
}

}  // namespace rp::uninst
