#pragma once
// Percent-encoding: each byte that a rule picks becomes "%XX" (upper-case hexadecimal).
#include <string>
#include <string_view>

namespace rp {

template <typename Rule>
std::string percentEncodeWhere(std::string_view text, Rule encodes) {
  static constexpr char kHex[] = "0123456789ABCDEF";
  std::string out;
  out.reserve(text.size());
  for (unsigned char c : text) {
    if (encodes(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += char(c);
    }
  }
  return out;
}

}  // namespace rp
