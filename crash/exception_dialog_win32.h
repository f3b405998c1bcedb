#pragma once
// The exception dialog: the crash report with "Inform Us", "Copy Report" and "Exit".
#include <string>

namespace rp {

// Control ids of the "EXCEPTIONDLG" template.
enum ExceptionDialogId : int {
  kExceptionInformUs = 2700, kExceptionExit = 2701, kExceptionApology = 2702, kExceptionReport = 2703,
  kExceptionCopyReport = 2704, kExceptionEmail = 2705, kExceptionEmailPrompt = 2706, kExceptionComments = 2707,
  kExceptionCommentsPrompt = 2708, kExceptionSeparator = 66,
};

struct ExceptionDialogResult {
  bool informUs = false;  // false: "Exit" or the dialog was closed
  std::string email, comments;  // 8-bit, as typed
};

// Shows the dialog modally without owner, centred; "Inform Us" is disabled when `informEnabled` is
// false. `report` and `reportTo` are 8-bit (ANSI code page) texts.
ExceptionDialogResult showExceptionDialog(const std::string& report, const std::string& reportTo, bool informEnabled);

}  // namespace rp
