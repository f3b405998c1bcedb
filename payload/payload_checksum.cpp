/*
 * Sums little-endian 32-bit words over data that arrives in pieces. Up to three leftover bytes
 * wait between add() calls, so the piece boundaries do not change the result, and value() can be
 * read at any point without disturbing the state.
 */
#include "payload/payload_checksum.h"

#include <cstring>

namespace rp {

namespace {
std::uint32_t wordAt(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
}  // namespace

void PayloadChecksumAccumulator::add(const void* data, std::size_t size) {
  if (size == 0 || data == nullptr) return;
  const auto* p = static_cast<const unsigned char*>(data);
  length_ += size;
  // With 1 byte pending, the next 3 bytes complete its word first.
  while (pendingCount_ > 0 && pendingCount_ < 4 && size > 0) {
    pending_[pendingCount_++] = *p++;
    --size;
    if (pendingCount_ == 4) {
      sum_ += wordAt(pending_);
      pendingCount_ = 0;
    }
  }
  const std::size_t words = size / 4;
  sum_ += sumLittleEndianWords(p, words);
  p += words * 4;
  size -= words * 4;
  for (; size > 0; --size) pending_[pendingCount_++] = *p++;
}

std::uint32_t PayloadChecksumAccumulator::value() const {
  std::uint32_t sum = sum_;
  // Leftover bytes count as signed: 0xFF subtracts 1.
  for (int i = 0; i < pendingCount_; ++i) sum += static_cast<std::uint32_t>(static_cast<std::int32_t>(static_cast<signed char>(pending_[i])));
  return sum + static_cast<std::uint32_t>(length_);
}

}  // namespace rp
