#pragma once
// The payload checksum over byte ranges and in pieces.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rp {

inline constexpr std::uint32_t kPayloadChecksumSeed = 0x79E2BC9Du;

// Seed, plus every whole little-endian 32-bit word, plus the 1..3 trailing bytes as signed bytes,
// plus the length in bytes (32-bit wrap-around).
std::uint32_t payloadChecksum(const void* data, std::size_t size);
inline std::uint32_t payloadChecksum(std::string_view bytes) { return payloadChecksum(bytes.data(), bytes.size()); }

// The same checksum over a range fed in pieces (for regions read from a file).
class PayloadChecksumAccumulator {
 public:
  void add(const void* data, std::size_t size);
  std::uint32_t value() const;

 private:
  std::uint32_t sum_ = kPayloadChecksumSeed;
  std::uint64_t length_ = 0;
  unsigned char pending_[4] = {};
  int pendingCount_ = 0;
};

}  // namespace rp
