// POSIX services behind File on hosts other than Windows. Errors are reported in the Windows
// numbering so that the portable code maps them the same way everywhere; sharing modes and the
// attributes argument have no equivalent and are ignored.
#if !defined(_WIN32)
#include <errno.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <random>

#include "core/file_system.h"
#include "core/text.h"

namespace rp::file_system {
namespace {

// Each thread has its own number, as with GetLastError. Successful calls leave the old value
// standing, so a nonzero number alone does not show a failure.
thread_local std::uint32_t gLastError = 0;

std::uint32_t fromErrno(int e, const std::string& path) {
  switch (e) {
    case ENOENT: {
      // POSIX has one code where Windows has two, so the parent folder decides. For "/a/b/c.txt"
      // the folder "/a/b" is tested: 2 if it exists, 3 if not. A name without a slash or directly
      // under the root needs no test.
      std::string::size_type slash = path.rfind('/');
      if (slash == std::string::npos || slash == 0) return kErrFileNotFound;
      struct stat st;
      return ::stat(path.substr(0, slash).c_str(), &st) == 0 ? kErrFileNotFound : kErrPathNotFound;
    }
    case ENOTDIR: return kErrPathNotFound;
    case EACCES: case EPERM: case EISDIR: case EROFS: return kErrAccessDenied;
    case EMFILE: case ENFILE: return kErrTooManyOpenFiles;
    case EEXIST: return kErrFileExists;
    case EINVAL: return kErrInvalidParameter;
    case ENAMETOOLONG: return kErrInvalidName;
    case ENOMEM: return kErrNotEnoughMemory;
    case EBADF: return kErrInvalidHandle;
    default: return 31;  // general failure
  }
}

std::string toPath(const std::u16string& name) { return utf16ToUtf8(name); }

std::uint64_t toFileTime(const struct timespec& t) {
  // FILETIME counts 100 ns steps from 1601, 11644473600 seconds before the Unix epoch. A time of 1
  // s and 250 ns gives 116444736010000002; the last 50 ns are cut off.
  return (std::uint64_t(t.tv_sec) + 11644473600ull) * 10000000ull + std::uint64_t(t.tv_nsec) / 100;
}
struct timespec fromFileTime(std::uint64_t v) {
  struct timespec t;
  t.tv_sec = time_t(v / 10000000ull) - time_t(11644473600ll);
  t.tv_nsec = long(v % 10000000ull) * 100;
  return t;
}

}  // namespace

std::uint32_t lastError() { return gLastError; }
void setLastError(std::uint32_t error) { gLastError = error; }

Handle create(const std::u16string& name, bool read, bool write, unsigned, int disposition, std::uint32_t attributes) {
  std::string path = toPath(name);
  int mode = read && write ? O_RDWR : write ? O_WRONLY : O_RDONLY;
  // Indexed by the disposition number. Entry 1 adds no flag, so a missing file is an error; O_EXCL
  // in entry 2 makes an existing one an error.
  static const int dispositions[4] = {O_CREAT, 0, O_CREAT | O_EXCL, O_CREAT | O_TRUNC};
  int flags = mode | dispositions[disposition & 3];
  // POSIX leaves O_TRUNC on a read-only open undefined, so it is dropped: disposition 3 without
  // write access creates a missing file but keeps the content of an existing one.
  if ((flags & O_TRUNC) && !write) flags = (flags & ~O_TRUNC);
  // The mode counts only when this call creates the file, and the umask may clear more bits. Even
  // with 0444 the descriptor returned here can write; later opens are restricted.
  mode_t perms = (attributes & kAttributeReadOnly) ? 0444 : 0666;
  int fd = ::open(path.c_str(), flags | O_CLOEXEC, perms);
  if (fd < 0) {
    gLastError = fromErrno(errno, path);
    return kNoHandle;
  }
  // open accepts a folder for reading, while CreateFileW normally refuses one with access denied.
  // This test gives the same result, and closes the descriptor so that it does not leak.
  struct stat st;
  if (::fstat(fd, &st) == 0 && S_ISDIR(st.st_mode)) {
    ::close(fd);
    gLastError = kErrAccessDenied;
    return kNoHandle;
  }
  return fd;
}

void close(Handle h) { ::close(int(h)); }

bool read(Handle h, void* buffer, std::uint32_t n, std::uint32_t& got) {
  got = 0;
  // One call may return fewer bytes than asked, so the loop runs to n bytes or the end of the
  // file. Reaching the end is a success: with 10 bytes left and n = 64, got is 10 and the result
  // true.
  while (got < n) {
    ssize_t r = ::read(int(h), static_cast<char*>(buffer) + got, n - got);
    if (r < 0) {
      if (errno == EINTR) continue;
      gLastError = fromErrno(errno, {});
      return false;
    }
    if (r == 0) break;
    got += std::uint32_t(r);
  }
  return true;
}

bool write(Handle h, const void* data, std::uint32_t n, std::uint32_t& written) {
  written = 0;
  while (written < n) {
    ssize_t r = ::write(int(h), static_cast<const char*>(data) + written, n - written);
    if (r < 0) {
      if (errno == EINTR) continue;
      // 112 is the Windows number for a full disk; fromErrno would turn ENOSPC into the general
      // failure 31.
      gLastError = errno == ENOSPC ? 112u : fromErrno(errno, {});
      return false;
    }
    written += std::uint32_t(r);
  }
  return true;
}

bool seek(Handle h, std::int64_t offset, int origin, std::int64_t& newPosition) {
  static const int whence[3] = {SEEK_SET, SEEK_CUR, SEEK_END};
  // `origin` is used as an index without a range check, so it must be 0, 1 or 2.
  off_t r = ::lseek(int(h), off_t(offset), whence[origin]);
  if (r < 0) {
    gLastError = errno == EINVAL ? 131u /* negative seek */ : fromErrno(errno, {});
    return false;
  }
  newPosition = r;
  return true;
}

bool flush(Handle h) {
  if (::fsync(int(h)) != 0) { gLastError = fromErrno(errno, {}); return false; }
  return true;
}

bool setEnd(Handle h) {
  // The current position becomes the new length, so callers seek first. After a seek to 100, a
  // longer file is cut to 100 bytes and a shorter one is filled up with zeros.
  off_t position = ::lseek(int(h), 0, SEEK_CUR);
  if (position < 0 || ::ftruncate(int(h), position) != 0) { gLastError = fromErrno(errno, {}); return false; }
  return true;
}

bool info(Handle h, FileInfo& out) {
  struct stat st;
  if (::fstat(int(h), &st) != 0) { gLastError = fromErrno(errno, {}); return false; }
  // struct stat has no portable creation time, so the last write time stands in for it.
  out.creationTime = toFileTime(st.st_mtim);
  out.lastAccessTime = toFileTime(st.st_atim);
  out.lastWriteTime = toFileTime(st.st_mtim);
  out.size = std::uint64_t(st.st_size);
  // Read-only means that neither owner, group nor others have a write bit: mode 0444 gives 0x81,
  // 0644 gives 0x80, and a folder with 0755 gives 0x10.
  out.attributes = (S_ISDIR(st.st_mode) ? 0x10u : 0x80u) | ((st.st_mode & 0222) ? 0u : kAttributeReadOnly);
  return true;
}

bool setTimes(Handle h, const std::uint64_t*, const std::uint64_t* access, const std::uint64_t* write) {
  struct timespec times[2];
  // UTIME_OMIT leaves a time unchanged, which is how a null pointer is honoured. futimens cannot
  // set a creation time, so that argument stays unnamed and unused.
  times[0] = access ? fromFileTime(*access) : timespec{0, UTIME_OMIT};
  times[1] = write ? fromFileTime(*write) : timespec{0, UTIME_OMIT};
  if (::futimens(int(h), times) != 0) { gLastError = fromErrno(errno, {}); return false; }
  return true;
}

bool attributes(const std::u16string& path, std::uint32_t& out) {
  std::string p = toPath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) { gLastError = fromErrno(errno, p); return false; }
  out = (S_ISDIR(st.st_mode) ? 0x10u : 0x80u) | ((st.st_mode & 0222) ? 0u : kAttributeReadOnly);
  return true;
}

