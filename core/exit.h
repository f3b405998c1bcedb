#pragma once
// The orderly exit of the installer and uninstaller (Windows: core/exit_win32.cpp). Portable code
// may include this header; only the Windows build defines the functions.

namespace rp {

// The steps of the orderly exit, in the order they run. Each module that owns one registers its
// hook (one per step; a later registration replaces an earlier one, nullptr removes it).
// The run log registers CloseRunLog when it opens its temporary file (records/install_log.h).
enum class ExitStep {
  DestroyProgressWindow,    // the progress page, if shown
  DestroyBackgroundWindow,  // minimise and destroy the background window, if any
  // (pending window messages are processed here)
  CloseRunLog,              // close the run log and delete its temporary file
  StopNotificationWorker,   // stop and join the notification thread, if started
  RemoveFirewallEntry,      // the installer's own firewall exception, if added
  SendCrashReport,          // a pending crash report
};
using ExitHook = void (*)();
void setExitHook(ExitStep step, ExitHook hook);

// Runs the exit steps in order (a failing step does not stop the others), uninitialises OLE and
// ends the process with the code. A call made while the exit is already running (for example a
// fatal error inside a step) ends the process at once with the code of the first call.
[[noreturn]] void exitInstaller(int code);

// True once exitInstaller has begun (a step of the exit is running).
bool exitUnderWay();

}  // namespace rp
