// Orderly exit, fatal-error display and usage error.
#include <windows.h>
#include <ole2.h>

#include "core/fatal.h"
#include "config/languages.h"
#include "core/text.h"
#include "net/notifications_win32.h"
#include "records/install_log.h"
#include "startup/command_line.h"
#include "startup/exit.h"
#include "startup/run_mode.h"

namespace rp {
namespace {

constexpr int kExitStepCount = int(ExitStep::SendCrashReport) + 1;

// The run log belongs to the records module, which the exit can reach directly: an exit before
// the end of the install run (cancel, refusal, fatal error) still deletes its temporary file.
void closeRunLog() { runLog().closeAndDelete(); }
// Likewise the notification worker and its firewall entry (both do nothing when no request was
// made).
void stopNotifications() { stopNotificationWorker(); }
void removeFirewallEntry() { removeInstallerFirewallEntry(); }

static_assert(int(ExitStep::CloseRunLog) == 2 && kExitStepCount == 6);
ExitHook gHooks[kExitStepCount] = {nullptr, nullptr, closeRunLog, stopNotifications, removeFirewallEntry, nullptr};
bool gExiting = false;
int gExitCode = 0;

void runStep(ExitStep step) {
  ExitHook hook = gHooks[int(step)];
  if (!hook) return;
  try {
    hook();
  } catch (...) {
    // the exit goes on whatever a step does
  }
}

void pumpPendingMessages() {
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
}

// Caption of the fatal box: language string 21 ("Error" when empty or the tables are not loaded).
std::u16string errorCaption() {
  std::u16string caption = languageString(21);
  return caption.empty() ? u"Error" : caption;
}

}  // namespace

void setExitHook(ExitStep step, ExitHook hook) { gHooks[int(step)] = hook; }

void exitInstaller(int code) {
  // A step that fails by ending the run again (a fatal error inside a hook) still ends the
  // process with the code of the exit already under way.
  if (gExiting) ExitProcess(UINT(gExitCode));
  gExiting = true;
  gExitCode = code;
  runStep(ExitStep::DestroyProgressWindow);
  runStep(ExitStep::DestroyBackgroundWindow);
  try {
    pumpPendingMessages();
  } catch (...) {
  }
  runStep(ExitStep::CloseRunLog);
  runStep(ExitStep::StopNotificationWorker);
  runStep(ExitStep::RemoveFirewallEntry);
  runStep(ExitStep::SendCrashReport);
  OleUninitialize();
  ExitProcess(UINT(code));
}

void fatalMessage(const std::string& text) {
  if (!silentMode()) {
    std::u16string wide = narrowToUtf16(text, kCodePage1252);
    std::u16string caption = errorCaption();
    const UINT type = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
    if (!MessageBoxW(nullptr, asWide(wide), asWide(caption), type) && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
      MessageBoxA(nullptr, text.c_str(), utf16ToNarrow(caption, kAnsiCodePage).c_str(), type);
  }
  exitInstaller(1);
}

std::u16string programFileName() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    DWORD n = GetModuleFileNameW(nullptr, asWide(path), DWORD(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      break;
    }
    path.resize(path.size() * 2);
  }
  std::size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

void usageError(std::u16string_view text) { fatalError(std::u16string_view(usageText(text, programFileName()))); }

}  // namespace rp
