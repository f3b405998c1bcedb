#pragma once
// The payload checksum (core/checksum.h) fed in pieces, for regions read from a file.
#include <cstddef>
#include <cstdint>

#include "core/checksum.h"

namespace rp {

inline constexpr std::uint32_t kPayloadChecksumSeed = kChecksumSeed;

// Gives the same value as payloadChecksum() over the concatenation of the pieces.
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
