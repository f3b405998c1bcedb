#pragma once
// Firewall exceptions of the install run: ports (TCP, UDP or both) and programs, added through the
// system firewall's objects. Each exception that was added and is not kept on uninstall has its
// configuration line copied to "[Firewall]".
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "records/firewall_lines.h"

namespace rp {

// Result codes of the firewall calls (printed as "code %d").
namespace firewall_result {
inline constexpr int kSuccess = 0;  // also: already present
inline constexpr int kNotConnected = 1;
inline constexpr int kNoManager = 2;
inline constexpr int kNoLocalPolicy = 3;
inline constexpr int kNoProfile = 4;
inline constexpr int kMissingArgument = 7;
inline constexpr int kNoApplications = 8;
inline constexpr int kNoApplicationObject = 10;
inline constexpr int kImagePathFailed = 11;
inline constexpr int kNameFailed = 12;
inline constexpr int kAddFailed = 13;  // also: the program file is missing
inline constexpr int kNoOpenPorts = 15;
inline constexpr int kNoPortObject = 18;
inline constexpr int kPortFailed = 19;
inline constexpr int kProtocolFailed = 20;
inline constexpr int kFailedInside = 27;
}  // namespace firewall_result

// The firewall as the install run uses it; tests put their own in its place.
struct FirewallAccess {
  std::function<int()> connect;
  std::function<int(long port, int protocol, const std::u16string& name)> openPort;
  std::function<int(const std::u16string& program, const std::u16string& name)> authorizeProgram;
  std::function<void(long port, int protocol)> closePort;
  std::function<void(const std::u16string& program)> removeProgram;
  std::function<void()> disconnect;
};
// The system firewall's objects (COM, the firewall manager's current profile).
FirewallAccess systemFirewall();

// Applies the configured firewall text (the install run's firewall step).
void addFirewallExceptions();
// Applies `text` with `firewall`; lines go to the run log, recorded lines to "[Firewall]".
void addFirewallExceptions(const std::string& text, FirewallAccess firewall);

// The uninstaller's step: removes the exceptions of the "[Firewall]" lines (each without its line
// end); relative programs are taken from `installFolder`. Failures are not reported.
void removeFirewallExceptions(const std::vector<std::string>& lines, const std::u16string& installFolder,
                              FirewallAccess firewall);

}  // namespace rp
