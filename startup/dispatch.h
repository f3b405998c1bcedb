#pragma once
// The hand-over points of the entry, defined by the modules that own them:
//   runInstaller(options)        the installer path (startup/installer_payload_win32.h, payload module)
//   runUninstallRequest(name)    the uninstall request (uninstaller module)
//   installCrashHandler()        the crash handler (crash module)
// Until a module defines its function, the stand-ins in startup/stand_in_*_win32.cpp are used:
// they sit in a library that the program links after its Windows library, so the linker takes
// them only when no module defines the function.
#include <string>

#include "startup/installer_payload_win32.h"

namespace rp {

// The text an executable without payload and without uninstall parameters shows (fatal narrow
// message, exit code 1).
inline constexpr const char* kNoInstallationDataText =
    "This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    "No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

// The uninstall request for a product (name not empty): the uninstall run and, after a successful
// run, the uninstall notification and the self-removal. The entry then ends with exitInstaller(0).
// The run mode and the other command-line values are in startup/run_mode.h and
// startup/command_line.h. Stand-in: a fatal message that this build has no uninstaller.
void runUninstallRequest(const std::u16string& productName);

// Installs the crash handler as the process's unhandled-exception filter. Stand-in: nothing.
void installCrashHandler();

}  // namespace rp
