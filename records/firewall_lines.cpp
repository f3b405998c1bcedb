/*
 * Parses firewall exceptions in two stages. firewallLines cuts the text into lines and fields
 * without judging them, keeping each line's exact bytes beside its fields, and firewallException
 * then gives the four fields of one line their meaning. Numbers are read by hand with early stops,
 * so bad input leads to an out-of-range or empty result and not to an error.
 */
#include "records/firewall_lines.h"

namespace rp {
namespace {

std::string_view trimBlanks(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t')) text.remove_suffix(1);
  return text;
}

bool allDigits(std::string_view text) {
  // An empty first field is therefore no port, and the caller treats it as an empty program path.
  if (text.empty()) return false;
  for (char c : text)
    if (c < '0' || c > '9') return false;
  return true;
}

std::vector<std::string> splitSemicolons(std::string_view line) {
  std::vector<std::string> fields;
  size_t start = 0;
  for (;;) {
    size_t end = line.find(';', start);
    // Each semicolon opens a further field, even an empty one: "8080;Demo server;3;" holds three
    // semicolons and gives the four fields that a well-formed line needs.
    fields.emplace_back(line.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    if (end == std::string_view::npos) break;
    start = end + 1;
  }
  return fields;
}

}  // namespace

std::vector<FirewallLine> firewallLines(std::string_view text) {
  std::vector<FirewallLine> lines;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find_first_of("\r\n", start);
    size_t next = text.size();
    std::string_view content = text.substr(start);
    if (end != std::string_view::npos) {
      content = text.substr(start, end - start);
      next = end + 1;
      // A CR LF pair is passed as one line end, so that both characters stay in the line's text.
      if (text[end] == '\r' && next < text.size() && text[next] == '\n') ++next;
    }
    if (!content.empty()) {
      FirewallLine line;
      // Taken from the text up to the next line's start, so it can be written out again unchanged,
      // line end included.
      line.text.assign(text.substr(start, next - start));
      line.fields = splitSemicolons(content);
      lines.push_back(std::move(line));
    }
    start = next;
  }
  return lines;
}

FirewallException firewallException(const FirewallLine& line) {
  FirewallException exception;
  // A line with another number of fields gives the default values: no port, no program, no
  // protocols.
  if (!line.wellFormed()) return exception;
  const std::string_view first = trimBlanks(line.fields[0]);
  exception.isPort = allDigits(first);
  if (exception.isPort) {
    // Digits only, so a long text cannot overflow: anything past five digits is out of range.
    long port = 0;
    for (char c : first) {
      port = port * 10 + (c - '0');
      // Stops at the first value above the limit: 70000 grows through 7, 70, 700 and 7000 to 70000
      // and is stored with portInRange false.
      if (port > 65535) break;
    }
    exception.port = port;
    exception.portInRange = port >= 1 && port <= 65535;
  } else {
    exception.program.assign(first);
  }
  exception.name = line.fields[1];
  const std::string_view bits = trimBlanks(line.fields[2]);
  uint32_t protocols = 0;
  for (char c : bits) {
    // Reading ends at the first character that is no digit, so "3x" counts as 3 and an empty field
    // as 0.
    if (c < '0' || c > '9') break;
    protocols = protocols * 10 + uint32_t(c - '0');
    if (protocols > 255) break;
  }
  // Bits other than TCP and UDP are dropped: 7 becomes 3.
  exception.protocols = protocols & (kFirewallTcp | kFirewallUdp);
  exception.keep = line.fields[3].find('1') != std::string::npos;
  return exception;
}

}  // namespace rp
