// The installer's crash callback: the report into the install log, the exception dialog, and the
// submission when the user agrees. Installed first thing by the entry (installCrashHandler).
#include <windows.h>

#include "crash/crash_handler_win32.h"
#include "crash/crash_submission.h"
#include "crash/exception_dialog_win32.h"
#include "config/run_mode.h"
#include "core/exit.h"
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

// After the report, the run ends through the orderly exit like every other run: the windows go,
// the run log's temporary file is deleted, the notification worker finishes what is queued, the
// installer's firewall entry is removed, and then the pending report is sent. A crash inside the
// exit itself cannot start the exit again: the report is sent at once and the system ends the
// process.
bool endAfterCrash(const CrashRecord& record) {
  if (exitUnderWay()) {
    sendPendingCrashSubmission();
    return true;
  }
  exitInstaller(int(record.code));
}

bool installerCrashCallback(const CrashRecord& record) {
  const std::string report = buildCrashReport(record);
  try {
    writeCrashToInstallLog(report);
  } catch (...) {
  }
  // A silent run shows no window, and an automatic run asks nothing: the exception dialog would
  // wait for a user that unattended runs do not have, so the run ends here.
  if (silentMode() || automaticMode()) return endAfterCrash(record);
  const CrashReportSettings& settings = crashReportSettings();
  ExceptionDialogResult answer = showExceptionDialog(report, settings.reportTo, !settings.senderAddress.empty());
  if (!answer.informUs) return false;
  if (!settings.endpoint.empty())
    setPendingCrashSubmission(settings.endpoint, crashSubmission(settings, report, answer.email, answer.comments,
                                                                 programFileNameNarrow()));
  return endAfterCrash(record);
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
