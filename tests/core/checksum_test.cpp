#include "core/checksum.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace rp
