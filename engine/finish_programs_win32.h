#pragma once
// What the install run starts at its end, when no restart follows: the launch-on-exit command
// (/r:), then the finish-page choices: the first document, the program, the install log and the
// second document.
#include <string>

namespace rp {

// The summary page's choices, set from its answer; automatic runs leave them all false.
struct FinishChoices {
  bool openDocument = false;        // endFile1
  bool launchProgram = false;       // endProgram
  bool showInstallLog = false;
  bool openSecondDocument = false;  // endFile2
};
FinishChoices& finishChoices();

// The whole end of the run (the install folder is the current folder by then).
void startFinishPrograms();

// The finish-page program: started as the desktop user (unless ProductFlags2 0x100000), else
// directly, in the install folder. False when it could not be started (then logged to
// "Install.log").
bool launchFinishProgram(const std::u16string& command);

}  // namespace rp
