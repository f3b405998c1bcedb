// The section locator's table walk, the stub checksum range and the uninstaller image, over
// executable images laid out by hand.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "payload/corrupt_codes.h"
#include "payload/payload_header.h"
#include "tests/conformance/reference_payload_encoder.h"

namespace rp::conformance {
namespace {

// One section of a hand-built image. The virtual address is written to the table but does not
// affect where the raw data goes, and `fill` is repeated over that data so a test can tell from
// the bytes which section they came from.
struct Section {
  std::string name;
  std::uint32_t virtualAddress;
  std::uint32_t rawSize;
  char fill;
};

// Stores the low byte first and overwrites in place. The string must already reach `at + 1`, since
// indexing never extends it.
void put16(std::string& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<char>(v);
  b[at + 1] = static_cast<char>(v >> 8);
}
void put32(std::string& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + static_cast<std::size_t>(i)] = static_cast<char>(v >> (8 * i));
}
// Each byte passes through an unsigned type first. A plain `char` of 0x80 or more may be negative,
// and its sign bits would then spill into the high byte.
std::uint16_t get16(const std::string& b, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(b[at]) | (static_cast<std::uint8_t>(b[at + 1]) << 8));
}
// Starts at the highest byte and shifts down to the lowest, so bytes 4C 01 00 00 give 0x14C.
std::uint32_t get32(const std::string& b, std::size_t at) {
  std::uint32_t v = 0;
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<std::uint8_t>(b[at + static_cast<std::size_t>(i)]);
  return v;
}

constexpr std::uint32_t kLfanew = 0x80;
constexpr std::uint16_t kOptionalSize = 0xE0;
constexpr std::uint32_t kHeadersSize = 0x400;
// The optional header follows 24 bytes of signature and file header, so the table starts at 0x80 +
// 24 + 0xE0 = 0x178. With 40 bytes an entry, 16 entries fit below `kHeadersSize`.
constexpr std::size_t kTable = kLfanew + 24 + kOptionalSize;

// A 32-bit image: headers, then each section's raw data back to back, then `trailing` bytes.
std::string makeImage(const std::vector<Section>& sections, const std::string& trailing = "") {
  std::string b(kHeadersSize, '\0');
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, kLfanew);
  // The explicit length keeps the two zero bytes, which a plain literal would lose. Replacing four
  // bytes with four leaves all later offsets unchanged.
  b.replace(kLfanew, 4, std::string("PE\0\0", 4));
  put16(b, kLfanew + 4, 0x14C);
  put16(b, kLfanew + 6, static_cast<std::uint16_t>(sections.size()));
  put32(b, kLfanew + 8, 0x5F000000);  // time stamp
  put16(b, kLfanew + 20, kOptionalSize);
  put16(b, kLfanew + 24, 0x10B);
  put32(b, kLfanew + 32, 0x00050000);  // size of initialised data
  put32(b, kLfanew + 80, 0x00090000);  // size of image
  put32(b, kLfanew + 88, 0x12345);     // image checksum
  put16(b, kLfanew + 92, 2);           // subsystem
  std::uint32_t raw = kHeadersSize;
  for (std::size_t i = 0; i < sections.size(); ++i) {
    const std::size_t e = kTable + 40 * i;
    const Section& s = sections[i];
    // Removes exactly as many bytes as it inserts, so the headers keep their size. Shorter names
    // stay zero-padded; a name of eight characters has no terminator.
    b.replace(e, std::min<std::size_t>(s.name.size(), 8), s.name.substr(0, 8));
    put32(b, e + 8, s.rawSize);
    put32(b, e + 12, s.virtualAddress);
    put32(b, e + 16, s.rawSize);
    // A section without raw data gets offset 0 and does not advance `raw`.
    put32(b, e + 20, s.rawSize ? raw : 0);
    raw += s.rawSize;
  }
  // Must append in table order, because the offsets above were summed in that order.
  for (const Section& s : sections) b += std::string(s.rawSize, s.fill);
  return b + trailing;
}

// The payload section sits in the middle so that tests see entries on both sides of it. Raw
// offsets come out as 0x400, 0x600, 0x800, 0xE00 and 0x1200, and the data ends at 0x1400.
std::vector<Section> standardSections() {
  return {{".text", 0x1000, 0x200, 't'}, {".data", 0x2000, 0x200, 'd'}, {".setup", 0x3000, 0x600, 's'},
          {".rsrc", 0x4000, 0x400, 'r'}, {".reloc", 0x5000, 0x200, 'l'}};
}

