#pragma once
// The payload checksum: a 32-bit additive checksum that checks every part of a payload and hashes
// String keys of a List.
//   start at 0x79E2BC9D (an empty buffer yields that value); add each whole 32-bit little-endian
//   word with wrap-around; add the one to three trailing bytes, each as a signed byte; add the
//   length in bytes.
#include <cstddef>
#include <cstdint>
#include <string_view>

namespace rp {

inline constexpr std::uint32_t kChecksumSeed = 0x79E2BC9D;

std::uint32_t payloadChecksum(const void* data, std::size_t size);
// The wrap-around sum of `words` 32-bit little-endian words (the checksum's inner loop).
std::uint32_t sumLittleEndianWords(const void* data, std::size_t words);
inline std::uint32_t payloadChecksum(std::string_view bytes) { return payloadChecksum(bytes.data(), bytes.size()); }

}  // namespace rp
