// End to end: the install batches of a real installer, run silently under Wine. The batches see
// the install variables (values with "&" and "%" arrive unchanged), pause lines are gone, the
// named Pre-Installation batch's output lands in "Install.log", and the generated files are
// removed again.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

std::string contentsOf(const fs::path& p) {
  if (!fs::exists(p)) return "<missing>";
  std::vector<std::uint8_t> bytes = test::readFileBytes(p);
  return std::string(bytes.begin(), bytes.end());
}

// The product's display name differs from its uninstall key: the batches see the display name.
class BatchInstall : public test::ProductInstallTest {
 protected:
  void SetUp() override { useProduct(kProduct); }
  static constexpr const char* kProduct = "RpE2eBatchVariables";
};

TEST_F(BatchInstall, BatchesSeeTheVariablesAndTheLogGetsTheOutput) {
  test::InstallerProject project("Batch & 100% Tool");
  project.json()["product"]["uninstallKey"] = kProduct;
  project.json()["product"]["company"] = "Acme & Co";
  project.json()["product"]["version"] = "4.5.6";
  project.json()["options"]["flags"] = "0x44";  // uninstall support, always write the log
  project.json()["options"]["logPreInstallBatch"] = true;
  // LF-only line ends; a pause line that a silent (hidden) batch must not keep.
  project.json()["batches"]["preInstall"] =
      "set InstallDir\n"
      "set InstallDrive\n"
      "set ProductName\n"
      "set CompanyName\n"
      "set Bits\n"
      " @ PAUSE \n"
      "set OS\n"
      "set BootDrive\n"
      "set Portable\n"
      "set Version\n";
  project.json()["batches"]["postInstall"] = "set ProductName> \"%InstallDir%\\post.txt\"\nset Version>> \"%InstallDir%\\post.txt\"";
  project.file("app.txt", "app");
  test::BuiltInstaller setup = project.build();
  ASSERT_TRUE(setup.ok) << setup.error;

  test::ProcessResult result = runInstaller(setup.path);
  ASSERT_TRUE(result.ended) << "a batch kept waiting (pause line not removed?)";
  EXPECT_EQ(result.exitCode, 1u);
  EXPECT_EQ(contentsOf(folder / "app.txt"), "app");

  const std::string base = folder.string();
  const std::string expectedOutput =
      "\r\nRunning Pre-Installation Batch...\r\n"
      "InstallDir=" + base + "\r\n"
      "InstallDrive=C:\r\n"
      "ProductName=Batch & 100% Tool\r\n"
      "CompanyName=Acme & Co\r\n"
      "Bits=64\r\n"
      "OS=36\r\n"
      "OSMajor=6\r\n"
      "OSMinor=1\r\n"
      "OSName=7\r\n"
      "BootDrive=C:\r\n"
      "Portable=0\r\n"
      "Version=4.5.6\r\n"
      "\r\n";
  std::string log = contentsOf(folder / "Uninstall" / "Install.log");
  EXPECT_NE(log.find(expectedOutput), std::string::npos) << log;

  // The Post-Installation batch is not named: it runs, but the log gets neither line nor output.
  EXPECT_EQ(contentsOf(folder / "post.txt"), "ProductName=Batch & 100% Tool\r\nVersion=4.5.6\r\n");
  EXPECT_EQ(log.find("Running Post-Installation Batch"), std::string::npos) << log;

  // Neither the batch file nor its capture file stays behind.
  EXPECT_FALSE(fs::exists(folder / "SETUPBAT.BAT"));
  EXPECT_FALSE(fs::exists(folder / "rs_batch.log"));
}

// The generated file itself, as a batch copies it while it runs: the code-page line, "@echo off",
// every variable in its order (the folder group quoted, the rest not), then the commands.
class BatchFile : public test::ProductInstallTest {};

