#pragma once
// Reading and extending 32-bit and 64-bit PE images: the builder adds the ".setup" section that
// carries the payload to a copy of the runtime, and `inspect` finds it again in a built installer.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rp::builder {

using Bytes = std::vector<std::uint8_t>;

inline constexpr char kSetupSectionName[] = ".setup";

struct PeSection {
  std::string name;               // the 8 name bytes up to the first zero ("/4" for long names)
  std::uint32_t virtualSize = 0;
  std::uint32_t virtualAddress = 0;
  std::uint32_t rawSize = 0;
  std::uint32_t rawOffset = 0;
  std::uint32_t characteristics = 0;
};

// The header fields the builder reads and changes.
struct PeLayout {
  std::uint32_t peOffset = 0;            // e_lfanew
  std::uint32_t optionalHeaderOffset = 0;
  std::uint16_t optionalHeaderSize = 0;
  std::uint32_t sectionTableOffset = 0;
  bool pe32Plus = false;
  std::uint32_t sectionAlignment = 0;
  std::uint32_t fileAlignment = 0;
  std::uint32_t sizeOfImage = 0;
  std::uint32_t sizeOfHeaders = 0;
  std::uint32_t sizeOfInitializedData = 0;
  std::uint32_t checksumOffset = 0;      // file offset of the optional header's CheckSum
  std::uint32_t symbolTableOffset = 0;   // COFF symbol table (debug builds), 0 when none
  std::vector<PeSection> sections;

  // Index of the first section whose name is exactly `name`; -1 when none.
  int findSection(const std::string& name) const;
};

// Parses the DOS, file and optional headers and the section table. Returns nothing and sets
// `error` when the bytes are not a well-formed PE image.
std::optional<PeLayout> readPeLayout(const Bytes& image, std::string* error = nullptr);
// The same from the file's first bytes (`head`, at least kPeHeadersReach of them unless the file
// is shorter) for a file of `fileSize` bytes: the sections' raw data is checked against the size.
inline constexpr std::size_t kPeHeadersReach = 4096 + 24 + 65535 + 65535 * 40;
std::optional<PeLayout> readPeLayout(const Bytes& head, std::uint64_t fileSize, std::string* error = nullptr);

struct SetupSectionResult {
  bool ok = false;
  std::string error;
  Bytes image;
  std::uint32_t sectionRawOffset = 0;  // file offset of the section's first byte
  std::uint32_t sectionRawSize = 0;
};

// Appends a ".setup" section holding `payload` to the image `runtime` (which must not already have
// one). The section's raw data starts at the first file-aligned offset behind everything in the
// file and ends the file. With `exactEnd` false the raw data is padded with zeros to a multiple of
// the section alignment, so that removing the section again restores the image size exactly; with
// `exactEnd` true the payload's last byte is the file's last byte (needed when the archive is
// read from the end of the file). Section table, number of sections, SizeOfImage and
// SizeOfInitializedData are updated; a certificate table is dropped (it no longer matches). The
// image checksum field is left for `updateImageChecksum`.
SetupSectionResult addSetupSection(const Bytes& runtime, const Bytes& payload, bool exactEnd);

// The same change planned for a payload of `payloadSize` bytes that is written separately: `head`
// is the image up to the section's raw data (the headers already describe the section), then come
// the payload and, up to `sectionRawSize`, zeros. Nothing but the headers depends on the size.
struct SetupSectionPlan {
  bool ok = false;
  std::string error;
  Bytes head;
  std::uint32_t sectionRawOffset = 0;  // head.size()
  std::uint32_t sectionRawSize = 0;
};
SetupSectionPlan planSetupSection(const Bytes& runtime, std::uint64_t payloadSize, bool exactEnd);

// The image checksum as the system computes it for the CheckSum field (16-bit one's-complement
// sum of the file's words with the field itself taken as zero, plus the file length).
std::uint32_t imageChecksum(const Bytes& image, std::uint32_t checksumOffset);

// The same sum gathered from pieces of the file at their offsets, in any order, each byte once,
// so that a file written a piece at a time needs no second pass.
class ImageChecksumSum {
 public:
  explicit ImageChecksumSum(std::uint32_t checksumOffset) : checksumOffset_(checksumOffset) {}
  void add(std::uint64_t offset, const std::uint8_t* data, std::size_t size);
  std::uint32_t value(std::uint64_t fileSize) const;

 private:
  std::uint32_t checksumOffset_;
  std::uint64_t sum_ = 0;  // the words' plain sum; the fold is applied at the end
};
// Writes `imageChecksum` into the CheckSum field.
bool updateImageChecksum(Bytes& image);

// Little-endian helpers on byte buffers (bounds are the caller's job).
std::uint16_t readU16(const Bytes& b, std::size_t at);
std::uint32_t readU32(const Bytes& b, std::size_t at);
void writeU16(Bytes& b, std::size_t at, std::uint16_t v);
void writeU32(Bytes& b, std::size_t at, std::uint32_t v);

}  // namespace rp::builder
