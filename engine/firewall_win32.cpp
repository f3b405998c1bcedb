#include "engine/firewall_win32.h"

namespace rp {

// No-op until the module lands.
void addFirewallExceptions() {}

}  // namespace rp
