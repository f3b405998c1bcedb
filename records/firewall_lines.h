#pragma once
// Firewall exception lines: the configuration's text (one exception per line) and the
// "[Firewall]" section of "Uninstall.DAT", which holds the lines of the exceptions to remove.
//
//   8080;Demo server;3;      a port (decimal digits), name, protocol bits (1 TCP, 2 UDP), options
//   bin\demo.exe;;0;1        a program (relative to the install folder); options "1": keep it
//
// Portable; the firewall calls are the install engine's and the uninstaller's.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

struct FirewallLine {
  std::string text;        // the line as configured, with its own line end (none for a last line)
  std::vector<std::string> fields;  // split at ";"
  bool wellFormed() const { return fields.size() == 4; }
};

// The lines of a firewall text: a line ends at CR, LF or a CR LF pair; a last line without a line
// break counts; empty lines give no entry.
std::vector<FirewallLine> firewallLines(std::string_view text);

inline constexpr uint32_t kFirewallTcp = 0x1;
inline constexpr uint32_t kFirewallUdp = 0x2;
inline constexpr int kFirewallProtocolTcp = 6;
inline constexpr int kFirewallProtocolUdp = 17;

struct FirewallException {
  bool isPort = false;
  long port = 0;             // 1..65535 when isPort
  bool portInRange = false;  // a digit field that names no port (0 or above 65535) is not opened
  std::string program;       // the first field when it is no port (narrow path form)
  std::string name;          // UTF-8; empty: the product's display name
  uint32_t protocols = 0;    // kFirewallTcp | kFirewallUdp
  bool keep = false;         // the options hold "1": stays on uninstall, not recorded
};

// The meaning of a well-formed line's four fields.
FirewallException firewallException(const FirewallLine& line);

}  // namespace rp
