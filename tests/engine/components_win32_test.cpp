#include <gtest/gtest.h>

#include "core/file.h"
#include "engine/components_win32.h"

namespace rp {
namespace {

TEST(DriverFailureText, CodeInHexadecimalAndTheSignatureSentenceWhenTheSystemHasNoText) {
  EXPECT_EQ(components::driverFailureText(2, "The system cannot find the file specified."),
            "FAILED!  Code 0x00000002: The system cannot find the file specified.\r\n");
  EXPECT_EQ(components::driverFailureText(0xE000022F, ""),
            "FAILED!  Code 0xE000022F: The INF does not contain digital signature information.\r\n");
  EXPECT_EQ(components::driverFailureText(0xE000022F, systemErrorText(0xE000022F)).find("FAILED!  Code 0xE000022F: "), 0u);
  EXPECT_EQ(components::driverFailureText(0xE000022F, "A text of the system."),
            "FAILED!  Code 0xE000022F: A text of the system.\r\n");
  EXPECT_EQ(components::driverFailureText(0xE0000100, ""), "FAILED!  Code 0xE0000100: \r\n");
}

TEST(ComponentFileName, LastPartOfTheNarrowPath) {
  EXPECT_EQ(components::fileNamePart("C:\\Windows\\System32\\a.dll"), "a.dll");
  EXPECT_EQ(components::fileNamePart("b.tlb"), "b.tlb");
  EXPECT_EQ(components::fileNamePart("|C:\\\xCE\xA9\\c.dll"), "c.dll");
}

}  // namespace
}  // namespace rp
