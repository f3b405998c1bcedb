/*
 * Turns a configured address into the one to request: it trims white space, then walks the text
 * once from left to right and copies it to a new string, putting a percent-encoded value where a
 * placeholder stands. Values go straight to the output and the scan continues behind the name, so
 * text inside a value is not expanded again.
 */
#include "net/notification_url.h"

#include <array>
#include <utility>

#include "net/percent_encoding.h"

namespace rp {
namespace {

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

// `lowerName` must already be lower case, as only the text is folded. `at` must not exceed the
// text size, or the subtraction would wrap.
bool matchesNoCase(std::string_view text, std::size_t at, std::string_view lowerName) {
  if (text.size() - at < lowerName.size()) return false;
  for (std::size_t i = 0; i < lowerName.size(); ++i)
    if (lowerAscii(text[at + i]) != lowerName[i]) return false;
  return true;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\v' || c == '\f'; }

}  // namespace

std::string percentEncode(std::string_view text) {
  static constexpr std::string_view kReserved = "/%?&\"#<>()[];:@=+\\|~^'*!";
  // A space becomes "%20" and a percent sign "%25".
  return percentEncodeWhere(text, [](unsigned char c) {
    return c <= 32 || c >= 127 || kReserved.find(char(c)) != std::string_view::npos;
  });
}

std::string expandNotificationUrl(std::string_view url, const NotificationPlaceholders& values) {
  while (!url.empty() && isSpace(url.front())) url.remove_prefix(1);
  while (!url.empty() && isSpace(url.back())) url.remove_suffix(1);
  // Longest names first, so "%OS%" never takes the start of "%OSMajor%" (they differ anyway at
  // the fourth character; the order keeps that obvious).
  const std::array<std::pair<std::string_view, std::string>, 5> table = {{
      {"%version%", percentEncode(values.version)},
      {"%osmajor%", percentEncode(std::to_string(values.osMajor))},
      {"%osminor%", percentEncode(std::to_string(values.osMinor))},
      {"%osname%", percentEncode(values.osName)},
      {"%os%", percentEncode(std::to_string(values.osCode))},
  }};
  std::string out;
  out.reserve(url.size());
  std::size_t i = 0;
  while (i < url.size()) {
    bool replaced = false;
    if (url[i] == '%') {
      for (const auto& [name, value] : table) {
        if (matchesNoCase(url, i, name)) {
          out += value;
          i += name.size();
          replaced = true;
          break;
        }
      }
    }
    // A '%' that starts no known name is copied too, so an existing "%20" in the address survives.
    if (!replaced) out += url[i++];
  }
  return out;
}

}  // namespace rp
