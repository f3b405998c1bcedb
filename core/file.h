#pragma once
// File access of the core library: the File class, the numbered file errors with their fixed
// English texts, system error texts, the temporary folder and temporary names, and the path
// validity test.
//
// Names may be given as UTF-16 or as narrow text (ANSI code page, or the narrow path form "|"+UTF-8);
// File keeps both forms. Failures are results: open returns a FileError, the other operations
// return false / -1 and leave the reason in errorText().
#include <cstdint>
#include <string>
#include <string_view>

#include "core/stream.h"

namespace rp {

// The numbers are stored and compared by callers; the texts are shown to users and logged.
enum class FileError : int {
  Success = 0,
  Unknown = 1,
  InvalidName = 2,
  NotFound = 3,
  FolderMissing = 4,
  Locked = 5,
  MemoryLoadFailed = 6,
  WriteFailed = 7,
  TooManyOpen = 8,
  InvalidParameter = 9,
  AlreadyExists = 10,
  TooManyIndexed = 11,
  AccessDenied = 12,
  ReadOnly = 13,
  Corrupted = 14,
  DeletionFailed = 15,
  TooLarge = 16,
  Aborted = 17,
  FolderCreationFailed = 18,
  BadNetworkPath = 19,
  NotReady = 20,
  NoSuchDrive = 21,
  ErasureCheckFailed = 22,
};

// "Success." ... "Erasure verification failed."; 1 and every number outside 0..22 give
// "An unknown error occurred.".
const char* fileErrorText(int code);
inline const char* fileErrorText(FileError code) { return fileErrorText(int(code)); }

// Open flags (FileOpenFlags). Combine with |.
enum FileOpenFlags : std::uint32_t {
  kOpenOrCreate = 0x0000,      // disposition (low two bits)
  kOpenExisting = 0x0001,
  kCreateNew = 0x0002,         // fails when the file exists
  kCreateAlways = 0x0003,      // create or truncate
  kDispositionMask = 0x0003,
  kNoRead = 0x0008,            // write only
  kNoWrite = 0x0010,           // read only
  kRequired = 0x0020,          // failure is fatal: "Failed to open required file:\r\n%s\r\n\r\n%s"
  kRetryOnce = 0x0040,         // retry once after 150 ms on any failure
  kLoadIntoMemory = 0x0080,
  kShareRead = 0x0100,
  kShareWrite = 0x0200,
  kSeekToEnd = 0x0400,
  kCloseAfterOpen = 0x0800,    // create or test only
  kNoSharingWait = 0x1000,     // no retries on a sharing violation
  kWideName = 0x2000,          // set by the UTF-16 open
  // Kind of name (top three bits).
  kNameIsPath = 0u << 29,
  kNameTempFile = 1u << 29,          // new temporary file in the temporary folder; name ignored
  kNameTempFileInFolder = 2u << 29,  // new temporary file in the folder the name gives
  kNameInTempFolder = 3u << 29,      // temporary folder + name
  kNameTempFileBeside = 4u << 29,    // new temporary file in the folder of the path the name gives
  kNameTempFileWithExt = 5u << 29,   // new temporary file in the temporary folder, extension = name
  kNameKindMask = 7u << 29,
};

// Common combinations.
inline constexpr std::uint32_t kOpenForReading = kOpenExisting | kNoWrite | kShareRead;       // 0x111
inline constexpr std::uint32_t kOpenForUpdate = kOpenExisting | kShareRead | kShareWrite;     // 0x301
inline constexpr std::uint32_t kOpenForWriting = kCreateAlways;                               // 3

inline constexpr std::uint32_t kAttributeNormal = 128;
inline constexpr std::uint32_t kAttributeSequentialScan = 0x8000000;

// Times are FILETIME values (100 ns units since 1601-01-01 UTC).
struct FileInfo {
  std::uint64_t creationTime = 0;
  std::uint64_t lastAccessTime = 0;
  std::uint64_t lastWriteTime = 0;
  std::uint64_t size = 0;
  std::uint32_t attributes = 0;
};

class File : public Reader, public Writer {
 public:
  File();
  ~File() override;  // closes (writing back a modified in-memory copy)
  File(const File&) = delete;
  File& operator=(const File&) = delete;
  // Moving hands the open file (and its in-memory copy) over; the source is left closed.
  File(File&& other) noexcept;
  File& operator=(File&& other) noexcept;

  // Opens (closing what is open first). Narrow names are ANSI text, or "|" + UTF-8.
  FileError open(std::string_view name, std::uint32_t flags, std::uint32_t attributes = kAttributeNormal);
  FileError open(std::u16string_view name, std::uint32_t flags, std::uint32_t attributes = kAttributeNormal);
  // Writes back a modified in-memory copy, closes the handle, clears the access switches.
  // Closing a closed file does nothing.
  void close();

