// The uninstall request of the entry, handed to the uninstaller with the command line's run mode
// and its run-after command.
#include "config/command_line.h"
#include "startup/dispatch.h"
#include "config/run_mode.h"
#include "uninstall/uninstall_run_win32.h"

namespace rp {

void runUninstallRequest(const std::u16string& productName) {
  UninstallOptions options;
  options.automatic = automaticMode();
  options.silent = silentMode();
  options.restartProgram = commandLine().runAfterInstall;
  runUninstaller(productName, options);
}

}  // namespace rp