TEST(ImageConformance, SectionTableWalk) {
  const std::string image = makeImage(standardSections());
  ImageLayout layout;
  ASSERT_EQ(readImageLayout(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), layout), 0);
  EXPECT_EQ(layout.lfanew, kLfanew);
  EXPECT_EQ(layout.sectionCount, 5);
  EXPECT_EQ(layout.optionalHeaderSize, kOptionalSize);
  EXPECT_EQ(layout.sectionTableOffset, kTable);
  ASSERT_EQ(layout.setupIndex, 2);
  const SectionEntry& s = layout.sections[2];
  EXPECT_EQ(s.virtualAddress, 0x3000u);
  EXPECT_EQ(s.rawSize, 0x600u);
  EXPECT_EQ(s.rawOffset, kHeadersSize + 0x400);
}

TEST(ImageConformance, SectionNameMustMatchExactly) {
  struct Case {
    std::vector<std::string> names;
    int index;
  } cases[] = {
      {{".text", ".setupx", ".SETUP", ".data"}, -1},
      {{".text", ".setup\0x", ".data", ".rsrc"}, 1},  // the name ends at its first zero
      {{".setup", ".data", ".setup", ".rsrc"}, 0},    // the first match wins
      {{".text", ".data", ".rsrc", ".setup"}, 3},
      {{".text", "setup", ". setup", ".setu"}, -1},
  };
  // Each case has four names, the lowest section count that the reader accepts, so a result of -1
  // comes from the names and not from the count limit.
  for (const Case& k : cases) {
    std::vector<Section> sections;
    std::uint32_t va = 0x1000;
    for (const std::string& n : k.names) {
      sections.push_back({n, va, 0x200, 'x'});
      va += 0x1000;
    }
    const std::string image = makeImage(sections);
    ImageLayout layout;
    ASSERT_EQ(readImageLayout(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), layout), 0);
    EXPECT_EQ(layout.setupIndex, k.index) << k.names[1];
  }
}

TEST(ImageConformance, HeaderLimitsGiveTheirCodes) {
  struct Case {
    const char* name;
    std::uint32_t lfanew;      // written as 32 bits at offset 60; read as 16 bits
    std::uint16_t sections;
    std::size_t cut;           // file length (0: whole)
    int code;
  } cases[] = {
      {"sound", kLfanew, 5, 0, 0},
      {"e_lfanew 63", 63, 5, 0, 43},
      {"e_lfanew 64", 64, 5, 0, 0},
      {"e_lfanew 4096", 4096, 5, 0, 0},
      {"e_lfanew 4097", 4097, 5, 0, 43},
      {"e_lfanew high word ignored", 0x10000 + kLfanew, 5, 0, 0},
      {"e_lfanew unreadable", kLfanew, 5, 61, 43},
      {"3 sections", kLfanew, 3, 0, 44},
      {"4 sections", kLfanew, 4, 0, 0},
      {"99 sections", kLfanew, 99, 0, 0},
      {"100 sections", kLfanew, 100, 0, 44},
      {"section count unreadable", kLfanew, 5, kLfanew + 7, 44},
  };
  for (const Case& k : cases) {
    // The image is laid out for the given e_lfanew: headers moved there, room for 99 entries.
    std::string image(0x3000 + 40 * 100, '\0');
    image[0] = 'M';
    image[1] = 'Z';
    put32(image, 60, k.lfanew);
    const std::uint32_t at = k.lfanew & 0xFFFF;
    if (at + 24 + kOptionalSize + 40 * 100 < image.size()) {
      image.replace(at, 4, std::string("PE\0\0", 4));
      put16(image, at + 6, k.sections);
      put16(image, at + 20, kOptionalSize);
      for (int i = 0; i < k.sections; ++i) {
        const std::size_t e = at + 24 + kOptionalSize + 40 * static_cast<std::size_t>(i);
        image.replace(e, 5, i == 1 ? ".setu" : ".text");
        if (i == 1) image[e + 5] = 'p';
      }
    }
    if (k.cut != 0) image.resize(k.cut);
    ImageLayout layout;
    EXPECT_EQ(readImageLayout(reinterpret_cast<const std::uint8_t*>(image.data()), image.size(), layout), k.code) << k.name;
    if (k.code == 0) { EXPECT_EQ(layout.setupIndex, 1) << k.name; }
  }
}

