/*
 * Builds a 32-bit PE file in memory from a shape. The zeroed header area is filled at fixed
 * offsets first; the loop then writes each section's table entry and appends its data, and the
 * totals go in last. The shape is taken as given, without rounding, so headersSize must hold the
 * headers and the whole section table.
 */
#include "tests/support/pe_test_image.h"

#include <cstring>

namespace rp::test {

namespace {
void put16(std::vector<std::uint8_t>& b, std::size_t at, std::uint16_t v) {
  b[at] = static_cast<std::uint8_t>(v);
  b[at + 1] = static_cast<std::uint8_t>(v >> 8);
}
void put32(std::vector<std::uint8_t>& b, std::size_t at, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<std::uint8_t>(v >> (8 * i));
}
}  // namespace

std::vector<std::uint8_t> makeTestPeImage(const TestImageShape& shape) {
  const std::uint32_t peOffset = 0x80, optSize = 0xE0;
  const std::uint32_t opt = peOffset + 24;
  // This is 0x80 + 24 + 0xE0 = 0x178, so the default four entries of 40 bytes end at 0x218, inside
  // the 0x400 header bytes.
  const std::uint32_t table = opt + optSize;
  std::vector<std::uint8_t> b(shape.headersSize, 0);
  b[0] = 'M';
  b[1] = 'Z';
  put32(b, 60, peOffset);
  std::memcpy(b.data() + peOffset, "PE\0\0", 4);
  put16(b, peOffset + 4, 0x14C);
  put16(b, peOffset + 6, static_cast<std::uint16_t>(shape.sections));
  put16(b, peOffset + 20, optSize);
  put16(b, peOffset + 22, 0x102);
  put16(b, opt, 0x10B);
  put32(b, opt + 16, shape.sectionAlignment);  // entry point
  put32(b, opt + 28, 0x400000);
  put32(b, opt + 32, shape.sectionAlignment);
  put32(b, opt + 36, shape.fileAlignment);
  put16(b, opt + 40, 4);
  put16(b, opt + 48, 4);
  put32(b, opt + 60, shape.headersSize);
  put16(b, opt + 68, 2);
  put32(b, opt + 72, 0x100000);
  put32(b, opt + 76, 0x1000);
  put32(b, opt + 80, 0x100000);
  put32(b, opt + 84, 0x1000);
  put32(b, opt + 92, 16);
  std::uint32_t va = shape.sectionAlignment;
  for (int i = 0; i < shape.sections; ++i) {
    const std::uint32_t at = table + 40u * static_cast<std::uint32_t>(i);
    const char name[8] = {'.', 's', 'e', 'c', static_cast<char>('0' + i % 10), 0, 0, 0};
    std::memcpy(b.data() + at, name, 8);
    put32(b, at + 8, shape.sectionRawSize - 3);
    put32(b, at + 12, va);
    put32(b, at + 16, shape.sectionRawSize);
    // The data is appended next, so the current size is its file offset: by default 0x400, then
    // 0x600.
    put32(b, at + 20, static_cast<std::uint32_t>(b.size()));
    put32(b, at + 36, 0x40000040);
    for (std::uint32_t k = 0; k < shape.sectionRawSize; ++k) b.push_back(static_cast<std::uint8_t>(i * 31 + k));
    // Rounds up to whole alignment units: 0x200 bytes take 0x1000, so the four default sections,
    // starting at 0x1000, end at 0x5000, which becomes the image size.
    va += (shape.sectionRawSize + shape.sectionAlignment - 1) / shape.sectionAlignment * shape.sectionAlignment;
  }
  put32(b, opt + 56, va);  // SizeOfImage
  put32(b, opt + 8, shape.sectionRawSize * static_cast<std::uint32_t>(shape.sections));
  for (std::uint32_t k = 0; k < shape.trailingBytes; ++k) b.push_back(0xEE);
  return b;
}

}  // namespace rp::test
