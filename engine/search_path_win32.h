#pragma once
// The search path: the configured folders added to the PATH variable.
//
// Planned module: until it lands, addToPath changes nothing.

namespace rp {

// Adds the configured folders to the PATH variable.
void addToPath();

}  // namespace rp
