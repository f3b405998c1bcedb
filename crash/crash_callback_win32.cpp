// The installer's crash callback: the report into the install log, the exception dialog, and the
// submission when the user agrees. Installed first thing by the entry (installCrashHandler).
#include <windows.h>

#include "crash/crash_handler_win32.h"
#include "crash/crash_submission.h"
#include "crash/exception_dialog_win32.h"
#include "config/run_mode.h"
#include "records/install_log.h"

namespace rp {
namespace {

std::string programFileNameNarrow() {
  char path[MAX_PATH * 2] = {};
  DWORD n = GetModuleFileNameA(nullptr, path, sizeof path);
  std::string text(path, n < sizeof path ? n : 0);
  std::size_t slash = text.find_last_of("\\/");
  return slash == std::string::npos ? text : text.substr(slash + 1);
}

// The report goes into the failure summary, and the log block is written before anything is
// shown, so "Install.log" holds the crash even when the dialog cannot appear.
void writeCrashToInstallLog(const std::string& report) {
  const std::string crashText = "\r\n\r\nINSTALLER CRASHED!\r\n" + report;
  if (crashLogHooks().writeToInstallLog) crashLogHooks().writeToInstallLog(crashText);
  else FinishInstallLog(crashText, false, false);
}

bool installerCrashCallback(const CrashRecord& record) {
  const std::string report = buildCrashReport(record);
  try {
    writeCrashToInstallLog(report);
  } catch (...) {
  }
  // A silent run shows no window, and an automatic run asks nothing: the exception dialog would
  // wait for a user that unattended runs do not have, so the process ends here.
  if (silentMode() || automaticMode()) return true;
  const CrashReportSettings& settings = crashReportSettings();
  ExceptionDialogResult answer = showExceptionDialog(report, settings.reportTo, !settings.senderAddress.empty());
  if (!answer.informUs) return false;
  if (!settings.endpoint.empty()) {
    HCURSOR previous = SetCursor(LoadCursorW(nullptr, IDC_WAIT));
    sendCrashSubmission(settings.endpoint, crashSubmission(settings, report, answer.email, answer.comments,
                                                           programFileNameNarrow()));
    SetCursor(previous ? previous : LoadCursorW(nullptr, IDC_ARROW));
  }
  return true;
}

}  // namespace

CrashLogHooks& crashLogHooks() {
  static CrashLogHooks hooks;
  return hooks;
}

void installCrashHandler() {
  setMainThreadId(GetCurrentThreadId());
  setCrashCallback(installerCrashCallback);
  setOutOfMemoryAdvice("Make sure the hard drive is not full.");
  installOutOfMemoryHandler();
}

}  // namespace rp
