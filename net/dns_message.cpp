#include "net/dns_message.h"

namespace rp::dns {
namespace {

constexpr std::uint16_t kTypeA = 1;
constexpr std::uint16_t kClassIn = 1;
constexpr int kMaxNameLength = 255;
constexpr int kMaxPointerJumps = 64;

// Reads a 16-bit field, high byte first as DNS sends it. There is no bounds check here: callers
// make sure that at + 1 lies inside the message. The casts stop bytes from 0x80 up being
// sign-extended where char is signed.
std::uint16_t u16(std::string_view m, std::size_t at) {
  return std::uint16_t((std::uint8_t(m[at]) << 8) | std::uint8_t(m[at + 1]));
}

char lowerAscii(char c) { return c >= 'A' && c <= 'Z' ? char(c - 'A' + 'a') : c; }

bool sameNameNoCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

// Reads a possibly compressed name at `at`; `next` is the position after the name where it
// started. False on a label that runs past the end, a reserved label type, a pointer that does not
// point backwards (which is what makes loops impossible), or a name longer than 255.
bool readName(std::string_view m, std::size_t at, std::string& name, std::size_t& next) {
  name.clear();
  bool jumped = false;
  int jumps = 0;
  std::size_t length = 0;
  for (;;) {
    if (at >= m.size()) return false;
    std::uint8_t len = std::uint8_t(m[at]);
    if ((len & 0xC0) == 0xC0) {
      if (at + 1 >= m.size()) return false;
      std::size_t target = ((len & 0x3F) << 8) | std::uint8_t(m[at + 1]);
      // A backward pointer can still be met again through the labels after its target, as when one
      // at 14 points to a one-letter label at 12. The jump count ends such a walk at the 65th
      // jump, unless the length limit ends it sooner.
      if (target >= at || ++jumps > kMaxPointerJumps) return false;
      // Only the first pointer sets next, because the enclosing record goes on right after those
      // two bytes, wherever the rest of the name is stored.
      if (!jumped) next = at + 2;
      jumped = true;
      at = target;
      continue;
    }
    if (len & 0xC0) return false;
    if (len == 0) {
      if (!jumped) next = at + 1;
      return true;
    }
    if (at + 1 + len > m.size()) return false;
    // Counts each label with its length byte, but not the closing zero.
    length += len + 1;
    if (length > kMaxNameLength) return false;
    if (!name.empty()) name += '.';
    name.append(m.substr(at + 1, len));
    at += 1 + len;
  }
}

}  // namespace

// Codes 5, 6 and 7 share one text, so the number is needed to tell them apart.
const char* resultText(int code) {
  switch (code) {
    case 0: return "Success";
    case 1: return "Unable to create socket";
    case 2: return "Unable to connect to server";
    case 3: return "Unable to send request";
    case 4: return "No information available for the domain";
    case 5: case 6: case 7: return "Unable to fetch response";
    case 8: return "Invalid domain requested";
    case 9: return "The DNS server returned an invalid Request ID";
    case 10: return "The DNS server returned an invalid Response Code";
    case 11: return "The DNS server returned an invalid Question Count";
    case 12: return "The DNS server returned a different domain";
    case 13: return "The DNS server returned an invalid response";
    case 14: return "Format error in request";
    case 15: return "The DNS server was unable to process the request due to an internal error";
    case 16: return "Domain does not exist";
    case 17: return "Function not implemented";
    case 18: return "The DNS server has refused to provide information";
    case 19: return "The DNS server did not respond with an adequate number of bytes";
    case 20: return "No DNS server is set";
    case 21: return "Timeout waiting for DNS server to respond";
    case 22: return "The DNS server returned an invalid Answer Count";
    case 23: return "DNS query aborted by the user";
    case 24: return "A TXT record is not in legal format";
    case 25: return "A name that should not exist, does exist";
    case 26: return "An RRset that should not exist, does exist";
    case 27: return "An RRset that should exist does not";
    case 28: return "The server is not authoritative for the zone";
    case 29: return "A name used in the Prerequisite or Update Section is not within the zone denoted by the Zone Section";
    case 30: return "The DNS server refused a TCP connection";
    case 31: return "An unknown error occurred";
    case 32: return "The connection was reset by the remote host";
    case 33: return "There is no Internet connection";
    default: return "Unknown";
  }
}

int buildQuery(std::uint16_t id, std::string_view name, std::string& message) {
  message.clear();
  if (name.size() < 4 || name.size() > 255) return kInvalidDomain;
  std::string labels;
  std::size_t start = 0;
  for (;;) {
    std::size_t dot = name.find('.', start);
    std::string_view label = name.substr(start, dot == std::string_view::npos ? std::string_view::npos : dot - start);
    // An empty label comes from a leading, doubled or trailing dot, so the name must be given
    // without a final dot. The limit of 63 keeps the top two bits of the length byte clear; set,
    // they would mark a pointer.
    if (label.empty() || label.size() > 63) return kInvalidDomain;
    // "a.bc" becomes 1, a, 2, b, c.
    labels += char(label.size());
    labels.append(label);
    if (dot == std::string_view::npos) break;
    start = dot + 1;
  }
  // The id high byte first, the recursion-desired flag, one question and no other records.
  const char header[12] = {char(id >> 8), char(id & 0xFF), 0x01, 0x00, 0, 1, 0, 0, 0, 0, 0, 0};
  message.assign(header, 12);
  message += labels;
  message += '\0';
  // The zero before this one ended the name; this is the high byte of the type.
  message += '\0';
  message += char(kTypeA);
  message += '\0';
  message += char(kClassIn);
  return kSuccess;
}

bool isAnswerTo(std::string_view message, std::uint16_t id) {
  // The top bit of byte 2 marks a response, so an echoed query is not taken for an answer.
  return message.size() >= 12 && (std::uint8_t(message[2]) & 0x80) && u16(message, 0) == id;
}

Answer readAnswer(std::string_view m, std::string_view name) {
  Answer a;
  if (m.size() < 12) {
    a.result = kShortResponse;
    return a;
  }
  // A cut answer is fetched again over TCP before anything in it counts, its response code too.
  if (std::uint8_t(m[2]) & 0x02) {
    a.truncated = true;
    return a;
  }
  switch (std::uint8_t(m[3]) & 0x0F) {
    case 0: break;
    case 1: a.result = kFormatError; return a;
    case 2: a.result = kServerFailure; return a;
    case 3: a.result = kNameError; return a;
    case 4: a.result = kNotImplemented; return a;
    case 5: a.result = kRefused; return a;
    case 6: a.result = kNameExists; return a;
    case 7: a.result = kRrsetExists; return a;
    case 8: a.result = kRrsetMissing; return a;
    case 9: a.result = kNotAuthoritative; return a;
    case 10: a.result = kNotInZone; return a;
    default: a.result = kInvalidResponseCode; return a;
  }
  if (u16(m, 4) != 1) {
    a.result = kInvalidQuestionCount;
    return a;
  }
  std::string owner;
  std::size_t at = 12;
  if (!readName(m, at, owner, at) || at + 4 > m.size()) {
    a.result = kInvalidResponse;
    return a;
  }
  if (!sameNameNoCase(owner, name)) {
    a.result = kDifferentDomain;
    return a;
  }
  at += 4;
  const unsigned answers = u16(m, 6);
  for (unsigned i = 0; i < answers; ++i) {
    if (!readName(m, at, owner, at)) {
      a.result = at >= m.size() ? kInvalidAnswerCount : kInvalidResponse;
      return a;
    }
    if (at + 10 > m.size()) {
      a.result = kInvalidAnswerCount;
      return a;
    }
    const std::uint16_t type = u16(m, at), klass = u16(m, at + 2), length = u16(m, at + 8);
    at += 10;
    if (at + length > m.size()) {
      a.result = kInvalidAnswerCount;
      return a;
    }
    if (type == kTypeA && klass == kClassIn && length == 4) {
      std::uint32_t address = std::uint32_t(std::uint8_t(m[at])) | std::uint32_t(std::uint8_t(m[at + 1])) << 8 |
                              std::uint32_t(std::uint8_t(m[at + 2])) << 16 | std::uint32_t(std::uint8_t(m[at + 3])) << 24;
      a.addresses.push_back(address);
      if (a.address == 0) a.address = address;
    }
    at += length;
  }
  if (a.address == 0) a.result = kNoInformation;
  return a;
}

std::string dottedAddress(std::uint32_t address) {
  return std::to_string(address & 0xFF) + "." + std::to_string((address >> 8) & 0xFF) + "." +
         std::to_string((address >> 16) & 0xFF) + "." + std::to_string(address >> 24);
}

bool parseDottedAddress(std::string_view text, std::uint32_t& address) {
  std::uint32_t result = 0;
  int part = 0;
  std::size_t i = 0;
  for (; part < 4; ++part) {
    if (part > 0) {
      if (i >= text.size() || text[i] != '.') return false;
      ++i;
    }
    unsigned value = 0, digits = 0;
    // Up to four digits are taken so that a fourth is seen and refused below; the value stays
    // within 9999 and cannot overflow.
    while (i < text.size() && text[i] >= '0' && text[i] <= '9' && digits < 4) {
      value = value * 10 + unsigned(text[i++] - '0');
      ++digits;
    }
    if (digits == 0 || digits > 3 || value > 255) return false;
    result |= std::uint32_t(value) << (8 * part);
  }
  if (i != text.size()) return false;
  // Set only once the whole text has passed, so a failed call leaves the caller's value alone.
  address = result;
  return true;
}

std::vector<std::uint32_t> parseServerList(std::string_view text) {
  std::vector<std::uint32_t> servers;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = text.find_first_of(" ,;\r\n", start);
    std::string_view item = text.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start);
    std::uint32_t address = 0;
    // Empty items from adjacent separators, malformed items and the zero address are dropped
    // without failing the list; order and duplicates stay.
    if (!item.empty() && parseDottedAddress(item, address) && address != 0) servers.push_back(address);
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return servers;
}

std::vector<std::uint32_t> dhcpNameServers(std::string_view options) {
  std::vector<std::uint32_t> servers;
  std::size_t at = 0;
  while (at < options.size()) {
    std::uint8_t code = std::uint8_t(options[at]);
    // Code 0 is padding: a single byte with no length after it.
    if (code == 0) { ++at; continue; }
    if (code == 255 || at + 1 >= options.size()) break;
    std::uint8_t length = std::uint8_t(options[at + 1]);
    // An option that runs past the end stops the walk, but servers found before it are kept.
    if (at + 2 + length > options.size()) break;
    if (code == 6)
      for (std::size_t i = 0; i + 4 <= length; i += 4) {
        std::size_t p = at + 2 + i;
        servers.push_back(std::uint32_t(std::uint8_t(options[p])) | std::uint32_t(std::uint8_t(options[p + 1])) << 8 |
                          std::uint32_t(std::uint8_t(options[p + 2])) << 16 |
                          std::uint32_t(std::uint8_t(options[p + 3])) << 24);
      }
    at += 2 + length;
  }
  return servers;
}

}  // namespace rp::dns
