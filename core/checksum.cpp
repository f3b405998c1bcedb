#include "core/checksum.h"

namespace rp {

std::uint32_t payloadChecksum(const void* data, std::size_t size) {
  std::uint32_t sum = kChecksumSeed;
  if (!data || size == 0) return sum;
  const auto* p = static_cast<const unsigned char*>(data);
  std::size_t words = size / 4;
  for (std::size_t i = 0; i < words; ++i, p += 4)
    sum += std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
  for (std::size_t i = 0; i < size % 4; ++i) sum += std::uint32_t(std::int32_t(static_cast<signed char>(p[i])));
  return sum + std::uint32_t(size);
}

}  // namespace rp
