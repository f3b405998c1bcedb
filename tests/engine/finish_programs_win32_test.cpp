#include "engine/finish_programs_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <string>

#include "config/command_line.h"
#include "config/path_variables.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "records/install_log.h"
#include "core/text.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

std::u16string readUtf16(const std::u16string& path) {
  // Sharing for writing lets the file be opened while the started program may still have it open.
  HANDLE h = CreateFileW(asWide(path), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return u"<missing>";
  // The size in bytes is halved to get UTF-16 units. An empty file gives an empty string, distinct
  // from the marker for a file that cannot be opened.
  std::u16string text(GetFileSize(h, nullptr) / 2, u'\0');
  DWORD read = 0;
  ReadFile(h, text.data(), DWORD(text.size() * 2), &read, nullptr);
  CloseHandle(h);
  return text;
}

// Waits until the started program has written its file.
std::u16string waitForFile(const std::u16string& path) {
  // Polls for up to about 10 seconds, 200 times 50 ms. An empty file counts as not written yet.
  for (int i = 0; i < 200; ++i) {
    std::u16string text = readUtf16(path);
    if (text != u"<missing>" && !text.empty()) return text;
    Sleep(50);
  }
  return u"<missing>";
}

class FinishProgram : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH];
    GetTempPathW(MAX_PATH, temp);
    folder = fromWide(temp) + u"rp_finish_" +
             latin1ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    CreateDirectoryW(asWide(folder), nullptr);
    installState().installFolder.wide = folder;
    installState().uninstallFolder.wide = folder;
    pathVariableContext().installFolder = folder;
    output = folder + u"\\cwd.txt";
    // Files left by an interrupted run would otherwise be taken for this run's result.
    DeleteFileW(asWide(output));
    DeleteFileW(asWide(folder + u"\\Install.log"));
    saved = productFlags2().bits;
  }
  void TearDown() override {
    productFlags2().bits = saved;
    finishChoices() = {};
    // The files go first, because RemoveDirectoryW removes only an empty folder.
    DeleteFileW(asWide(output));
    DeleteFileW(asWide(folder + u"\\Install.log"));
    RemoveDirectoryW(asWide(folder));
  }
  std::u16string probeCommand() const {
    // Both paths are quoted so that spaces in them do not split the arguments.
    return u"\"" + fromWide(test::toolProgramPath(L"system_probe").c_str()) + u"\" cwd \"" + output + u"\"";
  }
  std::u16string folder, output;
  uint32_t saved = 0;
};

TEST_F(FinishProgram, StartsInTheInstallFolderAsTheDesktopUserAndDirectly) {
  for (bool direct : {false, true}) {
    productFlags2().set(flags2::kFinishProgramDirectly, direct);
    // Without this the second round could pass on the file written by the first.
    DeleteFileW(asWide(output));
    EXPECT_TRUE(launchFinishProgram(probeCommand())) << direct;
    EXPECT_EQ(waitForFile(output), folder) << direct;
  }
}

TEST_F(FinishProgram, ChosenOnTheSummaryPageItStartsAtTheEndOfTheRun) {
  configurationRecord().endProgram = probeCommand();
  startFinishPrograms();
  // Gives a wrongly started program time to write its file before its absence is checked.
  Sleep(300);
  EXPECT_EQ(readUtf16(output), u"<missing>");  // not chosen: not started
  finishChoices().launchProgram = true;
  startFinishPrograms();
  EXPECT_EQ(waitForFile(output), folder);
  // TearDown does not reset the configured command, so the test clears it itself.
  configurationRecord().endProgram.clear();
}

std::string installLogText(const std::u16string& folder) {
  HANDLE h = CreateFileW(asWide(folder + u"\\Install.log"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string text(GetFileSize(h, nullptr), '\0');
  DWORD read = 0;
  ReadFile(h, text.data(), DWORD(text.size()), &read, nullptr);
  CloseHandle(h);
  return text;
}

TEST_F(FinishProgram, ChosenCommandIsStartedAsConfiguredWithoutExpandingVariables) {
  productFlags2().set(flags2::kFinishProgramDirectly, true);
  // The program does not exist on purpose: the failure line then shows the command exactly as it
  // was used, with %InstallDir% still in it.
  configurationRecord().endProgram = u"\"%InstallDir%\\rp-missing.exe\" /x";
  finishChoices().launchProgram = true;
  startFinishPrograms();
  configurationRecord().endProgram.clear();
  const std::string text = installLogText(folder);
  // Searching backwards from position 0 can match only at the start, so this is a starts-with test
  // and any text after the line is accepted.
  EXPECT_EQ(text.rfind("Failed to launch app: \"%InstallDir%\\rp-missing.exe\" /x\r\n", 0), 0u) << text;
}

TEST_F(FinishProgram, ProgramThatCannotStartIsWrittenToTheInstallLog) {
  productFlags2().set(flags2::kFinishProgramDirectly, true);
  const std::u16string command = u"\"C:\\rp-no-such-folder\\missing.exe\" /x";
  EXPECT_FALSE(launchFinishProgram(command));
  HANDLE h = CreateFileW(asWide(folder + u"\\Install.log"), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::string text(GetFileSize(h, nullptr), '\0');
  DWORD read = 0;
  ReadFile(h, text.data(), DWORD(text.size()), &read, nullptr);
  CloseHandle(h);
  EXPECT_EQ(text.rfind("Failed to launch app: \"C:\\rp-no-such-folder\\missing.exe\" /x\r\n", 0), 0u) << text;
}

// Both launch failures, written into a log that the end of the run has already made: each line
// names the command and the system error of its own launch, and is written in the log's UTF-8.
TEST_F(FinishProgram, LaunchFailureLinesCarryTheirOwnErrorInTheLogsEncoding) {
  productFlags2().set(flags2::kFinishProgramDirectly, true);
  const CommandLineSettings savedCommandLine = commandLine();
  const std::u16string missing = u"\"C:\\rp-no-such-folder\\caf\u00e9.exe\" /x";
  // What the system says about that command, taken right at the failed start.
  ASSERT_EQ(LaunchProcess(missing, LaunchDefaultFolder, folder), LaunchNotStarted);
  const uint32_t error = GetLastError();
  ASSERT_NE(error, 0u);
  const std::string errorLine = utf16ToUtf8(narrowToUtf16(systemErrorText(error))) + "\r\n";
  ASSERT_NE(errorLine, "\r\n");

  struct Case {
    const char* label;
    bool onExit;  // the /r: command, else the chosen finish program
  } cases[] = {{"Failed to launch command: ", true}, {"Failed to launch app: ", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.label);
    const std::string earlier = std::string(kUtf8ByteOrderMark) + "Installation log for: x\r\n";
    HANDLE h = CreateFileW(asWide(folder + u"\\Install.log"), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    WriteFile(h, earlier.data(), DWORD(earlier.size()), &written, nullptr);
    CloseHandle(h);
    if (c.onExit) {
      CommandLineSettings settings = savedCommandLine;
      settings.runAfterInstall = missing;
      setCommandLine(settings);
      startFinishPrograms();
      setCommandLine(savedCommandLine);
    } else {
      EXPECT_FALSE(launchFinishProgram(missing));
    }
    EXPECT_EQ(installLogText(folder), earlier + c.label + utf16ToUtf8(missing) + "\r\n" + errorLine);
  }
}

}  // namespace
}  // namespace rp
