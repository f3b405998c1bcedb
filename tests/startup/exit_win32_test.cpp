#include "startup/exit.h"

#include <gtest/gtest.h>

#include <cstdio>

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

}  // namespace
}  // namespace rp
