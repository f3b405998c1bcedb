#pragma once
// The orderly exit of the installer and uninstaller, the installer's fatal-error handler and the
// usage error.
#include <string>
#include <string_view>

namespace rp {

// The steps of the orderly exit, in the order they run. Each module that owns one registers its
// hook (one per step; a later registration replaces an earlier one, nullptr removes it).
// CloseRunLog is preset to close and delete the records module's run log, StopNotificationWorker
// and RemoveFirewallEntry to the notification worker's own steps (net/notifications_win32.h).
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

// The core library's narrow fatal-error callback: unless silent, a message box with the text
// (read as code page 1252), caption language string 21 ("Error" when empty or not loaded) and the
// error icon; then exitInstaller(1).
void fatalMessage(const std::string& text);

// Ends the run with the usage text (the given text first, then the program's file name) as a fatal
// error: a box unless silent, exit code 1.
[[noreturn]] void usageError(std::u16string_view text);

// The program's own file name without its folder.
std::u16string programFileName();

}  // namespace rp
