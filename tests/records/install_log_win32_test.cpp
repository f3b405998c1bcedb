/*
 * Checks that a wide printf-style line reaches the process-wide run log as UTF-8, emptying that
 * log before and after.
 */
#include "records/install_log_win32.h"

#include <gtest/gtest.h>

#include "records/install_log.h"

namespace rp {
namespace {

TEST(RunLogWide, FormattingWriterConvertsToUtf8) {
  runLog().closeAndDelete();
  ASSERT_TRUE(runLog().open());
  logfWide(L"%ls: %d files in %ls\r\n", L"Copied", 3, L"C:\\Ünïcode\\Ω");
  // The literal is split after \xAF because a hex escape would otherwise take the "c" of "code" as
  // another digit.
  EXPECT_EQ(runLog().contents(), "Copied: 3 files in C:\\\xC3\x9Cn\xC3\xAF" "code\\\xCE\xA9\r\n");
  runLog().closeAndDelete();
}

}  // namespace
}  // namespace rp
