// The generated batch file line by line: the "@chcp" and "@echo off" lines, then every variable
// in its fixed order and form (first group quoted, second group plain), then the commands.
#include <gtest/gtest.h>

#include "batch/batch_script.h"
#include "config/path_variables.h"
#include "core/text.h"

namespace rp {
namespace {

class FixedSystem : public PathVariableSystem {
 public:
  std::u16string specialFolder(int) override { return {}; }
  std::u16string knownFolder(KnownFolder) override { return {}; }
  std::u16string registryText(bool, std::u16string_view, std::u16string_view value) override {
    return value == u"BootDir" ? u"e:\\" : u"";
  }
  std::u16string registryAnsiText(std::u16string_view, std::u16string_view) override { return {}; }
  std::u16string environmentVariable(std::u16string_view) override { return {}; }
  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    out = text;
    return true;
  }
  std::u16string windowsFolder() override { return u"C:\\Windows"; }
  std::u16string systemFolder() override { return u"C:\\Windows\\system32"; }
  std::u16string tempFolder() override { return u"C:\\Temp\\"; }
  std::u16string executablePath() override { return u"D:\\Setup\\setup.exe"; }
  bool is64BitSystem() override { return false; }
  bool isNTFamily() override { return true; }
  uint32_t systemCode() override { return 42; }
  uint32_t majorVersion() override { return 10; }
  uint32_t minorVersion() override { return 0; }
  std::u16string shortSystemName() override { return u"10"; }
  std::u16string userName() override { return u"user"; }
};

// Cuts at CRLF and drops it. A CRLF at the very end adds no empty last element, so the size of the
// result is the number of lines. A bare LF would stay inside its element and make the comparisons
// fail, which also tests the line ends.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> out;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find("\r\n", start);
    if (end == std::string::npos) end = text.size();
    out.push_back(text.substr(start, end - start));
    // When no CRLF was left, end is the text's size, so this steps past it and ends the loop.
    start = end + 2;
  }
  return out;
}

TEST(BatchReference, EveryLineInOrder) {
  PathVariableContext c;
  c.productName = u"Tool";
  c.companyName = u"Acme";
  c.version = u"3.1";
  c.oldVersion = u"3";
  c.installFolder = u"C:\\Prog\\Tool";
  c.uninstallFolder = u"C:\\Prog\\Tool\\un";
  c.sharedFolder = u"C:\\Prog\\Shared";
  c.portable = true;
  FixedSystem system;
  PathVariableResolver resolver(c, system);
  // The commands come in with bare LF ends and a mixed-case pause line. The first true removes
  // pause lines, so one command line is left.
  std::vector<std::string> lines = splitLines(buildBatchFile(resolver, "echo a\nPause\n", true, true));

  const char* quoted[] = {"InstallDir", "Bits", "UninstallDir", "SharedDir", "InstallerFilepath", "InstallerDir",
                          "InstallerFilename", "InstallerDrive", "SystemDir", "DeviceDir", "MediaDir",
                          "FavoritesDir", "FavoritesAllDir", "FontDir", "DesktopDir", "DesktopAllDir",
                          "DesktopShortcuts", "DocumentDir", "DocumentAllDir", "ProductName", "CompanyName",
                          "ProgramsDir", "ProgramsDir32", "ProgramsDir64", "StartMenuAllDir", "StartMenuChosen",
                          "StartMenuDir", "SMProgramsDir", "SMProgramsAllDir", "StartupDir", "StartupAllDir",
                          "CommonDir", "CommonDir32", "CommonDir64", "Inetpub", "AppDataDir", "AppDataAllDir"};
  const char* plain[] = {"InstallDrive", "BootDrive", "Version", "OldVersion", "Portable", "OldVersionMajor",
                         "OldVersionMinor", "OS", "OSMajor", "OSMinor", "OSName"};
  // 2 header lines, 37 quoted, 11 plain and 1 command make 51. This has to be an ASSERT, because
  // the checks below index up to lines[50].
  ASSERT_EQ(lines.size(), 2u + 37u + 11u + 1u);
  EXPECT_EQ(lines[0], "@chcp 1252 >nul");
  EXPECT_EQ(lines[1], "@echo off");
  for (size_t i = 0; i < 37; ++i) {
    std::string prefix = std::string("SET \"") + quoted[i] + "=";
    // rfind with position 0 can match only at the start, so this is a starts-with test.
    EXPECT_EQ(lines[2 + i].rfind(prefix, 0), 0u) << lines[2 + i];
    EXPECT_EQ(lines[2 + i].back(), '"') << lines[2 + i];
  }
  // The plain group starts at 39, which is 2 + 37. Adding a quoted variable moves this offset and
  // the fixed indexes below.
  for (size_t i = 0; i < 11; ++i)
    EXPECT_EQ(lines[39 + i].rfind(std::string("SET ") + plain[i] + "=", 0), 0u) << lines[39 + i];

  EXPECT_EQ(lines[2], "SET \"InstallDir=C:\\Prog\\Tool\"");
  EXPECT_EQ(lines[3], "SET \"Bits=32\"");
  EXPECT_EQ(lines[4], "SET \"UninstallDir=C:\\Prog\\Tool\\un\"");
  EXPECT_EQ(lines[5], "SET \"SharedDir=C:\\Prog\\Shared\"");
  EXPECT_EQ(lines[6], "SET \"InstallerFilepath=D:\\Setup\\setup.exe\"");
  EXPECT_EQ(lines[7], "SET \"InstallerDir=D:\\Setup\"");
  EXPECT_EQ(lines[8], "SET \"InstallerFilename=setup.exe\"");
  EXPECT_EQ(lines[9], "SET \"InstallerDrive=D:\"");
  EXPECT_EQ(lines[21], "SET \"ProductName=Tool\"");
  EXPECT_EQ(lines[22], "SET \"CompanyName=Acme\"");
  // Derived from the install folder: "C:\Prog\Tool" gives "C:", without a backslash.
  EXPECT_EQ(lines[39], "SET InstallDrive=C:");
  EXPECT_EQ(lines[40], "SET BootDrive=E:");
  EXPECT_EQ(lines[41], "SET Version=3.1");
  EXPECT_EQ(lines[42], "SET OldVersion=3");
  EXPECT_EQ(lines[43], "SET Portable=1");
  EXPECT_EQ(lines[44], "SET OldVersionMajor=3");
  EXPECT_EQ(lines[45], "SET OldVersionMinor=");
  EXPECT_EQ(lines[46], "SET OS=42");
  EXPECT_EQ(lines[47], "SET OSMajor=10");
  EXPECT_EQ(lines[48], "SET OSMinor=0");
  EXPECT_EQ(lines[49], "SET OSName=10");
  EXPECT_EQ(lines[50], "echo a");  // the pause line is gone
}

// The runner's tests look for these two names on disk as literals, so a rename has to be made
// there too.
TEST(BatchReference, FileNames) {
  EXPECT_EQ(std::u16string(kBatchFileName), u"SETUPBAT.BAT");
  EXPECT_EQ(std::u16string(kBatchCaptureFileName), u"rs_batch.log");
}

}  // namespace
}  // namespace rp