TEST_F(BatchFile, GeneratedFileHoldsTheVariablesInTheirOrderAndItsCodePage) {
  const char* const quoted[] = {
      "InstallDir", "Bits", "UninstallDir", "SharedDir", "InstallerFilepath", "InstallerDir", "InstallerFilename",
      "InstallerDrive", "SystemDir", "DeviceDir", "MediaDir", "FavoritesDir", "FavoritesAllDir", "FontDir",
      "DesktopDir", "DesktopAllDir", "DesktopShortcuts", "DocumentDir", "DocumentAllDir", "ProductName",
      "CompanyName", "ProgramsDir", "ProgramsDir32", "ProgramsDir64", "StartMenuAllDir", "StartMenuChosen",
      "StartMenuDir", "SMProgramsDir", "SMProgramsAllDir", "StartupDir", "StartupAllDir", "CommonDir", "CommonDir32",
      "CommonDir64", "Inetpub", "AppDataDir", "AppDataAllDir"};
  const char* const unquoted[] = {"InstallDrive", "BootDrive", "Version", "OldVersion", "Portable", "OldVersionMajor",
                                  "OldVersionMinor", "OS", "OSMajor", "OSMinor", "OSName"};
  struct Case {
    const char* product;
    const char* name;     // product name in UTF-8
    const char* chcp;     // the first line
    const char* nameSet;  // its SET line as the file holds it
  };
  const Case cases[] = {
      {"RpE2eBatchFileAnsi", "Batch Plain", "@chcp 1252 >nul\r\n", "SET \"ProductName=Batch Plain\"\r\n"},
      // Any character outside ASCII (here one the code page has) makes the file UTF-8.
      {"RpE2eBatchFileWide", "Batch Caf\xC3\xA9 \xCE\xA9", "@chcp 65001 >nul\r\n",
       "SET \"ProductName=Batch Caf\xC3\xA9 \xCE\xA9\"\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    useProduct(c.product);
    test::InstallerProject project(c.name);
    project.json()["product"]["uninstallKey"] = c.product;
    project.json()["product"]["version"] = "1.2";
    project.json()["options"]["flags"] = "0x44";
    project.json()["batches"]["postInstall"] = "copy \"%~f0\" \"%InstallDir%\\copy.bat\" >nul\n";
    project.file("app.txt", "app");
    test::BuiltInstaller setup = project.build();
    ASSERT_TRUE(setup.ok) << setup.error;
    ASSERT_TRUE(runInstaller(setup.path).ended);

    const std::string text = contentsOf(folder / "copy.bat");
    const std::string head = std::string(c.chcp) + "@echo off\r\nSET \"InstallDir=" + folder.string() + "\"\r\nSET \"Bits=64\"\r\n" +
                             "SET \"UninstallDir=" + (folder / "Uninstall").string() + "\"\r\n";
    EXPECT_EQ(text.rfind(head, 0), 0u) << text;
    EXPECT_NE(text.find(c.nameSet), std::string::npos) << text;
    for (const char* line : {"SET InstallDrive=C:\r\n", "SET Version=1.2\r\n", "SET OldVersion=\r\n", "SET Portable=0\r\n",
                             "SET OS=36\r\n", "SET OSMajor=6\r\n", "SET OSMinor=1\r\n", "SET OSName=7\r\n"})
      EXPECT_NE(text.find(line), std::string::npos) << line;
    const std::string tail = "copy \"%~f0\" \"%InstallDir%\\copy.bat\" >nul\r\n";
    EXPECT_EQ(text.size() >= tail.size() ? text.substr(text.size() - tail.size()) : text, tail);
    // The names in their order, each group in its form.
    std::vector<std::string> names;
    for (size_t at = text.find("\r\nSET "); at != std::string::npos; at = text.find("\r\nSET ", at + 2)) {
      const size_t start = at + 6 + (text[at + 6] == '"' ? 1 : 0);
      names.push_back(text.substr(start, text.find('=', start) - start));
      EXPECT_EQ(text[at + 6] == '"', names.size() <= std::size(quoted)) << names.back();
    }
    std::vector<std::string> expected(std::begin(quoted), std::end(quoted));
    expected.insert(expected.end(), std::begin(unquoted), std::end(unquoted));
    EXPECT_EQ(names, expected);
    TearDown();
  }
}

// /b1: /b2: /b3: add lines to the three install batches: "~~" separates the lines, a back-quote
// stands for a double quote, and a configured text without a final line break gets one first.
class BatchAdditions : public test::ProductInstallTest {
 protected:
  void SetUp() override { useProduct(kProduct); }
  static constexpr const char* kProduct = "RpE2eBatchAdditions";
};

TEST_F(BatchAdditions, CommandLineAdditionsEndTheirBatches) {
  test::InstallerProject project("Batch Additions");
  project.json()["product"]["uninstallKey"] = kProduct;
  project.json()["options"]["flags"] = "0x44";  // uninstall support, always write the log
  project.json()["options"]["logPreInstallBatch"] = true;
  project.json()["batches"]["preInstall"] = "echo configured";
  project.json()["batches"]["exit"] = "echo configured exit>\"%InstallDir%\\exit.txt\"";
  project.file("app.txt", "app");
  test::BuiltInstaller setup = project.build();
  ASSERT_TRUE(setup.ok) << setup.error;

  test::ProcessResult result = runInstaller(
      setup.path, L"/silent /b1:\"echo `one two`~~echo three\" /B2:\"echo post>`%InstallDir%\\post.txt`\" "
                  L"-b3:\"echo added exit>>`%InstallDir%\\exit.txt`\"");
  ASSERT_TRUE(result.ended);
  EXPECT_EQ(contentsOf(folder / "app.txt"), "app");

  std::string log = contentsOf(folder / "Uninstall" / "Install.log");
  EXPECT_NE(log.find("\r\nRunning Pre-Installation Batch...\r\nconfigured\r\n\"one two\"\r\nthree\r\n\r\n"),
            std::string::npos)
      << log;
  // An empty configured text takes the addition alone; the exit batch runs after the log is done.
  EXPECT_EQ(contentsOf(folder / "post.txt"), "post\r\n");
  EXPECT_EQ(contentsOf(folder / "exit.txt"), "configured exit\r\nadded exit\r\n");
  EXPECT_FALSE(fs::exists(folder / "SETUPBAT.BAT"));
}

}  // namespace
}  // namespace rp
