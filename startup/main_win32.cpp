// Process entry of ramparton-setup.exe: process set-up, command line, and the hand-over to the
// uninstaller or the installer path.
#include <windows.h>

#include "core/fatal.h"
#include "core/handle_win32.h"
#include "core/lazy_imports_win32.h"
#include "core/ole_win32.h"
#include "core/text.h"
#include "config/command_line.h"
#include "startup/dispatch.h"
#include "startup/entry_win32.h"
#include "core/exit.h"
#include "startup/fatal_message_win32.h"
#include "ui/common_controls_win32.h"
#include "config/run_mode.h"

namespace rp {
namespace {

// Failure is ignored: without the privilege the run simply goes on.
void enableTakeOwnershipPrivilege() {
  HANDLE opened = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &opened)) return;
  // Owns the handle from here on, so it is closed on return.
  const UniqueHandle token(opened);
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  // The lookup fills in the Luid that the adjustment needs; when it fails, the adjustment is
  // skipped.
  if (LookupPrivilegeValueW(nullptr, L"SeTakeOwnershipPrivilege", &privileges.Privileges[0].Luid))
    AdjustTokenPrivileges(token.get(), FALSE, &privileges, 0, nullptr, nullptr);
}

// Switches modes on but never off: a missing option leaves the mode as it was.
void applyCommandLine(const CommandLineSettings& settings) {
  setCommandLine(settings);
  if (settings.automatic) setAutomaticMode(true);
  if (settings.silent) setSilentMode(true);
  if (settings.startMinimised) setStartMinimised(true);
}

[[noreturn]] void dispatch(const CommandLineSettings& settings) {
  if (settings.uninstallRequested) {
    runUninstallRequest(settings.uninstallProductName);
    // Reached when the uninstall request returns; it keeps control from falling through into the
    // installer path.
    exitInstaller(0);
  }
  runInstaller();
}

}  // namespace
}  // namespace rp

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, LPWSTR, int) {
  using namespace rp;
  // Every run asks the shell for folders soon after the start: its libraries (and the window
  // library they bring) load beside the start-up work.
  loadLibraryInBackground(L"shell32.dll");
  productLabel();
  installCrashHandler();
  enableTakeOwnershipPrivilege();
  setFatalCallbacks(fatalMessage, nullptr);
  setInstanceHandle(instance);

  CommandLineResult parsed = parseCommandLine(fromWide(GetCommandLineW()));
  applyCommandLine(parsed.settings);
  // A silent installation initialises OLE before its first use (core/ole_win32.h) and shows no
  // window; every other run has windows anyway and starts with OLE and the common controls.
  if (!parsed.ok || !silentMode() || parsed.settings.uninstallRequested) {
    ensureOle();
    ui::loadCommonControls();
  }
  if (!parsed.ok) usageError(parsed.error);
  dispatch(parsed.settings);
}
