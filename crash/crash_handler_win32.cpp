#include "crash/crash_handler_win32.h"

namespace rp {

// No filter yet: the crash module replaces this.
void installCrashHandler() {}

}  // namespace rp
