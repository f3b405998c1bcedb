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


// Appends a launch failure to "Install.log" (the run log is finished by now): the label, the
// command in the ANSI code page, a line break, the text of the launch's own system error and a
// line break. A log that the end of the run wrote is UTF-8 behind its byte-order mark and gets
// the line in UTF-8; a log without the mark is kept in the 8-bit form that the next run converts.
void appendLaunchFailure(const char* label, const std::u16string& command, uint32_t error) {
  const std::string line = label + utf16ToNarrow(command) + "\r\n" + systemErrorText(error) + "\r\n";
  const std::u16string path = joinPath(installState().uninstallFolder.wide, kInstallLogFileName);
  File log;
  if (log.open(std::u16string_view(path), kOpenOrCreate | kShareRead) != FileError::Success) return;
  char head[3] = {};
  const bool utf8 = log.readUpTo(head, 3) == 3 && std::string_view(head, 3) == kUtf8ByteOrderMark;
  const std::string text = utf8 ? utf16ToUtf8(narrowToUtf16(line, kAnsiCodePage)) : line;
  if (!log.seekFromEnd(0)) return;
  log.write(text.data(), static_cast<int32_t>(text.size()));
}

void launchOnExit() {
  const std::u16string command = commandLine().runAfterInstall;
  if (!failureSummary().empty() || command.empty()) return;
  // Not waited for; the working folder is the one the command names.
  if (LaunchProcess(command, LaunchDefaultFolder) == LaunchNotStarted) {
    const uint32_t error = GetLastError();
    appendLaunchFailure("Failed to launch command: ", command, error);
  }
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
  const uint32_t error = GetLastError();
  appendLaunchFailure("Failed to launch app: ", command, error);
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
