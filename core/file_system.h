#pragma once
// The system services behind File (core/file_win32.cpp on Windows, core/file_host.cpp elsewhere).
// Error numbers use the Windows numbering on every build. Used by core/file.cpp only.
#include <cstdint>
#include <string>

#include "core/file.h"

namespace rp::file_system {

using Handle = std::intptr_t;
inline constexpr Handle kNoHandle = -1;

// Windows error numbers the file code tests for.
enum : std::uint32_t {
  kErrFileNotFound = 2,
  kErrPathNotFound = 3,
  kErrTooManyOpenFiles = 4,
  kErrAccessDenied = 5,
  kErrInvalidHandle = 6,
  kErrNotEnoughMemory = 8,
  kErrInvalidDrive = 15,
  kErrNotReady = 21,
  kErrSharingViolation = 32,
  kErrFileExists = 80,
  kErrInvalidPassword = 86,
  kErrInvalidParameter = 87,
  kErrInvalidName = 123,
  kErrArithmeticOverflow = 534,
};
inline constexpr std::uint32_t kAttributeReadOnly = 1;
inline constexpr std::uint32_t kAttributeFolder = 0x10;

std::uint32_t lastError();
void setLastError(std::uint32_t error);

// disposition: 0 open always, 1 open existing, 2 create new, 3 create always. share: bit 0 read,
// bit 1 write. kNoHandle on failure (lastError set).
Handle create(const std::u16string& name, bool read, bool write, unsigned share, int disposition,
              std::uint32_t attributes);
void close(Handle h);
bool read(Handle h, void* buffer, std::uint32_t n, std::uint32_t& got);
bool write(Handle h, const void* data, std::uint32_t n, std::uint32_t& written);
// origin: 0 begin, 1 current, 2 end.
bool seek(Handle h, std::int64_t offset, int origin, std::int64_t& newPosition);
bool flush(Handle h);
bool setEnd(Handle h);
bool info(Handle h, FileInfo& out);
bool setTimes(Handle h, const std::uint64_t* creation, const std::uint64_t* access, const std::uint64_t* write);

bool attributes(const std::u16string& path, std::uint32_t& out);
bool setAttributes(const std::u16string& path, std::uint32_t attributes);
bool deleteFile(const std::u16string& path);
bool driveExists(char16_t letter);
bool createFolder(const std::u16string& path);
bool moveFile(const std::u16string& from, const std::u16string& to);
// Moves over an existing file in one step (written through to the disk on Windows).
bool replaceFile(const std::u16string& from, const std::u16string& to);
bool pathExists(const std::u16string& path);
// The system's temporary path and Windows folder (may be empty); the separator of the system.
std::u16string systemTempPath();
std::u16string windowsFolder();
char16_t separator();
// Asks the system for a unique file name with the prefix in the folder and creates the file.
bool uniqueTempFile(const std::u16string& folder, const std::u16string& prefix, std::u16string& out);
// The system's message for an error number in the user's default language (untrimmed; may be empty).
std::string messageText(std::uint32_t error);
void sleepMs(unsigned ms);

}  // namespace rp::file_system
