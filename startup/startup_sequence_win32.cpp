// The installer start-up sequence. Placeholder until the sequence's steps land: the payload path
// ends here after the configuration record has been read.
#include <windows.h>

#include "startup/installer_payload_win32.h"

namespace rp {

[[noreturn]] void runStartupSequence() { ExitProcess(0); }

}  // namespace rp