TEST(ImageConformance, StubChecksumCoversTheHeadersFromTheSubsystemField) {
  const std::string image = makeImage(standardSections());
  const std::string headers = image.substr(0, kHeadersSize + 0x400);  // everything before ".setup"
  // The range starts at 0x80 + 92 = 0xDC and runs to the end of the 0x800 bytes, 1828 in all. The
  // image checksum field occupies the four bytes just before it.
  const std::uint32_t expected = referenceChecksum(headers.data() + kLfanew + 92, headers.size() - kLfanew - 92);
  EXPECT_EQ(stubChecksum(reinterpret_cast<const std::uint8_t*>(headers.data()), headers.size(), kLfanew), expected);
  // The time stamp and the image checksum field lie outside the range; code bytes inside.
  std::string stamped = headers;
  put32(stamped, kLfanew + 8, 0x11111111);
  put32(stamped, kLfanew + 88, 0x22222222);
  EXPECT_EQ(stubChecksum(reinterpret_cast<const std::uint8_t*>(stamped.data()), stamped.size(), kLfanew), expected);
  std::string patched = headers;
  // Offset 0x405 lies in the data of ".text", so one flipped bit there has to change the sum.
  patched[kHeadersSize + 5] ^= 1;
  EXPECT_NE(stubChecksum(reinterpret_cast<const std::uint8_t*>(patched.data()), patched.size(), kLfanew), expected);
}

TEST(ImageConformance, UninstallerImageDropsThePayloadSection) {
  const std::string trailer = "SIGNATURE-BLOCK";
  const std::string file = makeImage(standardSections(), trailer);
  ImageLayout layout;
  ASSERT_EQ(readImageLayout(reinterpret_cast<const std::uint8_t*>(file.data()), file.size(), layout), 0);
  const SectionEntry setup = layout.sections[2];
  // The builder receives only the bytes before and after the payload, never the payload itself.
  const std::string headers = file.substr(0, setup.rawOffset);
  const std::string trailing = file.substr(setup.rawOffset + setup.rawSize);
  std::string image;
  ASSERT_TRUE(buildUninstallerImage(headers, trailing, layout, image));
  ASSERT_EQ(image.size(), file.size() - setup.rawSize);
  EXPECT_EQ(image.substr(kHeadersSize, 0x400), file.substr(kHeadersSize, 0x400));
  EXPECT_EQ(get16(image, kLfanew + 6), 4);
  EXPECT_EQ(get32(image, kLfanew + 32), 0x00050000u - 0x600u);
  // The image size shrinks by the payload's raw size, 0x90000 - 0x600 = 0x8FA00, although the
  // later sections keep their virtual addresses.
  EXPECT_EQ(get32(image, kLfanew + 80), 0x00090000u - 0x600u);
  // Entries before the payload entry stay; the later ones move up with their raw offsets reduced.
  const char* names[] = {".text", ".data", ".rsrc", ".reloc"};
  for (int i = 0; i < 4; ++i) {
    const std::size_t e = kTable + 40 * static_cast<std::size_t>(i);
    EXPECT_EQ(std::string(image.c_str() + e), names[i]) << i;
    // Skips the removed entry: new entries 2 and 3 compare with old entries 3 and 4. For ".rsrc"
    // the raw offset goes from 0xE00 to 0x800, for ".reloc" from 0x1200 to 0xC00.
    const SectionEntry& original = layout.sections[static_cast<std::size_t>(i < 2 ? i : i + 1)];
    EXPECT_EQ(get32(image, e + 12), original.virtualAddress) << i;
    EXPECT_EQ(get32(image, e + 16), original.rawSize) << i;
    EXPECT_EQ(get32(image, e + 20), i < 2 ? original.rawOffset : original.rawOffset - setup.rawSize) << i;
  }
  // The moved sections' data lies at their new raw offsets, and the trailing bytes end the image.
  EXPECT_EQ(image.substr(get32(image, kTable + 40 * 2 + 20), 0x400), std::string(0x400, 'r'));
  EXPECT_EQ(image.substr(get32(image, kTable + 40 * 3 + 20), 0x200), std::string(0x200, 'l'));
  EXPECT_EQ(image.substr(image.size() - trailer.size()), trailer);
  // The search starts after the headers because the name ".rsrc" contains an 's'. The other fills
  // and the upper-case trailer have none, so a match would mean leftover payload bytes.
  EXPECT_EQ(image.find('s', kHeadersSize), std::string::npos);
}

}  // namespace
}  // namespace rp::conformance
