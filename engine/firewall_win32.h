#pragma once
// Firewall exceptions of the configuration.
//
// Planned module: until it lands, addFirewallExceptions adds nothing.

namespace rp {

// Adds the configured firewall exceptions.
void addFirewallExceptions();

}  // namespace rp
