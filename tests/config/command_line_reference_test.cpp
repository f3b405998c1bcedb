// The command line checked atom by atom against the documented table: each atom's effect, the
// first-match order, the value rules of /d: /n: /u /r: /b1: /b2: /b3:, the errors and the usage
// text byte for byte.
#include <gtest/gtest.h>

#include <ostream>

#include "config/command_line.h"

namespace rp {
namespace {

CommandLineResult parse(std::u16string_view arguments) {
  return parseCommandLine(u"\"C:\\Setup Files\\ramparton-setup.exe\" " + std::u16string(arguments));
}

struct AtomCase {
  const char16_t* arguments;
  bool automatic, silent, minimised, uninstall;
  const char16_t* uninstallName;
  const char16_t* destination;
  const char16_t* productName;
  const char16_t* runAfter;
};

void PrintTo(const AtomCase& c, std::ostream* os) {
  for (const char16_t* p = c.arguments; *p; ++p) *os << (*p < 128 ? char(*p) : '?');
}

class CommandLineAtoms : public ::testing::TestWithParam<AtomCase> {};

TEST_P(CommandLineAtoms, SetTheirValues) {
  const AtomCase& c = GetParam();
  CommandLineResult r = parse(c.arguments);
  ASSERT_TRUE(r.ok) << std::string(r.error.begin(), r.error.end());
  const CommandLineSettings& s = r.settings;
  EXPECT_EQ(s.automatic, c.automatic);
  EXPECT_EQ(s.silent, c.silent);
  EXPECT_EQ(s.startMinimised, c.minimised);
  EXPECT_EQ(s.uninstallRequested, c.uninstall);
  EXPECT_EQ(s.uninstallProductName, c.uninstallName);
  EXPECT_EQ(s.destinationOverride, c.destination);
  EXPECT_EQ(s.productNameOverride, c.productName);
  EXPECT_EQ(s.runAfterInstall, c.runAfter);
}

INSTANTIATE_TEST_SUITE_P(
    Reference, CommandLineAtoms,
    ::testing::Values(
        AtomCase{u"", false, false, false, false, u"", u"", u"", u""},
        AtomCase{u"/a", true, false, false, false, u"", u"", u"", u""},
        AtomCase{u"-a", true, false, false, false, u"", u"", u"", u""},
        AtomCase{u"/SILENT", true, true, false, false, u"", u"", u"", u""},
        AtomCase{u"-sIlEnT", true, true, false, false, u"", u"", u"", u""},
        AtomCase{u"/Min", false, false, true, false, u"", u"", u"", u""},
        AtomCase{u"/", false, false, false, false, u"", u"", u"", u""},
        AtomCase{u"- / -", false, false, false, false, u"", u"", u"", u""},
        // /d: and /n: lose enclosing quotes; one-sided quotes stay
        AtomCase{u"/D:\"C:\\Program Files\\My App\"", false, false, false, false, u"", u"C:\\Program Files\\My App", u"", u""},
        AtomCase{u"/d:\"C:\\x", false, false, false, false, u"", u"\"C:\\x", u"", u""},
        AtomCase{u"/d:", false, false, false, false, u"", u"", u"", u""},
        AtomCase{u"-n:\"Name With Blanks\"", false, false, false, false, u"", u"", u"Name With Blanks", u""},
        AtomCase{u"/n:first /n:second", false, false, false, false, u"", u"", u"second", u""},
        // "U" is a prefix: every atom beginning with u asks for an uninstall, ":" introduces the name
        AtomCase{u"/u:\"My Product\"", false, false, false, true, u"My Product", u"", u"", u""},
        AtomCase{u"/U:plain", false, false, false, true, u"plain", u"", u"", u""},
        AtomCase{u"/u:\"Kept\" /uninstall", false, false, false, true, u"Kept", u"", u"", u""},
        AtomCase{u"/u:one /u:two", false, false, false, true, u"two", u"", u"", u""},
        // /r:" loses one trailing quote; back-quotes become double quotes
        AtomCase{u"/r:\"notepad.exe `C:\\a b.txt`\"", false, false, false, false, u"", u"", u"", u"notepad.exe \"C:\\a b.txt\""},
        AtomCase{u"/R:\"prog.exe \"\"\"", false, false, false, false, u"", u"", u"", u"prog.exe \"\""},
        AtomCase{u"/r:\"unterminated", false, false, false, false, u"", u"", u"", u"unterminated"},
        AtomCase{u"/a /silent /min /d:D:\\x /n:N", true, true, true, false, u"", u"D:\\x", u"N", u""}));

TEST(CommandLineReference, DestinationNarrowFormUsesNoCodePage) {
  CommandLineResult r = parse(u"/d:\"C:\\Caf\u00E9\"");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.settings.destinationOverride, u"C:\\Caf\u00E9");
  EXPECT_EQ(r.settings.destinationOverrideNarrow, "|C:\\Caf\xC3\xA9");
  r = parse(u"/d:C:\\Plain");
  EXPECT_EQ(r.settings.destinationOverrideNarrow, "C:\\Plain");
}

TEST(CommandLineReference, BatchTexts) {
  // "~~" splits lines, back-quotes become double quotes, one trailing quote goes, the text is narrow
  CommandLineResult r =
      parse(u"/b1:\"echo `a b`~~copy `x` `y`~~\" /B2:\"one~~~two\" -b3:\"caf\u00E9 \u4E2D\"\"");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.settings.preInstallBatch, "echo \"a b\"\r\ncopy \"x\" \"y\"\r\n");
  EXPECT_EQ(r.settings.postInstallBatch, "one\r\n~two");
  EXPECT_EQ(r.settings.exitBatch, "caf\xE9 ?\"");
  // without the quote after the colon the atom matches no row
  r = parse(u"/b2:echo");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, u"Illegal command line atom:\r\n/b2:echo");
}

