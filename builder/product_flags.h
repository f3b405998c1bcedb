#pragma once
// Names for the option bits of ProductFlags (flags, flags-high) and ProductFlags2, as the project
// file's "options" object spells them. Bits that the builder sets from its coding options
// (compression, stub checksum, encipherment, uninstaller image) have no name here.
#include <cstdint>
#include <vector>

namespace rp::builder {

enum class FlagWord { Flags, FlagsHigh, Flags2 };

struct NamedFlag {
  const char* name;
  FlagWord word;
  std::uint32_t bit;
};

const std::vector<NamedFlag>& namedFlags();

// Bits owned by the coding options.
inline constexpr std::uint32_t kFlagCompressed = 0x20;           // flags
inline constexpr std::uint32_t kFlagHighStubChecksum = 0x1;      // flags-high
inline constexpr std::uint32_t kFlag2UninstallerImage = 0x20;    // ProductFlags2
inline constexpr std::uint32_t kFlag2Enciphered = 0x1000;        // ProductFlags2

}  // namespace rp::builder
