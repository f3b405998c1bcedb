#pragma once
// Small synthetic PE images for the builder's tests: valid headers, a section table and section
// data filled with a recognisable pattern, without a compiler in the loop.
#include <cstdint>
#include <vector>

namespace rp::test {

struct TestImageShape {
  int sections = 4;                 // number of sections
  std::uint32_t headersSize = 0x400;  // SizeOfHeaders (file-aligned)
  std::uint32_t fileAlignment = 0x200;
  std::uint32_t sectionAlignment = 0x1000;
  std::uint32_t sectionRawSize = 0x200;
  std::uint32_t trailingBytes = 0;  // bytes behind the last section (like a symbol table)
};

std::vector<std::uint8_t> makeTestPeImage(const TestImageShape& shape = {});

}  // namespace rp::test
