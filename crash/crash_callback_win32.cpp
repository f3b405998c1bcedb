// The installer's crash callback: the report into the install log, the exception dialog, and the
// submission when the user agrees. Installed first thing by the entry (installCrashHandler).
#include <windows.h>

#include "crash/crash_handler_win32.h"
#include "crash/crash_submission.h"
#include "crash/exception_dialog_win32.h"
#include "config/run_mode.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "records/install_log.h"

namespace rp {
namespace {

std::string programFileNameNarrow() {
  const std::u16string path = ownProgramPath();
  const std::size_t slash = path.find_last_of(u"\\/");
  return utf16ToNarrow(slash == std::u16string::npos ? path : path.substr(slash + 1), kAnsiCodePage);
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