  bool isOpen() const;
  bool readable() const { return readable_; }
  bool writable() const { return writable_; }
  const std::u16string& name() const { return name_; }
  const std::string& narrowName() const { return narrowName_; }
  const std::string& errorText() const { return errorText_; }
  // System error number of the last failing system call (Windows numbering on every build).
  std::uint32_t systemError() const { return systemError_; }

  // Reader
  bool readExact(void* buffer, std::int32_t n) override;
  std::int32_t readUpTo(void* buffer, std::int32_t n) override;
  bool seekRelative(std::int64_t delta) override;
  std::int64_t tell() override;
  bool seekAbsolute(std::int64_t position) override;
  bool seekFromEnd(std::int64_t delta) override;
  std::int64_t size() override;
  // 32-bit forms: tell32 fails (-1, system error 534) above 2^31 - 1; size32 likewise.
  std::int32_t tell32();
  std::int32_t size32();

  // Writer: chunks of at most 1,048,576 bytes.
  using Writer::write;
  bool write(const void* data, std::int32_t n) override;

  bool flush();
  bool setEndOfFile();  // at the current position
  bool getInfo(FileInfo& info);
  // Null pointers leave a time unchanged.
  bool setTimes(const std::uint64_t* creation, const std::uint64_t* lastAccess, const std::uint64_t* lastWrite);

  // In-memory copy: reads, writes, seeks and size are then served by the buffer.
  bool loadIntoMemory();
  bool inMemory() const { return inMemory_; }
  // Writes a modified copy back (seek 0, write all, set end of file) and leaves memory mode.
  bool leaveMemory();
  const std::string& memory() const { return memory_; }

  // Number of system write calls since open (for diagnostics and tests).
  int systemWriteCount() const { return systemWrites_; }
  // Number of system create calls the last open made, retries included (for diagnostics and tests).
  int openAttempts() const { return openAttempts_; }

 private:
  FileError openName(std::u16string name, std::uint32_t flags, std::uint32_t attributes, bool nameGiven);
  void fail(const char* text);
  void failSystem(std::uint32_t error);
  bool requireHandle();
  bool writeBack();

  std::intptr_t handle_;
  std::u16string name_;
  std::string narrowName_;
  bool readable_ = false;
  bool writable_ = false;
  std::string errorText_;
  std::uint32_t systemError_ = 0;
  std::string memory_;
  std::int64_t memoryPosition_ = 0;
  bool inMemory_ = false;
  bool modified_ = false;
  int systemWrites_ = 0;
  int openAttempts_ = 0;
};

// What is at a path: an existing file (not a folder), an existing folder.
bool isExistingFile(std::u16string_view path);
bool isExistingFolder(std::u16string_view path);
// Deletes a file; evenIfReadOnly clears the read-only attribute first. False (the system error as
// the thread's last error) when the file could not be deleted or was not there.
bool deleteFile(std::u16string_view path, bool evenIfReadOnly = false);
// Moves a file over another in one step, so that `to` is the old file or the new one, never a
// part of either. False (the system error as the thread's last error) when it could not.
bool replaceFile(std::u16string_view from, std::u16string_view to);

// "" for 0; "Incorrect password." for 86; else the system's message text for the number in the
// user's default language, trimmed; "Error 0x%08X" when the system has none.
std::string systemErrorText(std::uint32_t number);
// The text of the last system error of this thread.
std::string lastErrorText();

// The temporary folder with a trailing separator (computed once per process): the system's
// temporary path; if missing, the Windows folder + "temp"; else "c:\temp" (created).
const std::u16string& tempFolder();

// A new temporary file "LKT...", created in folder (empty: the temporary folder) and renamed to the
// extension when one is given (a leading "." is dropped). Empty on failure or when the folder does
// not exist. stayInFolder keeps the last-resort names inside the folder.
std::u16string makeTempFileName(std::u16string_view folder = {}, std::u16string_view extension = {},
                                bool stayInFolder = false);

// Path validity. Low two bits choose the forbidden set (bit 0 allows "*", bit 1 allows "?");
// further bits:
enum PathCheckFlags : std::uint32_t {
  kPathTrim = 0x04,               // trim surrounding white space (else it makes the path invalid)
  kPathAbsolute = 0x20,           // must be "X:\..." or "\\..."
  kPathRejectUtf8Marker = 0x40,   // a leading "|" is invalid (else it is dropped)
  kPathTrailingBackslash = 0x80,  // a trailing backslash is allowed
  kPathSlashes = 0x800,           // turn slashes into backslashes first
};
bool isValidPath(std::u16string_view path, std::uint32_t flags);
bool isValidPath(std::string_view path, std::uint32_t flags);  // narrow (ANSI / narrow path form)
// The forbidden character set for the low two bits.
const char* forbiddenPathChars(unsigned bits);

}  // namespace rp
