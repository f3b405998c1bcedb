// Stand-in for the crash handler while no module defines it: no filter is installed.
#include "startup/dispatch.h"

namespace rp {
void installCrashHandler() {}
}  // namespace rp
