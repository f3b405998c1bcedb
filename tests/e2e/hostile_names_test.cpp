// End to end with archive names the builder refuses, written by the independent reference encoder
// (as a payload from elsewhere or a tampered one carries them): the runtime writes none of them
// outside the install folder, records only files it made, and the uninstall that follows completes.
// An "Uninstall.DAT" naming paths of such forms removes nothing.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "builder/pe_image.h"
#include "records/uninstall_data.h"
#include "tests/conformance/reference_payload_encoder.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp::conformance {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::readText;
using test::wide;

// Where each hostile name would land if the runtime trusted it; "app" is the install folder.
const fs::path kBase = "C:\\rp-e2e\\RpE2eHostileNames";

struct HostileName {
  std::string name;
  std::string wouldLand;  // path below kBase a trusting runtime would write, "" when no file results
};

std::vector<HostileName> hostileNames() {
  return {
      {"..\\escape1.txt", "escape1.txt"},
      {"sub\\..\\..\\escape2.txt", "escape2.txt"},
      {"../escape3.txt", "escape3.txt"},
      {"C:\\rp-e2e\\RpE2eHostileNames\\absolute.txt", "absolute.txt"},
      {"\\rp-e2e\\RpE2eHostileNames\\rooted.txt", "rooted.txt"},
      {"C:drive.txt", ""},
      {"CON", ""},
      {"NUL.txt", ""},
      {"COM1", ""},
      {"lpt1.log", ""},
      {"sub\\AUX\\x.txt", ""},
      {"good.txt:stream", ""},
      {"trailing.txt.", "app\\trailing.txt"},
      {"blank.txt ", "app\\blank.txt"},
      {"wild*.txt", ""},
      {std::string(300, 'n') + ".txt", ""},
      {"deep\\" + std::string(200, 'd') + "\\" + std::string(60, 'e') + ".txt", ""},
  };
}

ReferenceConfiguration configurationFor(const std::string& product) {
  ReferenceConfiguration c;
  c.flags = 0x44;  // uninstall support
  c.product = std::u16string(product.begin(), product.end());
  c.company = u"Conformance";
  c.version = "1.0";
  c.uninstallSubdir = u"Uninstall";
  c.uninstallerFile = "uninstall.exe";
  c.uninstallKey = c.product;
  c.titleSize = 1.0;
  c.stretchMode = 2;
  c.strings.assign(150, {u""});
  c.strings[0] = {u"<product> Setup"};
  return c;
}

class HostileNames : public ::testing::Test {
 protected:
  const std::string product = "RpE2eHostileNames";
  const fs::path folder = kBase / "app";
  void SetUp() override {
    std::error_code ec;
    fs::remove_all(kBase, ec);
    fs::create_directories(kBase, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kUninstallKey + wide(product)).c_str());
    test::useOwnTempFolder(product);
    work = std::make_unique<test::TempFolder>("hostile");
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (kUninstallKey + wide(product)).c_str());
    std::error_code ec;
    fs::remove_all(kBase, ec);
  }
  fs::path makeInstaller(const std::string& payload) {
    const std::vector<std::uint8_t> runtime = test::readFileBytes(test::runtimeExecutable());
    const builder::SetupSectionResult r =
        builder::addSetupSection(runtime, std::vector<std::uint8_t>(payload.begin(), payload.end()), false);
    EXPECT_TRUE(r.ok) << r.error;
    const fs::path path = work->path() / (product + ".exe");
    EXPECT_TRUE(test::writeFileBytes(path, r.image));
    return path;
  }
  DWORD run(const fs::path& program, const std::wstring& arguments) {
    const test::ProcessResult r =
        test::runProcess(program.wstring(), test::quotedPath(program.wstring()) + arguments, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r.exitCode;
  }
  fs::path dataFile() const { return folder / "Uninstall" / "Uninstall.DAT"; }
  std::unique_ptr<test::TempFolder> work;
};

