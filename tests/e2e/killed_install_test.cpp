// End to end: an installation of a few hundred files is killed at several points (during the
// file loop, once the files are written, while the records are written). Running the installer
// again completes, and the uninstall that follows leaves nothing of the product behind: no file,
// folder or registry value, recorded by either run. A run with other files after the killed one
// still removes what the killed run wrote (the install journal carries it over).
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "core/text.h"
#include "records/uninstall_data.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::keyExists;
using test::kUninstallKey;
using test::readText;
using test::wide;

constexpr int kFileCount = 300;

std::string fileName(int i) { return "d" + std::to_string(i % 10) + "\\f" + std::to_string(1000 + i) + ".txt"; }

bool present(const fs::path& p) { return GetFileAttributesW(p.c_str()) != INVALID_FILE_ATTRIBUTES; }

int filesPresent(const fs::path& folder) {
  int n = 0;
  for (int i = 0; i < kFileCount; ++i) n += present(folder / fileName(i));
  return n;
}

bool valueExists(HKEY root, const std::wstring& key, const wchar_t* name) {
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

class KilledInstall : public ::testing::Test {
 protected:
  void prepare(const std::string& name) {
    product = name;
    folder = fs::path("C:\\rp-e2e") / name;
    cleanUp();
    test::useOwnTempFolder(name);
  }
  void TearDown() override {
    if (!product.empty()) cleanUp();
  }
  void cleanUp() {
    for (const std::wstring& k : {key(), key() + L".partial", productKey()}) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, k.c_str());
    }
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // An installer of kFileCount files in ten folders (plus `extra`), recording the install-folder
  // registry value for removal.
  test::BuiltInstaller build(const std::vector<std::string>& extra = {}) {
    test::InstallerProject project(product);
    project.json()["product"]["uninstallKey"] = product;
    project.json()["options"]["flags"] = "0x44";
    project.json()["options"]["flags2"] = 0x2000;
    project.json()["product"]["installFolderRegistryValue"] = "\\HKLM\\" + narrowProductKey() + "\\Folder";
    for (const std::string& name : extra) project.file(name, "extra " + name);
    for (int i = 0; i < kFileCount; ++i) project.file(fileName(i), std::string(3000 + i, char('a' + i % 26)));
    test::BuiltInstaller setup = project.build(fs::path("C:\\rp-e2e") / ("setup-" + product + std::to_string(++builds) + ".exe"));
    EXPECT_TRUE(setup.ok) << setup.error;
    return setup;
  }
  std::wstring commandLine(const test::BuiltInstaller& setup) const {
    return L"\"" + setup.path.wstring() + L"\" /silent /d:\"" + folder.wstring() + L"\"";
  }
  // Starts the installer and kills it as soon as `reached` holds (polled without pause).
  // Returns false when the installer ended first.
  bool installKilledWhen(const test::BuiltInstaller& setup, const std::function<bool()>& reached) {
    auto process = test::RunningProcess::start(setup.path.wstring(), commandLine(setup));
    EXPECT_TRUE(process.has_value());
    if (!process) return false;
    while (process->running()) {
      if (reached()) {
        process->terminate(99);
        process->wait(10000);
        return true;
      }
      Sleep(0);
    }
    return false;
  }
  void installToTheEnd(const test::BuiltInstaller& setup) {
    test::ProcessResult r = test::runProcess(setup.path.wstring(), commandLine(setup), 180000);
    EXPECT_TRUE(r.started && r.ended);
  }
  // Runs the uninstaller; everything either run made must be gone afterwards.
  void uninstallAndExpectNothingLeft() {
    const fs::path uninstaller = folder / "Uninstall" / "uninstall.exe";
    ASSERT_TRUE(present(uninstaller));
    const std::wstring line = L"\"" + uninstaller.wstring() + L"\" /u:\"" + wide(product) + L"\" /a";
    test::ProcessResult r = test::runProcess(uninstaller.wstring(), line, 180000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(keyExists(key()));
    EXPECT_FALSE(keyExists(key() + L".partial"));
    EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, productKey(), L"Folder"));
    // The self-removal batch takes the uninstaller and the uninstall folder after the process ends.
    for (int i = 0; i < 300 && present(folder / "Uninstall"); ++i) Sleep(100);
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec))
      ADD_FAILURE() << "left behind: " << e.path().string();
  }
  std::wstring key() const { return kUninstallKey + wide(product); }
  std::wstring productKey() const { return L"Software\\" + wide(product); }
  std::string narrowProductKey() const { return "Software\\" + product; }

  std::string product;
  fs::path folder;
  int builds = 0;
};

