#include "core/checksum.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

namespace rp {
namespace {

TEST(PayloadChecksum, AddsWordsSignedTailBytesAndLength) {
  EXPECT_EQ(payloadChecksum(nullptr, 0), 0x79E2BC9Du);
  EXPECT_EQ(payloadChecksum(""), 0x79E2BC9Du);
  EXPECT_EQ(payloadChecksum("abc"), 0x79E2BC9Du + 0x61 + 0x62 + 0x63 + 3);
  // one whole little-endian word, then a trailing byte 0x80 that counts as -128
  const unsigned char data[] = {0x01, 0x02, 0x03, 0x04, 0x80};
  EXPECT_EQ(payloadChecksum(data, sizeof data), 0x79E2BC9Du + 0x04030201u - 128u + 5u);
  // wrap-around
  const unsigned char ones[] = {0xFF, 0xFF, 0xFF, 0xFF};
  EXPECT_EQ(payloadChecksum(ones, 4), 0x79E2BC9Du - 1u + 4u);
}

// The word sum runs several lanes at once; every length and start offset must still give the
// plain one-word-at-a-time result, wrap-around included.
TEST(PayloadChecksum, LongBuffersAtEveryAlignmentMatchTheWordByWordSum) {
  std::vector<unsigned char> bytes(1000);
  std::uint32_t x = 12345;
  for (auto& b : bytes) b = static_cast<unsigned char>((x = x * 1103515245u + 12345u) >> 24);
  for (std::size_t start = 0; start < 4; ++start) {
    for (std::size_t size : {0u, 3u, 4u, 31u, 32u, 33u, 64u, 129u, 995u}) {
      const unsigned char* p = bytes.data() + start;
      std::uint32_t expected = 0x79E2BC9Du;
      std::size_t i = 0;
      for (; i + 4 <= size; i += 4)
        expected += std::uint32_t(p[i]) | (std::uint32_t(p[i + 1]) << 8) | (std::uint32_t(p[i + 2]) << 16) |
                    (std::uint32_t(p[i + 3]) << 24);
      for (; i < size; ++i) expected += std::uint32_t(std::int32_t(static_cast<signed char>(p[i])));
      expected += static_cast<std::uint32_t>(size);
      EXPECT_EQ(payloadChecksum(p, size), expected) << "start " << start << " size " << size;
    }
  }
}

}  // namespace
}  // namespace rp