TEST_F(HostileNames, AreNeitherWrittenOutsideNorRecordedAndTheUninstallCompletes) {
  // Files beside the install folder that a trusting runtime would overwrite (and its uninstall delete).
  for (const HostileName& h : hostileNames())
    if (!h.wouldLand.empty() && h.wouldLand.rfind("app\\", 0) != 0)
      std::ofstream(kBase / h.wouldLand, std::ios::binary) << "keep";

  std::vector<RefFile> files;
  RefFile good;
  good.name = "good.txt";
  good.data = "good";
  files.push_back(good);
  good.name = "sub\\good2.txt";
  files.push_back(good);
  for (const HostileName& h : hostileNames()) {
    RefFile f;
    f.name = h.name;
    f.data = "hostile";
    files.push_back(f);
  }
  // A configured shortcut whose name steps out of the folder it is placed in.
  ReferenceConfiguration configuration = configurationFor(product);
  RefShortcut link;
  link.target = u"good.txt";
  link.name = u"..\\..\\escape-link";
  link.extraFolder = (folder / "links").string();
  configuration.shortcuts.push_back(link);
  const EncodedPayload p = encodePayload(encodeConfigurationStream(configuration).bytes,
                                         encodeArchive(files), PayloadOptions{});
  EXPECT_EQ(run(makeInstaller(p.bytes), L" /silent /d:\"" + folder.wstring() + L"\""), 1u);

  EXPECT_EQ(readText(folder / "good.txt"), "good");
  EXPECT_EQ(readText(folder / "sub" / "good2.txt"), "good");
  for (const HostileName& h : hostileNames()) {
    SCOPED_TRACE(h.name.substr(0, 40));
    if (h.wouldLand.empty()) continue;
    if (h.wouldLand.rfind("app\\", 0) == 0)
      EXPECT_FALSE(fs::exists(kBase / h.wouldLand));
    else
      EXPECT_EQ(readText(kBase / h.wouldLand), "keep");
  }
  EXPECT_FALSE(fs::exists(fs::current_path() / "drive.txt"));
  EXPECT_FALSE(fs::exists(kBase / "escape-link.lnk"));

  // Every recorded file exists and lies in the install folder.
  const UninstallData data = ParseUninstallData(readText(dataFile()));
  int recordedFiles = 0;
  for (const std::string& line : data.mainEntries) {
    if (line.empty() || line[0] == '~' || line[0] == '!' || line[0] == '^' || line[0] == '*') continue;
    ++recordedFiles;
    EXPECT_EQ(line.rfind(folder.string() + "\\", 0), 0u) << line;
    EXPECT_TRUE(fs::is_regular_file(line)) << line;
  }
  EXPECT_GE(recordedFiles, 2);
  const std::string log = readText(folder / "Uninstall" / "Install.log");
  EXPECT_NE(log.find("device name"), std::string::npos) << log.substr(0, 2000);

  // A tampered data file naming paths of the refused forms outside the folder (and a victim).
  std::ofstream(kBase / "victim.txt", std::ios::binary) << "keep";
  fs::create_directories(kBase / "empty-neighbour");
  const std::string tampered = folder.string() + "\\..\\victim.txt\r\n" + folder.string() + "\\CON\r\n" +
                               kBase.string() + "\\victim.txt:stream\r\n" + kBase.string() + "\\victim.txt.\r\n" +
                               "victim.txt\r\n~" + folder.string() + "\\..\\empty-neighbour\r\n";
  const std::string original = readText(dataFile());
  std::ofstream(dataFile(), std::ios::binary) << tampered << original;

  const fs::path uninstaller = folder / "Uninstall" / "uninstall.exe";
  ASSERT_TRUE(fs::exists(uninstaller));
  EXPECT_EQ(run(uninstaller, L" /u:\"" + wide(product) + L"\" /a"), 0u);
  for (int i = 0; i < 300 && fs::exists(uninstaller); ++i) Sleep(100);
  EXPECT_EQ(test::registryText(kUninstallKey + wide(product), L"DisplayName"), L"<missing>");
  EXPECT_FALSE(fs::exists(dataFile()));
  EXPECT_FALSE(fs::exists(folder / "good.txt"));
  EXPECT_EQ(readText(kBase / "victim.txt"), "keep");
  EXPECT_TRUE(fs::is_directory(kBase / "empty-neighbour"));
  for (const HostileName& h : hostileNames())
    if (!h.wouldLand.empty() && h.wouldLand.rfind("app\\", 0) != 0) {
      EXPECT_EQ(readText(kBase / h.wouldLand), "keep") << h.wouldLand;
    }
}

}  // namespace
}  // namespace rp::conformance