bool setAttributes(const std::u16string& path, std::uint32_t attributes) {
  std::string p = toPath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) != 0) { gLastError = fromErrno(errno, p); return false; }
  // Setting read-only clears the write bits of owner, group and others; clearing it returns the
  // owner's bit alone. Mode 0664 becomes 0444 and then 0644.
  const mode_t mode = (attributes & kAttributeReadOnly) ? (st.st_mode & ~mode_t(0222)) : (st.st_mode | 0200);
  if (::chmod(p.c_str(), mode) != 0) { gLastError = fromErrno(errno, p); return false; }
  return true;
}

bool deleteFile(const std::u16string& path) {
  std::string p = toPath(path);
  struct stat st;
  if (::stat(p.c_str(), &st) == 0 && S_ISDIR(st.st_mode)) { gLastError = kErrAccessDenied; return false; }
  if (::unlink(p.c_str()) != 0) { gLastError = fromErrno(errno, p); return false; }
  return true;
}

bool driveExists(char16_t) { return false; }
bool createFolder(const std::u16string& path) { return ::mkdir(toPath(path).c_str(), 0777) == 0; }
bool moveFile(const std::u16string& from, const std::u16string& to) {
  std::string a = toPath(from), b = toPath(to);
  struct stat st;
  // rename would silently replace an existing file, so the target is tested first; MoveFileW
  // likewise fails when the target exists.
  if (::stat(b.c_str(), &st) == 0) { gLastError = kErrFileExists; return false; }
  if (::rename(a.c_str(), b.c_str()) != 0) { gLastError = fromErrno(errno, b); return false; }
  return true;
}
bool replaceFile(const std::u16string& from, const std::u16string& to) {
  std::string a = toPath(from), b = toPath(to);
  if (::rename(a.c_str(), b.c_str()) != 0) { gLastError = fromErrno(errno, b); return false; }
  return true;
}
bool pathExists(const std::u16string& path) {
  struct stat st;
  return ::stat(toPath(path).c_str(), &st) == 0;
}

