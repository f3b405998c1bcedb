#pragma once
// Shared pieces of the fuzz programs: the fixed cipher key of the enciphered seeds and an
// exact-size copy of the input, so that a read one byte past the end is an overflow.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>

namespace rp::fuzz {

inline constexpr std::array<std::uint8_t, 8> kSeedKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

struct ExactCopy {
  ExactCopy(const std::uint8_t* data, std::size_t size) : bytes(new std::uint8_t[size ? size : 1]), size(size) {
    if (size) std::memcpy(bytes.get(), data, size);
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

}  // namespace rp::fuzz
