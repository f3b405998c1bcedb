#include "config/command_line.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

const std::u16string kProgram = u"\"C:\\Program Files\\Setup\\ramparton-setup.exe\"";

CommandLineResult parse(std::u16string_view arguments) {
  return parseCommandLine(kProgram + u" " + std::u16string(arguments));
}

TEST(CommandLineTokens, QuotesKeepBlanksAndStayInTheToken) {
  auto tokens = commandLineTokens(u"prog.exe  /d:\"C:\\My Dir\"\t-a \"unterminated part");
  ASSERT_EQ(tokens.size(), 3u);
  EXPECT_EQ(tokens[0], u"/d:\"C:\\My Dir\"");
  EXPECT_EQ(tokens[1], u"-a");
  EXPECT_EQ(tokens[2], u"\"unterminated part");
  EXPECT_TRUE(commandLineTokens(u"\"C:\\a b\\prog.exe\"").empty());
  EXPECT_EQ(commandLineTokens(u"p x\"y z\"w").at(0), u"x\"y z\"w");
}

TEST(CommandLineTokens, OnlyNineteenAreExamined) {
  std::u16string line = u"prog";
  for (int i = 0; i < 25; ++i) line += u" /a";
  EXPECT_EQ(commandLineTokens(line).size(), 19u);
  std::u16string twenty = u"prog";
  for (int i = 0; i < 19; ++i) twenty += u" /a";
  CommandLineResult r = parseCommandLine(twenty + u" garbage");
  EXPECT_TRUE(r.ok);
}

TEST(CommandLine, EmptyLineKeepsDefaults) {
  CommandLineResult r = parseCommandLine(kProgram);
  EXPECT_TRUE(r.ok);
  EXPECT_FALSE(r.settings.automatic);
  EXPECT_FALSE(r.settings.silent);
  EXPECT_FALSE(r.settings.uninstallRequested);
}

TEST(CommandLine, MarkersAndCaseDoNotMatter) {
  CommandLineResult r = parse(u"-A /min -SiLeNt / -");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.settings.automatic);
  EXPECT_TRUE(r.settings.silent);
  EXPECT_TRUE(r.settings.startMinimised);
}

TEST(CommandLine, ValuesLoseTheirQuotes) {
  CommandLineResult r = parse(u"/d:\"C:\\Program Files\\My App\" /N:\"My App\" /d:\"D:\\Caf\u00E9\"");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.settings.destinationOverride, u"D:\\Caf\u00E9");  // the later one wins
  EXPECT_EQ(r.settings.destinationOverrideNarrow, "|D:\\Caf\xC3\xA9");
  EXPECT_EQ(r.settings.productNameOverride, u"My App");
  r = parse(u"/d:C:\\plain");
  EXPECT_EQ(r.settings.destinationOverride, u"C:\\plain");
  EXPECT_EQ(r.settings.destinationOverrideNarrow, "C:\\plain");
}

TEST(CommandLine, UninstallAtoms) {
  CommandLineResult r = parse(u"/u:\"My Product\"");
  ASSERT_TRUE(r.ok);
  EXPECT_TRUE(r.settings.uninstallRequested);
  EXPECT_EQ(r.settings.uninstallProductName, u"My Product");
  r = parse(u"-U:Plain");
  EXPECT_EQ(r.settings.uninstallProductName, u"Plain");
  for (const char16_t* line : {u"/u", u"/u:", u"/u:\"\"", u"/uninstall"}) {
    r = parse(line);
    EXPECT_FALSE(r.ok);
    EXPECT_EQ(r.error, u"Product name required");
    EXPECT_TRUE(r.settings.uninstallRequested);
  }
}

TEST(CommandLine, BatchAndRunTexts) {
  CommandLineResult r = parse(u"/b1:\"echo `one two`~~dir /b~~\" /B2:\"x\" /b3:\"caf\u00E9\"");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.settings.preInstallBatch, "echo \"one two\"\r\ndir /b\r\n");
  EXPECT_EQ(r.settings.postInstallBatch, "x");
  EXPECT_EQ(r.settings.exitBatch, "caf\xE9");  // ANSI code page
  r = parse(u"/r:\"notepad.exe `C:\\a b.txt`\"");
  ASSERT_TRUE(r.ok);
  EXPECT_EQ(r.settings.runAfterInstall, u"notepad.exe \"C:\\a b.txt\"");
  // without the opening quote the atom is not a batch or run atom
  r = parse(u"/b1:echo");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, u"Illegal command line atom:\r\n/b1:echo");
}

TEST(CommandLine, Errors) {
  CommandLineResult r = parse(u"/silent install /a");
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.error, u"Unexpected command line parameter:\r\ninstall");
  EXPECT_TRUE(r.settings.silent);  // what stood before the error still counts
  r = parse(u"/a /q");
  EXPECT_EQ(r.error, u"Illegal command line atom:\r\n/q");
  r = parse(u"/Silentx");
  EXPECT_EQ(r.error, u"Illegal command line atom:\r\n/Silentx");
}

TEST(CommandLine, UsageTextLayout) {
  std::u16string text = usageText(u"Product name required", u"setup.exe");
  EXPECT_EQ(text.rfind(u"Product name required\r\n\r\nUsage:\r\nsetup.exe [/a] [/b1:", 0), 0u);
  EXPECT_NE(text.find(u"\r\n/a                  \tAutomatic mode.\r\n"), std::u16string::npos);
  EXPECT_NE(text.find(u"\r\n/d:\"dir\"        \tOverride installation path.\r\n"), std::u16string::npos);
  EXPECT_EQ(text.substr(text.size() - 34), u"/silent\tDisplay no user interface.");
}

}  // namespace
}  // namespace rp
