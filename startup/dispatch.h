#pragma once
// The hand-over points of the entry:
//   runInstaller(options)        the installer path (startup/installer_path_win32.h)
//   runUninstallRequest(name)    the uninstall request (startup/uninstall_request_win32.cpp)
//   installCrashHandler()        the crash handler (crash/crash_handler_win32.h)
#include <string>

#include "crash/crash_handler_win32.h"
#include "startup/installer_path_win32.h"

namespace rp {

// The text an executable without payload and without uninstall parameters shows (fatal narrow
// message, exit code 1).
inline constexpr const char* kNoInstallationDataText =
    "This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    "No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

// The uninstall request for a product (name not empty): the uninstall run and, after a successful
// run, the uninstall notification and the self-removal. The entry then ends with exitInstaller(0).
// The run mode and the other command-line values are in config/run_mode.h and
// config/command_line.h.
void runUninstallRequest(const std::u16string& productName);


}  // namespace rp