TEST_F(KilledInstall, RunningTheInstallerAgainCompletesAndTheUninstallRemovesEverything) {
  struct KillPoint {
    const char* product;
    const char* when;
    std::function<bool(const fs::path& folder, const std::wstring& key)> reached;
  };
  const KillPoint points[] = {
      {"RpE2eKilledInFileLoop", "during the file loop",
       [](const fs::path& f, const std::wstring&) { return present(f / fileName(kFileCount / 3)); }},
      {"RpE2eKilledAfterFiles", "once the last file is there",
       [](const fs::path& f, const std::wstring&) { return present(f / fileName(kFileCount - 1)); }},
      {"RpE2eKilledInRecords", "while the records are written",
       [](const fs::path& f, const std::wstring& key) {
         return present(f / "Uninstall" / "Uninstall.DAT.new") || present(f / "Uninstall" / "Uninstall.DAT") ||
                keyExists(key + L".partial");
       }},
  };
  for (const KillPoint& point : points) {
    SCOPED_TRACE(point.when);
    prepare(point.product);
    const test::BuiltInstaller setup = build();
    ASSERT_TRUE(setup.ok);
    const bool killed = installKilledWhen(setup, [&] { return point.reached(folder, key()); });
    // Where the kill landed: how far the records had come.
    RecordProperty(std::string(point.product) + "_killed", killed ? "yes" : "ended first");
    RecordProperty(std::string(point.product) + "_files", filesPresent(folder));
    RecordProperty(std::string(point.product) + "_records", present(folder / "Uninstall" / "Uninstall.DAT") ? "yes" : "no");
    RecordProperty(std::string(point.product) + "_entry", keyExists(key()) ? "yes" : "no");

    installToTheEnd(setup);
    EXPECT_EQ(filesPresent(folder), kFileCount);
    EXPECT_TRUE(keyExists(key()));
    EXPECT_FALSE(keyExists(key() + L".partial"));
    EXPECT_FALSE(present(folder / "Uninstall" / "Uninstall.journal"));
    const UninstallData data = ParseUninstallData(readText(folder / "Uninstall" / "Uninstall.DAT"));
    EXPECT_GE(data.mainEntries.size(), static_cast<std::size_t>(kFileCount));
    uninstallAndExpectNothingLeft();
    cleanUp();
  }
}

// The killed run wrote files that the next run (another version) does not install: the journal
// the killed run left carries them into the records, so the uninstall removes them too.
TEST_F(KilledInstall, FilesOfAKilledRunAreRecordedByTheNextRunWithOtherFiles) {
  prepare("RpE2eKilledThenOther");
  const test::BuiltInstaller first = build({"old-only\\a.txt", "old-only\\b.txt"});
  ASSERT_TRUE(first.ok);
  ASSERT_TRUE(installKilledWhen(first, [&] { return present(folder / fileName(kFileCount / 3)); }));
  ASSERT_TRUE(present(folder / "old-only" / "a.txt"));
  EXPECT_FALSE(keyExists(key()));
  EXPECT_TRUE(present(folder / "Uninstall" / "Uninstall.journal"));

  const test::BuiltInstaller second = build();
  ASSERT_TRUE(second.ok);
  installToTheEnd(second);
  EXPECT_TRUE(keyExists(key()));
  const std::string data = readText(folder / "Uninstall" / "Uninstall.DAT");
  EXPECT_NE(data.find(toNarrowPath(fromWide((folder / "old-only" / "a.txt").wstring())) + "\r\n"), std::string::npos);
  uninstallAndExpectNothingLeft();
}

}  // namespace
}  // namespace rp
