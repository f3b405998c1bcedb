#include "core/file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <random>

#include "core/fatal.h"
#include "core/file_system.h"
#include "core/text.h"

namespace rp {
namespace fs = file_system;
namespace {

// Indexed directly by the FileError numbers, so the order here must match that enum. A new code
// needs its text at the same position, and the upper bound 22 in fileErrorText must grow with it.
constexpr const char* kFileErrorTexts[] = {
    "Success.",
    "An unknown error occurred.",
    "The filename is invalid.",
    "The file was not found.",
    "The directory does not exist.",
    "The file is locked by another application.",
    "Failed to read the file into memory.",
    "Failed to write data to the file.",
    "Too many files are already open.",
    "An invalid parameter was used.",
    "The file already exists.",
    "Too many indexed files exist.",
    "Access denied.",
    "The file's Read-Only attribute is set.",
    "The file's contents are corrupted.",
    "Deletion failed.",
    "The file is too large to load into memory.",
    "Aborted by the user.",
    "Failed to create the directory.",
    "The network path is not valid.",
    "The device is not ready (usually because no disk is inserted).",
    "The drive does not exist.",
    "Erasure verification failed.",
};

// Largest block that write hands to the system at once. For example, 2,500,000 bytes go out as
// 1,048,576, 1,048,576 and 402,848.
constexpr std::int32_t kWriteChunk = 1048576;

bool isDriveLetter(char16_t c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
// The colon counts too, so that cutting "c:name" at its last separator keeps the drive part "c:".
bool isSeparator(char16_t c) { return c == '\\' || c == '/' || c == ':'; }

// Turns the system error of a failed open into a FileError. Two cases look at the file system
// again to be more exact, which can change the thread's last error; the caller therefore passes
// the number in and sets it again afterwards.
FileError mapOpenError(std::uint32_t error, const std::u16string& name, bool wantWrite) {
  switch (error) {
    case fs::kErrFileNotFound: return FileError::NotFound;
    case fs::kErrPathNotFound:
      // A missing path on a drive that does not exist is reported as the drive's fault:
      // "q:\x\a.txt" gives NoSuchDrive when there is no drive q, otherwise FolderMissing.
      if (name.size() >= 2 && isDriveLetter(name[0]) && name[1] == ':' && !fs::driveExists(name[0]))
        return FileError::NoSuchDrive;
      return FileError::FolderMissing;
    case fs::kErrTooManyOpenFiles: return FileError::TooManyOpen;
    case fs::kErrAccessDenied: {
      std::uint32_t attributes = 0;
      // The read-only attribute can only explain a refusal when writing was asked for, so a
      // read-only open skips the lookup and reports AccessDenied.
      bool readOnly = wantWrite && fs::attributes(name, attributes) && (attributes & fs::kAttributeReadOnly);
      fs::setLastError(error);
      return readOnly ? FileError::ReadOnly : FileError::AccessDenied;
    }
    case fs::kErrInvalidDrive: return FileError::NoSuchDrive;
    case fs::kErrNotReady: return FileError::NotReady;
    case fs::kErrSharingViolation: return FileError::Locked;
    case 51: case 53: case 64: case 65: case 67: case 1203: return FileError::BadNetworkPath;
    case fs::kErrFileExists: return FileError::AlreadyExists;
    case fs::kErrInvalidParameter: return FileError::InvalidParameter;
    case fs::kErrInvalidName: return FileError::InvalidName;
    default: return FileError::Unknown;
  }
}

// An empty folder stays empty, because adding a separator would turn it into a root path.
std::u16string withSeparator(std::u16string folder) {
  if (!folder.empty() && folder.back() != '\\' && folder.back() != '/') folder += fs::separator();
  return folder;
}

// Four upper-case hex digits, zero padded: 255 gives "00FF". The mask keeps larger values from
// producing more digits.
std::u16string hex4(unsigned value) {
  char buffer[8];
  std::snprintf(buffer, sizeof buffer, "%04X", value & 0xFFFF);
  return latin1ToUtf16(buffer);
}

}  // namespace

const char* fileErrorText(int code) {
  if (code < 0 || code > 22) return kFileErrorTexts[1];
  return kFileErrorTexts[code];
}

// ---- File -------------------------------------------------------------------------------------

File::File() : handle_(fs::kNoHandle) {}
File::~File() { close(); }

// The handle must be marked as none first, because the assignment begins with close(), which tests
// it.
File::File(File&& other) noexcept : handle_(fs::kNoHandle) { *this = std::move(other); }

File& File::operator=(File&& other) noexcept {
  if (this == &other) return *this;
  close();
  handle_ = other.handle_;
  name_ = std::move(other.name_);
  narrowName_ = std::move(other.narrowName_);
  readable_ = other.readable_;
  writable_ = other.writable_;
  errorText_ = std::move(other.errorText_);
  systemError_ = other.systemError_;
  memory_ = std::move(other.memory_);
  memoryPosition_ = other.memoryPosition_;
  inMemory_ = other.inMemory_;
  modified_ = other.modified_;
  systemWrites_ = other.systemWrites_;
  openAttempts_ = other.openAttempts_;
  other.handle_ = fs::kNoHandle;
  other.readable_ = other.writable_ = false;
  other.inMemory_ = other.modified_ = false;
  other.memory_.clear();
  other.memoryPosition_ = 0;
  return *this;
}

bool File::isOpen() const { return handle_ != fs::kNoHandle; }

// Leaves systemError_ as it was, so after a failure that is not a system error the number may
// still come from an earlier one.
void File::fail(const char* text) { errorText_ = text; }

void File::failSystem(std::uint32_t error) {
  systemError_ = error;
  errorText_ = systemErrorText(error);
}

// Guard for the operations that need an open file. It sets the thread's last error as well as the
// object's, so callers reading either see an invalid handle.
bool File::requireHandle() {
  if (isOpen()) return true;
  fs::setLastError(fs::kErrInvalidHandle);
  failSystem(fs::kErrInvalidHandle);
  return false;
}

FileError File::open(std::string_view name, std::uint32_t flags, std::uint32_t attributes) {
  // Whether a name was given is judged on the caller's text, not on the converted one, and a stray
  // kWideName is removed so that the flag is set by the UTF-16 overload alone.
  return openName(fromNarrowPath(name), flags & ~std::uint32_t(kWideName), attributes, !name.empty());
}

FileError File::open(std::u16string_view name, std::uint32_t flags, std::uint32_t attributes) {
  return openName(std::u16string(name), flags | kWideName, attributes, !name.empty());
}

FileError File::openName(std::u16string name, std::uint32_t flags, std::uint32_t attributes, bool nameGiven) {
  close();
  systemError_ = 0;
  openAttempts_ = 0;
  auto finishFailure = [&](FileError code) {
    errorText_ = fileErrorText(code);
    if (flags & kRequired) {
      std::string narrow = narrowName_.empty() ? toNarrowPath(name_) : narrowName_;
      fatalErrorf("Failed to open required file:\r\n%s\r\n\r\n%s", narrow.c_str(), fileErrorText(code));
    }
    return code;
  };

  const std::uint32_t kindBits = flags & kNameKindMask;
  if (!(flags & 0x20000000u) && !nameGiven) {
    fs::setLastError(fs::kErrInvalidName);
    systemError_ = fs::kErrInvalidName;
    name_.clear();
    narrowName_.clear();
    return finishFailure(FileError::InvalidName);
  }

  bool wantRead = !(flags & kNoRead);
  bool wantWrite = !(flags & kNoWrite);
  std::uint32_t shareFlags = flags;
  if ((flags & kNoRead) && (flags & kShareWrite)) shareFlags |= kShareRead;
  if ((flags & kNoWrite) && (flags & kShareRead)) shareFlags |= kShareWrite;
  unsigned share = (shareFlags >> 8) & 3;

  int disposition = int(flags & kDispositionMask);
  std::u16string path;
  switch (kindBits >> 29) {
    case 0: path = name; break;
    case 1: path = makeTempFileName(); disposition = 3; break;
    case 2: path = makeTempFileName(name, {}, true); disposition = 3; break;
    case 3: path = tempFolder() + name; break;
    case 4: {
      std::size_t cut = name.size();
      while (cut > 0 && !isSeparator(name[cut - 1])) --cut;
      path = makeTempFileName(name.substr(0, cut), {}, true);
      disposition = 3;
      break;
    }
    case 5: path = makeTempFileName({}, name, false); break;
    default: path.clear(); break;
  }
  name_ = path;
  narrowName_ = utf16ToNarrow(path, kAnsiCodePage, '?');
  if (path.empty()) {
    fs::setLastError(fs::kErrInvalidName);
    systemError_ = fs::kErrInvalidName;
    return finishFailure(FileError::InvalidName);
  }

  int attempt = 0;
  fs::Handle h;
  for (;;) {
    ++openAttempts_;
    h = fs::create(path, wantRead, wantWrite, share, disposition, attributes);
    if (h != fs::kNoHandle) break;
    std::uint32_t error = fs::lastError();
    // The one retry of kRetryOnce and the sharing retries share the attempt counter.
    if (flags & kRetryOnce) {
      if (attempt++ == 0) {
        fs::sleepMs(150);
        continue;
      }
    }
    if (error == fs::kErrSharingViolation && !(flags & kNoSharingWait)) {
      if (attempt++ < 5) {
        fs::sleepMs(100);
        continue;
      }
    }
    FileError code = mapOpenError(error, path, wantWrite);
    fs::setLastError(error);  // the drive and attribute tests must not replace the open's error
    systemError_ = error;
    return finishFailure(code);
  }

  handle_ = h;
  readable_ = wantRead;
  writable_ = wantWrite;
  errorText_.clear();
  systemWrites_ = 0;
  if (flags & kLoadIntoMemory) {
    if (!loadIntoMemory()) {
      std::string reason = errorText_;
      fs::close(handle_);
      handle_ = fs::kNoHandle;
      readable_ = writable_ = false;
      inMemory_ = false;
      memory_.clear();
      FileError code = finishFailure(FileError::MemoryLoadFailed);
      return code;
    }
  }
  if (flags & kSeekToEnd) seekFromEnd(0);
  if (flags & kCloseAfterOpen) close();
  return FileError::Success;
}

// Copies a modified buffer to the handle; with nothing modified it succeeds at once. The position
// in the buffer is not touched, and the handle is left at the end of the written data.
bool File::writeBack() {
  if (!inMemory_ || !modified_) return true;
  std::int64_t position;
  if (!fs::seek(handle_, 0, 0, position)) {
    failSystem(fs::lastError());
    return false;
  }
  // While this is off, write and setEndOfFile act on the handle instead of the buffer. The end
  // must be set after writing: a copy shortened from 100 to 60 bytes writes 60 and then cuts the
  // old 40 off.
  inMemory_ = false;  // write through to the handle
  bool ok = write(memory_.data(), std::int32_t(memory_.size())) && setEndOfFile();
  inMemory_ = true;
  modified_ = false;
  return ok;
}

// The write-back must come before the handle is closed. It gives no result; a caller who needs to
// know whether the data was written can call leaveMemory first, which returns it.
void File::close() {
  if (isOpen()) {
    writeBack();
    fs::close(handle_);
  }
  handle_ = fs::kNoHandle;
  readable_ = writable_ = false;
  inMemory_ = modified_ = false;
  memory_.clear();
  memory_.shrink_to_fit();
  memoryPosition_ = 0;
}

// Reads the whole file from its start, whatever the current position, and then carries that
// position over to the buffer. The members change only after the reading has succeeded, so a
// failure leaves the file in handle mode.
bool File::loadIntoMemory() {
  if (inMemory_) return true;
  if (!requireHandle()) return false;
  std::int64_t length = size();
  if (length < 0) return false;
  // Keeps the loaded length within the signed 32-bit count that write takes; the largest accepted
  // file has 2,147,483,647 bytes.
  if (length >= (std::int64_t(1) << 31)) {
    failSystem(fs::kErrNotEnoughMemory);
    return false;
  }
  std::int64_t position = tell();
  std::string buffer(std::size_t(length), '\0');
  std::int64_t dummy;
  if (!fs::seek(handle_, 0, 0, dummy)) {
    failSystem(fs::lastError());
    return false;
  }
  std::size_t done = 0;
  while (done < buffer.size()) {
    std::uint32_t got = 0;
    if (!fs::read(handle_, buffer.data() + done, std::uint32_t(buffer.size() - done), got)) {
      failSystem(fs::lastError());
      return false;
    }
    // No bytes without an error means the file ended before the size measured above. The buffer is
    // then cut to what was read, so no zero padding passes for content.
    if (got == 0) break;
    done += got;
  }
  buffer.resize(done);
  memory_ = std::move(buffer);
  memoryPosition_ = std::max<std::int64_t>(0, position);
  inMemory_ = true;
  modified_ = false;
  return true;
}

// After the write-back the handle is moved to the buffer's position, so that reading or writing
// continues at the same place.
bool File::leaveMemory() {
  if (!inMemory_) return true;
  bool ok = writeBack();
  std::int64_t position = memoryPosition_;
  inMemory_ = false;
  memory_.clear();
  std::int64_t dummy;
  if (isOpen()) fs::seek(handle_, position, 0, dummy);
  return ok;
}

bool File::readExact(void* buffer, std::int32_t n) {
  if (n == 0) return true;
  if (n < 0) {
    char text[48];
    std::snprintf(text, sizeof text, "Illegal block size %d", int(n));
    fail(text);
    return false;
  }
  if (!buffer) { fail("read(NULL)"); return false; }
  // The access switches are cleared while no file is open, so a closed file reports the access.
  if (!readable_) { fail("Read access denied"); return false; }
  if (!isOpen()) { fail("File not open"); return false; }
  if (inMemory_) {
    std::int64_t left = std::int64_t(memory_.size()) - memoryPosition_;
    if (left < n) {
      fail("Read past end of file");
      return false;
    }
    std::memcpy(buffer, memory_.data() + memoryPosition_, std::size_t(n));
    memoryPosition_ += n;
    return true;
  }
  std::uint32_t got = 0;
  if (!fs::read(handle_, buffer, std::uint32_t(n), got)) {
    failSystem(fs::lastError());
    return false;
  }
  if (got < std::uint32_t(n)) {
    fail("Read past end of file");
    return false;
  }
  return true;
}

std::int32_t File::readUpTo(void* buffer, std::int32_t n) {
  if (n <= 0) {
    char text[48];
    std::snprintf(text, sizeof text, "Illegal block size %d", int(n));
    fail(text);
    return 0;
  }
  if (!buffer) { fail("NULL block pointer"); return 0; }
  if (!readable_) { fail("Read access denied"); return 0; }
  if (!isOpen()) { fail("File not open"); return 0; }
  if (inMemory_) {
    std::int64_t left = std::max<std::int64_t>(0, std::int64_t(memory_.size()) - memoryPosition_);
    std::int32_t count = std::int32_t(std::min<std::int64_t>(left, n));
    if (count > 0) std::memcpy(buffer, memory_.data() + memoryPosition_, std::size_t(count));
    memoryPosition_ += count;
    return count;
  }
  std::uint32_t got = 0;
  if (!fs::read(handle_, buffer, std::uint32_t(n), got)) {
    failSystem(fs::lastError());
    return 0;
  }
  return std::int32_t(got);
}

// A size of 0 succeeds even on a closed file. Close clears writable_, so other writes to a closed
// file report denied access.
bool File::write(const void* data, std::int32_t n) {
  if (n == 0) return true;
  if (n < 0) { fail("Illegal write size"); return false; }
  if (!writable_) { fail("Write access denied"); return false; }
  if (inMemory_) {
    std::size_t position = std::size_t(memoryPosition_);
    // Writing beyond the end grows the copy, and resize fills the gap with zeros: size 10,
    // position 15 and 5 bytes give size 20 with bytes 10 to 14 zero.
    if (memory_.size() < position + std::size_t(n)) memory_.resize(position + std::size_t(n));
    std::memcpy(memory_.data() + position, data, std::size_t(n));
    memoryPosition_ += n;
    modified_ = true;
    return true;
  }
  if (!isOpen()) { fail("File not open"); return false; }
  const char* p = static_cast<const char*>(data);
  while (n > 0) {
    std::int32_t chunk = std::min(n, kWriteChunk);
    std::uint32_t written = 0;
    // Counted before the call, so a failing system write is included.
    ++systemWrites_;
    if (!fs::write(handle_, p, std::uint32_t(chunk), written)) {
      failSystem(fs::lastError());
      return false;
    }
    // A short write is treated as an error and not continued; the blocks before it are already in
    // the file.
    if (written != std::uint32_t(chunk)) {
      fail("Not all data could be written");
      return false;
    }
    p += chunk;
    n -= chunk;
  }
  return true;
}

// In memory a target before the start is refused and the position kept, while one past the end is
// allowed: a later readExact fails there and a later write fills the gap.
bool File::seekRelative(std::int64_t delta) {
  if (!requireHandle()) return false;
  if (inMemory_) {
    std::int64_t target = memoryPosition_ + delta;
    if (target < 0) { failSystem(fs::kErrInvalidParameter); return false; }
    memoryPosition_ = target;
    return true;
  }
  std::int64_t position;
  // The third argument of fs::seek chooses the base: 0 for the start, 1 for the current position,
  // 2 for the end.
  if (!fs::seek(handle_, delta, 1, position)) { failSystem(fs::lastError()); return false; }
  return true;
}

bool File::seekAbsolute(std::int64_t target) {
  if (!requireHandle()) return false;
  if (inMemory_) {
    if (target < 0) { failSystem(fs::kErrInvalidParameter); return false; }
    memoryPosition_ = target;
    return true;
  }
  std::int64_t position;
  if (!fs::seek(handle_, target, 0, position)) { failSystem(fs::lastError()); return false; }
  return true;
}

// The delta is added to the end, so going back needs a negative value: size 100 and delta -10 give
// position 90.
bool File::seekFromEnd(std::int64_t delta) {
  if (!requireHandle()) return false;
  if (inMemory_) {
    std::int64_t target = std::int64_t(memory_.size()) + delta;
    if (target < 0) { failSystem(fs::kErrInvalidParameter); return false; }
    memoryPosition_ = target;
    return true;
  }
  std::int64_t position;
  if (!fs::seek(handle_, delta, 2, position)) { failSystem(fs::lastError()); return false; }
  return true;
}

std::int64_t File::tell() {
  if (!requireHandle()) return -1;
  if (inMemory_) return memoryPosition_;
  std::int64_t position;
  // Moving by 0 from the current position changes nothing but reports where the handle stands.
  if (!fs::seek(handle_, 0, 1, position)) { failSystem(fs::lastError()); return -1; }
  return position;
}

// A -1 from tell is below the limit and passes through, with the error that tell recorded left
// intact.
std::int32_t File::tell32() {
  std::int64_t position = tell();
  if (position > 0x7FFFFFFF) {
    fs::setLastError(fs::kErrArithmeticOverflow);
    failSystem(fs::kErrArithmeticOverflow);
    return -1;
  }
  return std::int32_t(position);
}

std::int64_t File::size() {
  if (!requireHandle()) return -1;
  if (inMemory_) return std::int64_t(memory_.size());
  std::int64_t position, end, dummy;
  // The handle is measured by going to its end, so the old position is fetched first and restored
  // last. The order of the three calls must stay.
  if (!fs::seek(handle_, 0, 1, position) || !fs::seek(handle_, 0, 2, end) || !fs::seek(handle_, position, 0, dummy)) {
    failSystem(fs::lastError());
    return -1;
  }
  return end;
}

std::int32_t File::size32() {
  std::int64_t length = size();
  if (length > 0x7FFFFFFF) {
    fs::setLastError(fs::kErrArithmeticOverflow);
    failSystem(fs::kErrArithmeticOverflow);
    return -1;
  }
  return std::int32_t(length);
}

// Concerns the handle only; changes held in the buffer get there through writeBack.
bool File::flush() {
  if (!requireHandle()) return false;
  if (!fs::flush(handle_)) { failSystem(fs::lastError()); return false; }
  return true;
}

bool File::setEndOfFile() {
  if (!requireHandle()) return false;
  if (inMemory_) {
    // Can lengthen as well as shorten: if the position lies past the end, the new bytes are zeros.
    memory_.resize(std::size_t(memoryPosition_));
    modified_ = true;
    return true;
  }
  if (!fs::setEnd(handle_)) { failSystem(fs::lastError()); return false; }
  return true;
}

bool File::getInfo(FileInfo& info) {
  if (!requireHandle()) return false;
  if (!fs::info(handle_, info)) { failSystem(fs::lastError()); return false; }
  // The system knows only the size on disk, so the buffer's size replaces it. Times and attributes
  // still come from the handle.
  if (inMemory_) info.size = memory_.size();
  return true;
}

bool File::setTimes(const std::uint64_t* creation, const std::uint64_t* lastAccess, const std::uint64_t* lastWrite) {
  if (!requireHandle()) return false;
  if (!fs::setTimes(handle_, creation, lastAccess, lastWrite)) { failSystem(fs::lastError()); return false; }
  return true;
}

// ---- free functions ---------------------------------------------------------------------------

bool isExistingFile(std::u16string_view path) {
  std::uint32_t attributes = 0;
  // When the attributes cannot be read the answer is false, here and in isExistingFolder, so false
  // from both does not prove that the path is free.
  return fs::attributes(std::u16string(path), attributes) && !(attributes & fs::kAttributeFolder);
}

bool isExistingFolder(std::u16string_view path) {
  std::uint32_t attributes = 0;
  return fs::attributes(std::u16string(path), attributes) && (attributes & fs::kAttributeFolder);
}

bool deleteFile(std::u16string_view path, bool evenIfReadOnly) {
  const std::u16string name(path);
  std::uint32_t attributes = 0;
  // Removes only the read-only bit and keeps the other attributes. The deletion below decides the
  // result.
  if (evenIfReadOnly && fs::attributes(name, attributes) && (attributes & fs::kAttributeReadOnly))
    fs::setAttributes(name, attributes & ~fs::kAttributeReadOnly);
  return fs::deleteFile(name);
}

bool replaceFile(std::u16string_view from, std::u16string_view to) {
  return fs::replaceFile(std::u16string(from), std::u16string(to));
}

std::string lastErrorText() { return systemErrorText(file_system::lastError()); }

std::string systemErrorText(std::uint32_t number) {
  if (number == 0) return {};
  // Answered before the system is asked, so this text is the same in every language.
  if (number == fs::kErrInvalidPassword) return "Incorrect password.";
  std::string text = fs::messageText(number);
  const char* space = " \t\r\n";
  std::size_t begin = text.find_first_not_of(space);
  // Covers both an empty text and one of white space only. Number 1000 without a system text would
  // give "Error 0x000003E8".
  if (begin == std::string::npos) {
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "Error 0x%08X", unsigned(number));
    return buffer;
  }
  std::size_t end = text.find_last_not_of(space);
  return text.substr(begin, end - begin + 1);
}

namespace {
// An entry whose attributes may not be read counts as existing, so a folder with restricted rights
// is not rejected here.
bool folderExists(const std::u16string& path) {
  std::uint32_t attributes;
  if (fs::attributes(path, attributes)) return true;
  return fs::lastError() == fs::kErrAccessDenied;
}
}  // namespace

const std::u16string& tempFolder() {
  static std::u16string folder;
  static std::once_flag once;
  // Threads that arrive during the first call wait for it to finish. The returned reference stays
  // valid because the string is static and not changed again.
  std::call_once(once, [] {
    std::u16string path = fs::systemTempPath();
    if (path.empty() || !folderExists(path)) {
      std::u16string windows = fs::windowsFolder();
      path = windows.empty() ? std::u16string() : withSeparator(windows) + u"temp";
      if (path.empty() || !folderExists(path)) {
        path = u"c:\\temp";
        fs::createFolder(path);
      }
    }
    // The separator lets callers append a file name directly, as openName does for
    // kNameInTempFolder.
    folder = withSeparator(path);
  });
  return folder;
}

// Works in stages: let the system create a unique file and rename it to the extension; if no
// rename succeeds, return the last created file under its own name; if the system cannot create
// one at all, search for a free random name. That last stage only finds a name and creates no
// file.
std::u16string makeTempFileName(std::u16string_view folderIn, std::u16string_view extensionIn, bool stayInFolder) {
  std::u16string folder(folderIn);
  if (folder.empty()) {
    folder = tempFolder();
  } else if (!folderExists(folder)) {
    return {};
  }
  folder = withSeparator(folder);
  std::u16string extension(extensionIn);
  if (!extension.empty() && extension[0] == '.') extension.erase(0, 1);

  std::u16string created;
  bool gotAny = false;
  for (int i = 0; i < 100; ++i) {
    std::u16string name;
    if (!fs::uniqueTempFile(folder, u"LKT", name)) break;
    gotAny = true;
    if (extension.empty()) return name;
    std::size_t dot = name.rfind('.');
    std::size_t slash = name.find_last_of(u"\\/");
    // The dot counts only when it comes after the last separator. With "txt", "c:\t\LKT1.tmp"
    // becomes "c:\t\LKT1.txt", but "c:\my.dir\LKT1" has its dot in the folder name and becomes
    // "c:\my.dir\LKT1.txt".
    std::u16string renamed = (dot != std::u16string::npos && (slash == std::u16string::npos || dot > slash))
                                 ? name.substr(0, dot + 1) + extension
                                 : name + u"." + extension;
    if (fs::moveFile(name, renamed)) return renamed;
    created = name;
  }
  // Reached with a file only when an extension was wanted and the renames failed. The open below
  // uses a plain path kind, so openName does not call back into this function.
  if (gotAny) {
    File truncate;
    truncate.open(created, kCreateAlways | kCloseAfterOpen);
    return created;
  }

  static std::mt19937 random(std::random_device{}());
  std::u16string ext = extension.empty() ? u"tmp" : extension;
  std::u16string where = folder;
  for (int i = 0; i < 400; ++i) {
    if (!stayInFolder) {
      // the 200th and the 300th try move to the fallback folders
      if (i == 199) where = tempFolder();
      if (i == 299 && folderExists(u"c:\\temp")) where = u"c:\\temp\\";
    }
    // Four hex digits allow 65,536 names per folder, for example "LKT00FF.tmp".
    std::u16string candidate = where + u"LKT" + hex4(random() & 0xFFFF) + u"." + ext;
    if (!fs::pathExists(candidate)) return candidate;
  }
  return {};
}

const char* forbiddenPathChars(unsigned bits) {
  // The first set has no colon while the others do. For validPath this makes no difference, as it
  // refuses a remaining colon before it consults the set.
  static const char* const sets[4] = {"/\"<>|*?;", "/\"<>|?:;", "/\"<>|*:;", "/\"<>|:;"};
  return sets[bits & 3];
}

namespace {
// Works on its own copy and strips the allowed special parts one by one (white space, quotes,
// marker, drive colon), so that whatever special character is left is an error. The order of the
// steps therefore matters.
template <typename Text>
bool validPath(Text path, std::uint32_t flags) {
  using Char = typename Text::value_type;
  auto isSpace = [](Char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  if (flags & kPathTrim) {
    while (!path.empty() && isSpace(path.front())) path.erase(0, 1);
    while (!path.empty() && isSpace(path.back())) path.pop_back();
  } else if (!path.empty() && (isSpace(path.front()) || isSpace(path.back()))) {
    return false;
  }
  if (path.empty()) return false;
  // Must come before the next test, so that a trailing slash is judged as a trailing backslash.
  if (flags & kPathSlashes) std::replace(path.begin(), path.end(), Char('/'), Char('\\'));
  if (path.back() == '\\' && !(flags & kPathTrailingBackslash)) return false;
  // Removes one surrounding pair. A single quote mark stays and is refused later, since every set
  // contains it.
  if (path.size() >= 2 && path.front() == '"' && path.back() == '"') path = path.substr(1, path.size() - 2);
  // The marker has to go before the character test, because "|" is in every forbidden set.
  if (!path.empty() && path.front() == '|') {
    if (flags & kPathRejectUtf8Marker) return false;
    path.erase(0, 1);
  }
  if (flags & kPathAbsolute) {
    // Tested while the drive colon is still there; the next step removes it.
    bool drive = path.size() >= 3 && path[1] == ':' && path[2] == '\\' && path[0] < 128 && isDriveLetter(char16_t(path[0]));
    bool unc = path.size() >= 2 && path[0] == '\\' && path[1] == '\\';
    if (!drive && !unc) return false;
  }
  if (path.size() >= 2 && path[1] == ':') {
    if (!(path[0] >= 0 && path[0] < 128 && isDriveLetter(char16_t(path[0])))) return false;
    // "c:\a" becomes "c\a", so the loop below can refuse any other colon without an exception for
    // the drive.
    path.erase(1, 1);
  }
  if (path.empty()) return false;
  const char* set = forbiddenPathChars(flags & 3);
  for (Char c : path) {
    if (c == ':') return false;
    // The zero character must be kept out of strchr, which would match it with the end of the set.
    // Characters outside ASCII are not checked.
    if (c > 0 && c < 128 && std::strchr(set, int(c))) return false;
  }
  // Starts at 1 so that the two leading backslashes of a network path pass, while a doubled one
  // further on does not.
  for (std::size_t i = 1; i + 1 < path.size(); ++i)
    if (path[i] == '\\' && path[i + 1] == '\\') return false;
  // A bare name is held to the strictest set, whatever the flags allow: with bit 0 set
  // "c:\a\*.txt" is valid but "*.txt" is not.
  if (path.find(Char('\\')) == Text::npos) {
    if (path.size() == 1 && path[0] == '.') return false;
    if (path.size() == 2 && path[0] == '.' && path[1] == '.') return false;
    const char* set0 = forbiddenPathChars(0);
    for (Char c : path)
      if (c > 0 && c < 128 && std::strchr(set0, int(c))) return false;
  }
  return true;
}
}  // namespace

bool isValidPath(std::u16string_view path, std::uint32_t flags) { return validPath(std::u16string(path), flags); }
bool isValidPath(std::string_view path, std::uint32_t flags) { return validPath(std::string(path), flags); }

}  // namespace rp
