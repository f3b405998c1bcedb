// Win32 services behind File.
#include <windows.h>

#include "core/file_system.h"
#include "core/text.h"

namespace rp::file_system {
namespace {
HANDLE toHandle(Handle h) { return reinterpret_cast<HANDLE>(h); }
// The halves are joined by shifts: high 1 and low 5 give 4294967301. FILETIME is only 4-byte
// aligned, so casting its address to a 64-bit pointer would be wrong.
std::uint64_t fromFileTime(const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; }
FILETIME toFileTime(std::uint64_t v) {
  FILETIME t;
  t.dwLowDateTime = DWORD(v);
  t.dwHighDateTime = DWORD(v >> 32);
  return t;
}
}  // namespace

// This is the calling thread's own Win32 value. Another API call between the failure and this one
// may overwrite it, so read it first.
std::uint32_t lastError() { return GetLastError(); }
void setLastError(std::uint32_t error) { SetLastError(error); }

Handle create(const std::u16string& name, bool read, bool write, unsigned share, int disposition,
              std::uint32_t attributes) {
  // The order follows the disposition numbers 0 to 3, and the mask keeps the index inside the
  // table.
  static const DWORD dispositions[4] = {OPEN_ALWAYS, OPEN_EXISTING, CREATE_NEW, CREATE_ALWAYS};
  DWORD access = (read ? GENERIC_READ : 0) | (write ? GENERIC_WRITE : 0);
  // Share 0 keeps other opens out while the handle lives, 1 admits readers, and 3 admits readers
  // and writers.
  DWORD sharing = ((share & 1) ? FILE_SHARE_READ : 0) | ((share & 2) ? FILE_SHARE_WRITE : 0);
  HANDLE h = CreateFileW(asWide(name), access, sharing, nullptr, dispositions[disposition & 3], attributes, nullptr);
  // INVALID_HANDLE_VALUE is -1, the same value as kNoHandle, and not null.
  if (h == INVALID_HANDLE_VALUE) return kNoHandle;
  return reinterpret_cast<Handle>(h);
}

void close(Handle h) { CloseHandle(toHandle(h)); }

bool read(Handle h, void* buffer, std::uint32_t n, std::uint32_t& got) {
  DWORD done = 0;
  // At the end of a file ReadFile succeeds with a count of 0, so callers must look at `got` as
  // well as the result. The count is passed on after a failure too.
  BOOL ok = ReadFile(toHandle(h), buffer, n, &done, nullptr);
  got = done;
  return ok != FALSE;
}

bool write(Handle h, const void* data, std::uint32_t n, std::uint32_t& written) {
  DWORD done = 0;
  BOOL ok = WriteFile(toHandle(h), data, n, &done, nullptr);
  written = done;
  return ok != FALSE;
}

bool seek(Handle h, std::int64_t offset, int origin, std::int64_t& newPosition) {
  LARGE_INTEGER distance, result;
  distance.QuadPart = offset;
  static const DWORD methods[3] = {FILE_BEGIN, FILE_CURRENT, FILE_END};
  // `origin` indexes the table unchecked and must be 0, 1 or 2. When the call fails, newPosition
  // keeps its old value.
  if (!SetFilePointerEx(toHandle(h), distance, &result, methods[origin])) return false;
  newPosition = result.QuadPart;
  return true;
}

// FlushFileBuffers needs a handle opened with write access.
bool flush(Handle h) { return FlushFileBuffers(toHandle(h)) != FALSE; }
// The file is cut or extended at the current position, so seek to the wanted length first.
bool setEnd(Handle h) { return SetEndOfFile(toHandle(h)) != FALSE; }

bool info(Handle h, FileInfo& out) {
  BY_HANDLE_FILE_INFORMATION record;
  if (!GetFileInformationByHandle(toHandle(h), &record)) return false;
  out.creationTime = fromFileTime(record.ftCreationTime);
  out.lastAccessTime = fromFileTime(record.ftLastAccessTime);
  out.lastWriteTime = fromFileTime(record.ftLastWriteTime);
  out.size = (std::uint64_t(record.nFileSizeHigh) << 32) | record.nFileSizeLow;
  out.attributes = record.dwFileAttributes;
  return true;
}

bool setTimes(Handle h, const std::uint64_t* creation, const std::uint64_t* access, const std::uint64_t* write) {
  FILETIME c, a, w;
  if (creation) c = toFileTime(*creation);
  if (access) a = toFileTime(*access);
  if (write) w = toFileTime(*write);
  // A null pointer leaves that time as it is. A FILETIME above stays uninitialised when its
  // argument is null, but then its address is not passed either.
  return SetFileTime(toHandle(h), creation ? &c : nullptr, access ? &a : nullptr, write ? &w : nullptr) != FALSE;
}

bool attributes(const std::u16string& path, std::uint32_t& out) {
  DWORD a = GetFileAttributesW(asWide(path));
  if (a == INVALID_FILE_ATTRIBUTES) return false;
  out = a;
  return true;
}

bool setAttributes(const std::u16string& path, std::uint32_t attributes) {
  return SetFileAttributesW(asWide(path), attributes) != 0;
}

bool deleteFile(const std::u16string& path) { return DeleteFileW(asWide(path)) != 0; }

bool driveExists(char16_t letter) {
  // GetDriveTypeW expects a root path with its trailing backslash, such as "D:\". The answer
  // concerns the drive, not its medium: an empty CD drive still exists.
  wchar_t root[4] = {wchar_t(letter), L':', L'\\', 0};
  return GetDriveTypeW(root) != DRIVE_NO_ROOT_DIR;
}

bool createFolder(const std::u16string& path) { return CreateDirectoryW(asWide(path), nullptr) != FALSE; }
bool moveFile(const std::u16string& from, const std::u16string& to) {
  // MoveFileW fails when the target already exists; replaceFile is the call that overwrites.
  return MoveFileW(asWide(from), asWide(to)) != FALSE;
}
bool replaceFile(const std::u16string& from, const std::u16string& to) {
  // MOVEFILE_COPY_ALLOWED is not given, so a move to another volume fails instead of turning into
  // a copy and a delete.
  return MoveFileExW(asWide(from), asWide(to), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH) != FALSE;
}
bool pathExists(const std::u16string& path) { return GetFileAttributesW(asWide(path)) != INVALID_FILE_ATTRIBUTES; }

std::u16string systemTempPath() {
  wchar_t buffer[MAX_PATH + 2];
  DWORD n = GetTempPathW(MAX_PATH + 1, buffer);
  // On success the length excludes the terminating zero. A result larger than the buffer size
  // passed in is the size needed, and the buffer then holds no usable path.
  if (n == 0 || n > MAX_PATH + 1) return {};
  return fromWide(buffer, n);
}

std::u16string windowsFolder() {
  wchar_t buffer[MAX_PATH + 1];
  UINT n = GetWindowsDirectoryW(buffer, MAX_PATH + 1);
  if (n == 0 || n > MAX_PATH) return {};
  return fromWide(buffer, n);
}

char16_t separator() { return u'\\'; }

bool uniqueTempFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& out) {
  wchar_t buffer[MAX_PATH + 1];
  // With 0 as the number, Windows searches for a free name and creates the file; another number
  // would only build the name. At most three characters of the prefix are used.
  if (!GetTempFileNameW(asWide(folder), asWide(prefix), 0, buffer)) return false;
  out = fromWide(buffer);
  return true;
}

std::string messageText(std::uint32_t error) {
  wchar_t* text = nullptr;
  // With ALLOCATE_BUFFER the function stores a new buffer's address in `text`, hence the cast of
  // &text and the LocalFree below. IGNORE_INSERTS leaves marks such as %1 in place, as there are
  // no arguments to fill them.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&text),
                           0, nullptr);
  std::string result;
  if (n && text) result = utf16ToNarrow(fromWide(text, n), kAnsiCodePage, '?');
  if (text) LocalFree(text);
  return result;
}

void sleepMs(unsigned ms) { Sleep(ms); }

}  // namespace rp::file_system
