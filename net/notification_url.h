#pragma once
// The addresses of the notification requests: trimmed, with their placeholders replaced by
// percent-encoded values.
#include <cstdint>
#include <string>
#include <string_view>

namespace rp {

struct NotificationPlaceholders {
  std::string version;      // "%version%": the product version
  std::uint32_t osCode = 0; // "%OS%": the system code
  std::uint32_t osMajor = 0, osMinor = 0;  // "%OSMajor%", "%OSMinor%"
  std::string osName;       // "%OSName%": the system name, option 4
};

// Every byte up to 32, from 127 up, and each of / % ? & " # < > ( ) [ ] ; : @ = + \ | ~ ^ ' * !
// as "%XX" (upper-case hexadecimal); all other bytes as they are.
std::string percentEncode(std::string_view text);

// Trims white space at both ends and replaces the placeholders (ignoring case) by their
// percent-encoded values.
std::string expandNotificationUrl(std::string_view url, const NotificationPlaceholders& values);

}  // namespace rp
