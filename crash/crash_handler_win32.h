#pragma once
// The crash handler: the process's unhandled-exception filter and the crash report.
//
// Planned module: until it lands, installCrashHandler() installs no filter (a crash ends the
// process as the system handles it).

namespace rp {

// Installs the crash handler as the process's unhandled-exception filter; called first by the
// entry.
void installCrashHandler();

}  // namespace rp
