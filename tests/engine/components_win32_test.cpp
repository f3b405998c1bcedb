#include <gtest/gtest.h>

#include "core/file.h"
#include "core/text.h"
#include "engine/components_win32.h"
#include "engine/failure_summary.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"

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

// A package the engine cannot open, at a path outside the code page: the summary paragraph keeps
// its fixed words as they are and holds the path itself, as the log does; nothing is recorded
// for the uninstaller.
TEST(PackageInstallation, FailureParagraphKeepsItsWordsAndThePath) {
  failureSummary().clear();
  runLog().closeAndDelete();
  uninstallRecords().reset();
  FileRecord record;
  record.kind = 11;
  record.flags = file_flags::kRecordPackage;
  record.packageUiLevel = 2;
  const std::u16string package = u"C:\\rp-unit-missing-\u03a9\u4e2d\\package.msi";
  installPackage(record, package);
  const std::u16string summary = failureSummary().wideText();
  const std::u16string opening = u"Installing MSI package \"" + package + u"\"...FAILED code ";
  EXPECT_EQ(summary.rfind(opening, 0), 0u) << utf16ToUtf8(summary);
  ASSERT_GE(summary.size(), 2u);
  EXPECT_EQ(summary.substr(summary.size() - 2), u"\r\n");
  EXPECT_NE(runLog().contents().find("Installing MSI package \"" + utf16ToUtf8(package) + "\"...FAILED code "),
            std::string::npos)
      << runLog().contents();
  EXPECT_TRUE(uninstallRecords().msiText.empty());
  failureSummary().clear();
  runLog().closeAndDelete();
}

}  // namespace
}  // namespace rp