std::u16string systemTempPath() {
  const char* dir = std::getenv("TMPDIR");
  std::string path = dir && *dir ? dir : "/tmp";
  if (path.back() != '/') path += '/';
  return utf8ToUtf16(path);
}
std::u16string windowsFolder() { return {}; }
char16_t separator() { return u'/'; }

bool uniqueTempFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& out) {
  static std::mt19937 random(std::random_device{}());
  std::string base = toPath(folder);
  if (!base.empty() && base.back() != '/') base += '/';
  for (int i = 0; i < 65535; ++i) {
    char name[16];
    std::snprintf(name, sizeof name, "%X.tmp", unsigned(random() & 0xFFFF));
    std::string path = base + toPath(prefix) + name;
    // O_EXCL makes the test and the creation one step, so two processes that draw the same number
    // cannot both get the file. EEXIST leads to another draw; other errors end the search.
    int fd = ::open(path.c_str(), O_CREAT | O_EXCL | O_WRONLY | O_CLOEXEC, 0666);
    if (fd >= 0) {
      ::close(fd);
      out = utf8ToUtf16(path);
      return true;
    }
    if (errno != EEXIST) { gLastError = fromErrno(errno, path); return false; }
  }
  gLastError = kErrFileExists;
  return false;
}

// The texts end in a line break like those of FormatMessageW. Numbers without a case here, such as
// 31 and 112, give an empty string.
std::string messageText(std::uint32_t error) {
  switch (error) {
    case kErrFileNotFound: return "The system cannot find the file specified.\r\n";
    case kErrPathNotFound: return "The system cannot find the path specified.\r\n";
    case kErrAccessDenied: return "Access is denied.\r\n";
    case kErrInvalidHandle: return "The handle is invalid.\r\n";
    case kErrNotEnoughMemory: return "Not enough storage is available to process this command.\r\n";
    case kErrSharingViolation:
      return "The process cannot access the file because it is being used by another process.\r\n";
    case kErrFileExists: return "The file exists.\r\n";
    case kErrInvalidParameter: return "The parameter is incorrect.\r\n";
    case kErrInvalidName: return "The filename, directory name, or volume label syntax is incorrect.\r\n";
    case kErrArithmeticOverflow: return "Arithmetic result exceeded 32 bits.\r\n";
    default: return {};
  }
}

void sleepMs(unsigned ms) { ::usleep(ms * 1000u); }

}  // namespace rp::file_system
#endif
