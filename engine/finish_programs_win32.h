#pragma once
// The finish programs: what the finish page offers to start or open after the installation.
//
// Planned module: until it lands, launchFinishProgram starts nothing.
#include <string>

namespace rp {

// Starts a finish program or opens a finish file.
void launchFinishProgram(const std::u16string& command);

}  // namespace rp
