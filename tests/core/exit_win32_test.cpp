#include "core/exit.h"

#include <gtest/gtest.h>

#include <cstdio>

#include <windows.h>

#include "core/file.h"
#include "core/text.h"
#include "records/install_log.h"

namespace rp {
namespace {

// exitInstaller ends the process, so each case runs in a child process of the test.
TEST(ExitInstallerDeathTest, RunsItsStepsInOrderAndEndsWithTheCode) {
  EXPECT_EXIT(
      {
        setExitHook(ExitStep::SendCrashReport, [] { std::fputs("crash-report", stderr); });
        setExitHook(ExitStep::CloseRunLog, [] { std::fputs("run-log ", stderr); });
        setExitHook(ExitStep::DestroyProgressWindow, [] { std::fputs("progress ", stderr); });
        setExitHook(ExitStep::StopNotificationWorker, [] { throw 1; });  // a failing step
        setExitHook(ExitStep::RemoveFirewallEntry, [] { std::fputs("firewall ", stderr); });
        exitInstaller(3);
      },
      ::testing::ExitedWithCode(3), "progress run-log firewall crash-report");
}

TEST(ExitInstallerDeathTest, AnExitInsideAStepKeepsTheFirstCode) {
  EXPECT_EXIT(
      {
        setExitHook(ExitStep::CloseRunLog, [] { exitInstaller(1); });
        exitInstaller(0);
      },
      ::testing::ExitedWithCode(0), "");
}


TEST(ExitInstallerDeathTest, DeletesTheRunLogsTemporaryFile) {
  // The child opens the run log, leaves its file name in a marker file and exits; the run log's
  // temporary file must be gone afterwards.
  const std::u16string marker = tempFolder() + u"rp_exit_run_log_marker.txt";
  DeleteFileW(asWide(marker));
  EXPECT_EXIT(
      {
        if (!runLog().open()) std::_Exit(9);
        runLog().write(std::string_view("line\r\n"));
        File note;
        if (note.open(marker, kCreateAlways) != FileError::Success) std::_Exit(8);
        note.write(toNarrowPath(runLog().path()));
        note.close();
        exitInstaller(1);
      },
      ::testing::ExitedWithCode(1), "");
  File note;
  ASSERT_EQ(note.open(marker, kOpenForReading | kLoadIntoMemory), FileError::Success);
  std::string logPath = note.memory();
  note.close();
  DeleteFileW(asWide(marker));
  ASSERT_NE(logPath.find("LKT"), std::string::npos) << logPath;
  EXPECT_EQ(GetFileAttributesW(asWide(fromNarrowPath(logPath))), INVALID_FILE_ATTRIBUTES) << logPath;
}
}  // namespace
}  // namespace rp
