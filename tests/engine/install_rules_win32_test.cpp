/*
 * Checks three separate calculations of the install run on in-memory data: the disk space needed,
 * the numbering of document files and the file header put before a packed bitmap.
 */
#include <gtest/gtest.h>

#include "engine/install_run_win32.h"

namespace rp {
namespace {

TEST(SpaceNeeded, RoundsEachFileToWholeClusters) {
  int32_t sizes[] = {1, 4097, 0, 4096};
  // With 4096-byte clusters, 1 byte takes 4096, 4097 take 8192 and an empty file takes nothing.
  // The 1000 and the 7 are added without rounding.
  EXPECT_EQ(spaceNeededFor(1000, sizes, 4, 4096, 7), 1000u + 4096 + 8192 + 0 + 4096 + 7);
  EXPECT_EQ(spaceNeededFor(0, sizes, 4, 1, 0), 1u + 4097 + 0 + 4096);  // cluster below 2: unrounded
}

TEST(DocumentFiles, NamesFollowTheWrittenTexts) {
  auto names = [](std::vector<std::string> texts) {
    std::string out;
    for (const DocumentFile& f : documentFileNames(texts, "readme"))
      out += std::to_string(f.index) + ":" + (f.number ? "readme" + std::to_string(f.number) : std::string("readme")) + " ";
    return out;
  };
  EXPECT_EQ(names({"a"}), "0:readme ");
  EXPECT_EQ(names({"", "b"}), "1:readme ");
  EXPECT_EQ(names({"a", "b"}), "0:readme1 1:readme2 ");
  // The number counts written texts, not positions: the text at index 2 becomes readme2 because
  // the empty one is skipped.
  EXPECT_EQ(names({"a", "", "c"}), "0:readme1 2:readme2 ");
  EXPECT_EQ(names({"a", ""}), "0:readme1 ");
  EXPECT_EQ(names({"", ""}), "");
}

// A packed bitmap: an info header of `headerSize` bytes with the bit count, compression and used
// colours in their places, then `rest` bytes (masks, colour table, pixels).
std::string packedBitmap(uint32_t headerSize, uint16_t bitCount, uint32_t compression, uint32_t coloursUsed,
                         size_t rest) {
  std::string b(headerSize, '\0');
  // Writes n bytes of v in little-endian order, as bitmap headers store them.
  auto put = [&](size_t at, uint32_t v, int n) {
    for (int i = 0; i < n; ++i) b[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  };
  put(0, headerSize, 4);
  // The 12-byte core header keeps its bit count at offset 10 and has no compression or
  // used-colours fields.
  if (headerSize == 12) {
    put(10, bitCount, 2);
  } else {
    put(14, bitCount, 2);
    put(16, compression, 4);
    put(32, coloursUsed, 4);
  }
  return b + std::string(rest, '\x55');
}

uint32_t u32At(const std::string& b, size_t at) {
  // Each char goes through uint8_t first, so that bytes from 0x80 up are not sign-extended into
  // the higher bits.
  return uint32_t(uint8_t(b[at])) | (uint32_t(uint8_t(b[at + 1])) << 8) | (uint32_t(uint8_t(b[at + 2])) << 16) |
         (uint32_t(uint8_t(b[at + 3])) << 24);
}

TEST(BackgroundBitmapFile, FileHeaderPointsBehindHeaderMasksAndColourTable) {
  // The offset is 14 for the file header, plus the info header, masks and colour table. A full
  // 8-bit table takes 256 * 4 = 1024 bytes, or 256 * 3 = 768 with a core header. Bit fields add 12
  // bytes of masks after a 40-byte header, but none after a version 5 header, which contains them.
  struct Case {
    const char* what;
    std::string packed;
    uint32_t offset;
  } cases[] = {
      {"24 bits", packedBitmap(40, 24, 0, 0, 4), 54},
      {"8 bits, full table", packedBitmap(40, 8, 0, 0, 1024 + 4), 54 + 1024},
      {"4 bits, 3 colours used", packedBitmap(40, 4, 0, 3, 12 + 4), 54 + 12},
      {"1 bit", packedBitmap(40, 1, 0, 0, 8 + 4), 54 + 8},
      {"16 bits with bit fields", packedBitmap(40, 16, 3, 0, 12 + 4), 54 + 12},
      {"32 bits, version 5 header", packedBitmap(124, 32, 3, 0, 4), 14 + 124},
      {"core header, 8 bits", packedBitmap(12, 8, 0, 0, 768 + 4), 14 + 12 + 768},
  };
  for (const Case& c : cases) {
    std::string file = bitmapFileBytes(c.packed);
    ASSERT_EQ(file.size(), c.packed.size() + 14) << c.what;
    EXPECT_EQ(file.substr(0, 2), "BM") << c.what;
    EXPECT_EQ(u32At(file, 2), file.size()) << c.what;
    EXPECT_EQ(u32At(file, 6), 0u) << c.what;
    EXPECT_EQ(u32At(file, 10), c.offset) << c.what;
    EXPECT_EQ(file.substr(14), c.packed) << c.what;
  }
}

}  // namespace
}  // namespace rp
