#pragma once
// The payload header at the start of the ".setup" section, and the section locator's table walk.
// Portable: works on bytes (the mapped section, or a file image held in memory).
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/configuration_record.h"

namespace rp {

inline constexpr std::uint32_t kPayloadMagic = 0xA4F23DE5u;
inline constexpr std::int32_t kMaxConfigurationBlockSize = 0x31FFFFF;  // 52,428,799
inline constexpr std::int32_t kMaxFileSize = 0x40000000;
inline constexpr const char* kSetupSectionName = ".setup";

// The decoded header fields, in layout order, plus the offsets derived from them.
struct PayloadHeader {
  std::uint32_t magic = 0;                  // 1
  std::string version;                      // 2, narrow, NUL-terminated
  ProductFlags2 productFlags2;              // 3
  std::int32_t configurationBlockSize = 0;  // 4, 1..0x31FFFFF
  std::uint32_t configurationChecksum = 0;  // 5, also the mask of an unenciphered block
  std::uint32_t stubChecksum = 0;           // 6
  std::int32_t payloadSize = 0;             // 7, >= 0
  std::int32_t fileCount = 0;               // 8, >= 0
  std::int32_t archiveSize = 0;             // 9, >= 0
  std::uint32_t archiveChecksum = 0;        // 10
  std::vector<std::int32_t> fileSizes;      // 11, file count entries 0..0x40000000
  std::array<std::uint8_t, 8> cipherKey{};  // 12, only with ProductFlags2 0x1000
  // Offsets from the section's first byte.
  std::size_t configurationBlockOffset = 0; // field 13
  std::size_t archiveOffset = 0;            // field 14
};

struct HeaderReadResult {
  int corruptCode = 0;           // 0 when the header is sound
  bool versionMismatch = false;  // version text differs from the runtime's (message, not a code)
  bool ok() const { return corruptCode == 0 && !versionMismatch; }
};

// Reads the header from `section` (the bytes the loader mapped, `size` of them), with every limit
// of the layout. Nothing beyond `size` is read: a field, table or configuration block that would
// reach past it is reported with the code of that field (magic 20, sizes and block 22, payload
// size 45, file count 27, archive size 29, file size table 28). The version is compared with
// `runtimeVersion` by compareVersions after the magic; a mismatch stops the read.
HeaderReadResult readPayloadHeader(const std::uint8_t* section, std::size_t size, PayloadHeader& header,
                                   const char* runtimeVersion = "38.0");

// "The installer version (38.0) does not match the version of %s (%s).  Close all applications
// and reinstall %s." formatted with the product label and the payload's version.
std::string versionMismatchMessage(const std::string& productLabel, const std::string& payloadVersion);

// The built-in English corrupt-installer text, formatted with the code (used when language string
// 13 is empty or the tables are not loaded).
std::string corruptInstallerDefaultText(int code);
// The message shown for `code`: language string 13 formatted with the code when the tables are
// loaded and it is not empty, else the built-in text (UTF-16).
std::u16string corruptInstallerMessage(int code);

// The executable's own headers, as the section locator reads them from the file.
struct SectionEntry {
  std::string name;                   // the 8 name bytes up to the first zero
  std::uint32_t virtualSize = 0;      // offset 8
  std::uint32_t virtualAddress = 0;   // offset 12
  std::uint32_t rawSize = 0;          // offset 16
  std::uint32_t rawOffset = 0;        // offset 20
  std::size_t tableOffset = 0;        // file offset of this 40-byte entry
};
struct ImageLayout {
  std::uint32_t lfanew = 0;
  std::uint16_t sectionCount = 0;
  std::uint16_t optionalHeaderSize = 0;
  std::size_t sectionTableOffset = 0;
  std::vector<SectionEntry> sections;
  int setupIndex = -1;                // first entry named exactly ".setup"; -1 none
  // The certificate table of a signed file (the optional header's security directory: a file
  // offset, not an address); both 0 when the file is not signed.
  std::uint32_t certificateOffset = 0;
  std::uint32_t certificateSize = 0;
  std::size_t certificateDirectoryOffset = 0;  // file offset of that directory entry; 0 when absent
};

// Reads e_lfanew (16-bit at 60, 64..4,096, else code 43), the section count (4..99, else 44), the
// optional header size and the section table from the first bytes of the file. `read(offset, dst,
// n)` returns false when the bytes cannot be read. Returns the corrupt code or 0.
using ImageReadFn = bool (*)(void* context, std::uint64_t offset, void* destination, std::size_t size);
int readImageLayout(ImageReadFn read, void* context, ImageLayout& layout);
// The same over bytes in memory.
int readImageLayout(const std::uint8_t* file, std::size_t size, ImageLayout& layout);

// The length of the program's file without the signature that a signing tool appended: a
// certificate table that ends the file and starts within 8 bytes (its alignment) after the end of
// the payload section's raw data is not part of the file's payload. Any other file: its size.
std::uint64_t lengthBeforeSignature(const ImageLayout& layout, std::uint64_t fileSize);

// The stub checksum: payload checksum of `headers` (the file's bytes before the payload section's
// raw data) from e_lfanew + 92 to the end. The builder stores it; the self-check compares it.
std::uint32_t stubChecksum(const std::uint8_t* headers, std::size_t size, std::uint32_t lfanew);
// The self-check: the stub checksum of `headers` equals `expected`; for a signed file also when it
// does with the security directory entry (which the signing tool filled in) cleared.
bool stubChecksumMatches(const std::string& headers, const ImageLayout& layout, std::uint32_t expected);

// Builds the uninstaller image from the file's bytes before the payload section (`headers`) and
// the bytes that follow the section's raw data (`trailing`): one section less, size of
// initialised data and size of image reduced by the section's raw size, later entries moved up
// with their raw offsets reduced. The signature of a signed file does not fit the new image: its
// directory entry is cleared and its certificate table left out. Returns false when the headers do
// not hold the tables.
bool buildUninstallerImage(std::string headers, const std::string& trailing, const ImageLayout& layout,
                           std::string& image);

}  // namespace rp