TEST(CommandLineReference, Errors) {
  struct Case {
    const char16_t* arguments;
    const char16_t* error;
  } cases[] = {
      {u"install", u"Unexpected command line parameter:\r\ninstall"},
      {u"/a \"/quoted\"", u"Unexpected command line parameter:\r\n\"/quoted\""},
      {u"/a:", u"Illegal command line atom:\r\n/a:"},
      {u"/aa", u"Illegal command line atom:\r\n/aa"},
      {u"-Dx", u"Illegal command line atom:\r\n-Dx"},
      {u"/r:notepad", u"Illegal command line atom:\r\n/r:notepad"},
      {u"/b4:\"x\"", u"Illegal command line atom:\r\n/b4:\"x\""},
      {u"/silent2", u"Illegal command line atom:\r\n/silent2"},
      {u"/u", u"Product name required"},
      {u"/uSilent", u"Product name required"},
      {u"/u:", u"Product name required"},
      {u"/u:\"\"", u"Product name required"},
      {u"/u:x /u:", u"Product name required"},
      // the atoms run before the uninstall check, so a bad atom after /u wins
      {u"/u /x", u"Illegal command line atom:\r\n/x"},
  };
  for (const Case& c : cases) {
    CommandLineResult r = parse(c.arguments);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, c.error);
  }
}

TEST(CommandLineReference, SettingsBeforeAnErrorAreKept) {
  CommandLineResult r = parse(u"/silent /x /min");
  EXPECT_FALSE(r.ok);
  EXPECT_TRUE(r.settings.silent);
  EXPECT_FALSE(r.settings.startMinimised);
  r = parse(u"/x /silent");
  EXPECT_FALSE(r.settings.silent);
}

TEST(CommandLineReference, NineteenTokensAreExamined) {
  std::u16string eighteen;
  for (int i = 0; i < 18; ++i) eighteen += u"/a ";
  CommandLineResult r = parse(eighteen + u"bad");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, u"Unexpected command line parameter:\r\nbad");
  r = parse(eighteen + u"/a bad also-bad");
  EXPECT_TRUE(r.ok);
  // an unterminated quote runs to the end of the line: one token
  r = parse(u"/d:\"C:\\a b /x /y");
  EXPECT_TRUE(r.ok);
  EXPECT_EQ(r.settings.destinationOverride, u"\"C:\\a b /x /y");
}

TEST(CommandLineReference, UsageTextByteForByte) {
  const std::u16string expected =
      u"Illegal command line atom:\r\n/q\r\n\r\nUsage:\r\nsetup 1.exe [/a] [/b1:\"commands\"] [/b2:\"commands\"] "
      u"[/b3:\"commands\"] [/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\r\n\r\n"
      u"/a" u"                  " u"\tAutomatic mode.\r\n"
      u"/d:\"dir\"" u"        " u"\tOverride installation path.\r\n"
      u"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
      u"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
      u"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
      u"/n:\"name\"\tOverride product name.\r\n"
      u"/u:\"name\"\tUninstall product by name.\r\n"
      u"/r:\"program\"\tRun the specified program after a successful installation.\r\n"
      u"/silent\tDisplay no user interface.";
  EXPECT_EQ(usageText(u"Illegal command line atom:\r\n/q", u"setup 1.exe"), expected);
  EXPECT_EQ(std::u16string(u"/a                  ").size(), 20u);  // 18 blanks after "/a"
}

}  // namespace
}  // namespace rp
