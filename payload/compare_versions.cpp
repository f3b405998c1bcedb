/*
 * Splits each text into its runs of digits and a suffix letter, then compares the runs as numbers,
 * so "1.10" ranks above "1.9".
 */
#include "payload/compare_versions.h"

#include <cstdint>
#include <vector>

namespace rp {

namespace {
struct VersionParts {
  std::vector<std::uint64_t> numbers;
  int suffix = 0;
};

VersionParts splitVersion(std::string_view text) {
  VersionParts parts;
  bool inNumber = false;
  for (char ch : text) {
    unsigned char c = static_cast<unsigned char>(ch);
    if (c >= '0' && c <= '9') {
      if (!inNumber) parts.numbers.push_back(0);
      std::uint64_t& n = parts.numbers.back();
      // The bound keeps n * 10 + 9 within 64 bits; past it, further digits are dropped.
      if (n < (UINT64_MAX - 9) / 10) n = n * 10 + (c - '0');  // saturate absurd runs of digits
      inNumber = true;
      continue;
    }
    inNumber = false;
    if (c == '.') {
      // Makes ".5" equal to "0.5"; a later empty part adds nothing, so "1..2" equals "1.2".
      if (parts.numbers.empty()) parts.numbers.push_back(0);
    } else if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z')) {
      parts.suffix = c;
    }
  }
  return parts;
}
}  // namespace

int compareVersions(std::string_view a, std::string_view b) {
  VersionParts x = splitVersion(a), y = splitVersion(b);
  std::size_t n = x.numbers.size() < y.numbers.size() ? x.numbers.size() : y.numbers.size();
  for (std::size_t i = 0; i < n; ++i) {
    if (x.numbers[i] != y.numbers[i]) return x.numbers[i] < y.numbers[i] ? -1 : 1;
  }
  // "1.0" therefore ranks above "1".
  if (x.numbers.size() != y.numbers.size()) return x.numbers.size() < y.numbers.size() ? -1 : 1;
  // Case counts: 'a' (97) ranks above 'B' (66).
  return x.suffix - y.suffix;
}

}  // namespace rp
