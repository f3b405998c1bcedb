#pragma once
// DNS answers written for the resolver tests.
#include <cstdint>
#include <string>
#include <vector>

namespace rp::dns::test {

inline std::string u16be(unsigned v) { return std::string{char(v >> 8), char(v & 0xFF)}; }

inline std::string labels(const std::string& name) {
  std::string out;
  std::size_t start = 0;
  while (start <= name.size()) {
    std::size_t dot = name.find('.', start);
    std::string label = name.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
    out += char(label.size());
    out += label;
    if (dot == std::string::npos) break;
    start = dot + 1;
  }
  return out + '\0';
}

struct Record {
  std::string owner;  // already encoded (labels() or a pointer)
  unsigned type;
  std::string data;
};

// An answer to `id` for `name`: flags byte 3 carries the response code; `flags2` the TC bit (0x02).
inline std::string answer(unsigned id, const std::string& name, const std::vector<Record>& records, unsigned rcode = 0,
                          bool truncated = false, unsigned questions = 1) {
  std::string m = u16be(id);
  m += char(0x81 | (truncated ? 0x02 : 0));
  m += char(0x80 | rcode);
  m += u16be(questions) + u16be(unsigned(records.size())) + u16be(0) + u16be(0);
  if (questions) m += labels(name) + u16be(1) + u16be(1);
  for (const Record& r : records) m += r.owner + u16be(r.type) + u16be(1) + std::string("\0\0\x0e\x10", 4) + u16be(unsigned(r.data.size())) + r.data;
  return m;
}

inline std::string pointerToQuestion() { return std::string("\xC0\x0C", 2); }
inline std::string a(unsigned b0, unsigned b1, unsigned b2, unsigned b3) {
  return std::string{char(b0), char(b1), char(b2), char(b3)};
}

}  // namespace rp::dns::test
