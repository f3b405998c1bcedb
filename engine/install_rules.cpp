/*
 * Holds calculations of the install run that touch neither disk nor windows: the space estimate,
 * the numbering of document files and the building of a bitmap file from its packed form. They
 * work on their arguments alone, and the run's steps do the reading and writing around them.
 */
#include "engine/install_run_win32.h"

namespace rp {

uint64_t spaceNeededFor(uint64_t imageSize, const int32_t* fileSizes, size_t count, uint64_t clusterSize,
                        uint64_t extraSpace) {
  uint64_t total = imageSize;
  for (size_t i = 0; i < count; ++i) {
    uint64_t size = fileSizes[i] > 0 ? static_cast<uint64_t>(fileSizes[i]) : 0;
    // With 4096-byte clusters, 5000 bytes leave a remainder of 904, so 3192 are added to make
    // 8192. A cluster size of 0 or 1 skips the rounding and so the division by zero.
    if (clusterSize >= 2 && size % clusterSize) size += clusterSize - size % clusterSize;
    total += size;
  }
  return total + extraSpace;
}

std::vector<DocumentFile> documentFileNames(const std::vector<std::string>& texts, const char* base) {
  std::vector<DocumentFile> out;
  int number = 0;
  for (size_t i = 0; i < texts.size(); ++i) {
    if (texts[i].empty()) continue;
    ++number;
    // The list {"", "A"} gives the plain name, but {"A", ""} gives number 1, because the written
    // text is not the last.
    bool plain = number == 1 && i + 1 == texts.size();
    out.push_back({i, base, plain ? 0 : number});
  }
  return out;
}

namespace {
uint32_t readU32(const std::string& b, size_t at) {
  // A field beyond the end reads as 0, so a truncated bitmap needs no checks in the caller.
  if (at + 4 > b.size()) return 0;
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) | (uint32_t(uint8_t(b[at + 2])) << 16) |
         (uint32_t(uint8_t(b[at + 3])) << 24);
}
uint16_t readU16(const std::string& b, size_t at) {
  if (at + 2 > b.size()) return 0;
  return uint16_t(uint8_t(b[at]) | (uint8_t(b[at + 1]) << 8));
}
void appendU32(std::string& out, uint32_t v) {
  for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
}  // namespace

std::string bitmapFileBytes(const std::string& packed) {
  // The pixels follow the info header, the colour masks of a 40-byte header with bit fields
  // (compression 3) and the colour table (the used colours, or all of them up to 8 bits).
  uint64_t headerSize = readU32(packed, 0);
  uint16_t bitCount = 0;
  uint32_t compression = 0, coloursUsed = 0;
  if (headerSize == 12) {  // the old core header: 16-bit sizes, three-byte table entries
    bitCount = readU16(packed, 10);
  } else if (headerSize >= 40) {
    bitCount = readU16(packed, 14);
    compression = readU32(packed, 16);
    coloursUsed = readU32(packed, 32);
  }
  uint64_t masks = (headerSize == 40 && (compression == 3 || compression == 6)) ? (compression == 3 ? 12 : 16) : 0;
  // An 8-bit image with no used-colour count has 256 entries, so with a 40-byte header its pixels
  // start at 14 + 40 + 1024 = 1078.
  uint64_t colours = coloursUsed ? coloursUsed : (bitCount >= 1 && bitCount <= 8 ? (1u << bitCount) : 0);
  uint64_t table = colours * (headerSize == 12 ? 3 : 4);
  uint64_t offset = 14 + headerSize + masks + table;
  uint64_t fileSize = 14 + static_cast<uint64_t>(packed.size());
  if (offset > fileSize) offset = fileSize;
  std::string out = "BM";
  appendU32(out, static_cast<uint32_t>(fileSize));
  appendU32(out, 0);  // two reserved words
  appendU32(out, static_cast<uint32_t>(offset));
  out += packed;
  return out;
}

}  // namespace rp
