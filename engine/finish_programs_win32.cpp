#include "engine/finish_programs_win32.h"

#include <windows.h>

#include "config/command_line.h"
#include "core/path.h"
#include "core/command_text.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"
#include "records/install_log.h"

namespace rp {
namespace {


// Appends a failure text to "Install.log" (the run log is finished by now).
void appendToInstallLog(const std::string& text) {
  const std::u16string path = joinPath(installState().uninstallFolder.wide, kInstallLogFileName);
  File log;
  if (log.open(std::u16string_view(path), kOpenOrCreate | kNoRead | kSeekToEnd | kShareRead) != FileError::Success)
    return;
  log.write(text.data(), static_cast<int32_t>(text.size()));
}

void launchOnExit() {
  const std::u16string command = commandLine().runAfterInstall;
  if (!failureSummary().empty() || command.empty()) return;
  // Not waited for; the working folder is the one the command names.
  if (LaunchProcess(command, LaunchDefaultFolder) == LaunchNotStarted)
    appendToInstallLog("Failed to launch command: " + utf16ToNarrow(command) + "\r\n" + lastErrorText() +
                       "\r\n");
}

// A configured document, relative to the install folder unless absolute; its text is taken as it
// stands.
void openDocument(const std::u16string& document) {
  if (document.empty()) return;
  std::u16string path = document;
  if (!isAbsolutePath(path)) path = joinPath(installState().installFolder.wide, path);
  ShellRun(path, u"", u"", u"", SW_SHOWNORMAL);
}

}  // namespace

FinishChoices& finishChoices() {
  static FinishChoices choices;
  return choices;
}

bool launchFinishProgram(const std::u16string& command) {
  if (command.empty()) return false;
  const std::u16string& folder = installState().installFolder.wide;
  if (!productFlags2().has(flags2::kFinishProgramDirectly)) {
    std::u16string program, arguments;
    SplitCommand(command, program, arguments);
    if (SUCCEEDED(LaunchAsDesktopUser(program, arguments, folder, u"", SW_SHOWNORMAL))) return true;
  }
  if (LaunchProcess(command, LaunchDefaultFolder, folder) != LaunchNotStarted) return true;
  appendToInstallLog("Failed to launch app: " + utf16ToNarrow(command) + "\r\n" + lastErrorText() + "\r\n");
  return false;
}

void startFinishPrograms() {
  launchOnExit();
  const ConfigurationRecord& config = configurationRecord();
  const FinishChoices& choices = finishChoices();
  if (choices.openDocument) openDocument(config.endFile1);
  // The command is started as configured; the install folder is its working folder.
  if (choices.launchProgram) launchFinishProgram(config.endProgram);
  if (choices.showInstallLog) ShowInstallLog();
  if (choices.openSecondDocument) openDocument(config.endFile2);
}


}  // namespace rp
