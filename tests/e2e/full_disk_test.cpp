// End to end on a full disk: a small ext2 image mapped as a drive of the prefix
// (tests/wine/small_disk.sh; needs root for mount, else the tests skip). There Wine fails a write
// that does not fit with error 112, as Windows does. A file that was not written whole does not
// stay at its name, and the uninstall entry is written only when the uninstaller and the
// "Uninstall.DAT" it names are whole.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "records/uninstall_data.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/test_paths.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::readText;
using test::wide;


// Runs the disk script through Wine (a Unix program: its process handle does not follow the
// script, so the caller waits for the effect).
void diskScript(const std::string& arguments) {
  const std::string script = test::sourceDir() + "/tests/wine/small_disk.sh";
  const std::wstring line = L"/bin/bash \"" + wide(script) + L"\" " + wide(arguments);
  auto process = test::RunningProcess::start(L"Z:\\bin\\bash", line);
  if (process) process->wait(30000);
}

bool waitFor(const std::function<bool()>& done) {
  for (int i = 0; i < 300; ++i) {
    if (done()) return true;
    Sleep(50);
  }
  return false;
}

bool driveReady(char letter) {
  const std::wstring path = std::wstring(1, wchar_t(letter)) + L":\\lost+found";
  DWORD a = GetFileAttributesW(path.c_str());
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

class FullDisk : public ::testing::Test {
 protected:
  // A fresh disk of the size as drive `letter` (each test its own, so they can run in parallel).
  void mount(const std::string& name, int sizeKiB, char letter) {
    name_ = name;
    letter_ = letter;
    folder = std::wstring(1, wchar_t(letter)) + L":\\app";
    diskScript("mount " + name + " " + std::to_string(sizeKiB) + " " + letter);
    if (!waitFor([letter] { return driveReady(letter); })) GTEST_SKIP() << "no small disk (mounting a loop image needs root)";
    mounted_ = true;
  }
  void fill() {
    diskScript("fill " + name_);
    ASSERT_TRUE(waitFor([this] { return fs::exists(folder.root_path() / ".filled"); }));
  }
  void TearDown() override {
    if (!product.empty()) {
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, key().c_str());
      RegDeleteTreeW(HKEY_LOCAL_MACHINE, (key() + L".partial").c_str());
      RegDeleteKeyW(HKEY_LOCAL_MACHINE, (key() + L".partial").c_str());
    }
    if (mounted_) {
      diskScript("unmount " + name_ + " " + letter_);
      const char letter = letter_;
      waitFor([letter] { return !driveReady(letter); });
    }
  }
  void makeProject(const std::string& name) {
    product = name;
    project = std::make_unique<test::InstallerProject>(name);
    project->json()["product"]["uninstallKey"] = name;
    project->json()["options"]["flags"] = "0x44";
    test::useOwnTempFolder(name);
  }
  // Installs silently into <drive>:\app; returns false when the installer could not be built.
  bool install() {
    test::BuiltInstaller setup = project->build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return false;
    const std::wstring line = L"\"" + setup.path.wstring() + L"\" /silent /d:\"" + folder.wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return true;
  }
  std::wstring key() const { return kUninstallKey + wide(product); }
  fs::path uninstaller() const { return folder / "Uninstall" / "uninstall.exe"; }
  fs::path dataFile() const { return folder / "Uninstall" / "Uninstall.DAT"; }
  bool entryExists() const { return test::registryText(key(), L"UninstallString") != L"<missing>"; }

  // Every file below the install folder is one the test expects whole, at its size.
  void expectOnlyWholeFiles(const std::map<std::string, std::uintmax_t>& whole) {
    std::error_code ec;
    for (const fs::directory_entry& e : fs::recursive_directory_iterator(folder, ec)) {
      if (!e.is_regular_file()) continue;
      const std::string name = e.path().filename().string();
      // The log of the run and the journal of its records are written as far as the disk allows.
      if (name == "Install.log" || name == "Uninstall.journal") continue;
      auto it = whole.find(name);
      if (it == whole.end()) {
        ADD_FAILURE() << "left behind: " << e.path().string() << " (" << e.file_size() << " bytes)";
        continue;
      }
      if (it->second != 0) { EXPECT_EQ(e.file_size(), it->second) << name; }
    }
  }

  std::string product;
  fs::path folder;
  std::unique_ptr<test::InstallerProject> project;

 private:
  std::string name_;
  char letter_ = 0;
  bool mounted_ = false;
};

// The files fit, the uninstaller (a copy of the installer) does not: it must not stay truncated,
// and without it no entry is written.
TEST_F(FullDisk, NoRoomForTheUninstallerLeavesNoEntry) {
  // A disk 1 MiB larger than the uninstaller (the runtime's image), then a file of 1.2 MiB.
  const int runtimeKiB = static_cast<int>(fs::file_size(test::runtimeExecutable()) / 1024);
  mount("uninstaller", runtimeKiB + 1024, 'R');
  if (IsSkipped()) return;
  makeProject("RpE2eFullDiskUninstaller");
  project->file("small.txt", "small");
  project->file("zeros.bin", std::string(1200 * 1024, '\0'));  // deflates to almost nothing
  ASSERT_TRUE(install());
  EXPECT_EQ(readText(folder / "small.txt"), "small");
  ASSERT_TRUE(fs::exists(folder / "zeros.bin"));  // the files fit; what did not is the uninstaller
  EXPECT_FALSE(fs::exists(uninstaller()));
  EXPECT_FALSE(entryExists());
  EXPECT_EQ(test::registryText(key(), L"DisplayName"), L"<missing>");
  expectOnlyWholeFiles({{"small.txt", 5}, {"zeros.bin", 1200 * 1024}, {"Uninstall.DAT", 0}});
}

// A file larger than the disk fails and is removed; the space it took comes back, so the
// uninstaller and its records are whole and the entry is written; the uninstall then completes.
TEST_F(FullDisk, AFileThatDoesNotFitIsRemovedAndTheRestIsRegistered) {
  mount("bigfile", 6144, 'S');
  if (IsSkipped()) return;
  makeProject("RpE2eFullDiskBigFile");
  project->file("small.txt", "small");
  project->file("huge.bin", std::string(8 * 1024 * 1024, '\0'));
  ASSERT_TRUE(install());
  EXPECT_FALSE(fs::exists(folder / "huge.bin"));
  EXPECT_EQ(readText(folder / "small.txt"), "small");
  ASSERT_TRUE(fs::exists(uninstaller()));
  const std::uintmax_t uninstallerSize = fs::file_size(test::runtimeExecutable());  // built from its image
  EXPECT_EQ(fs::file_size(uninstaller()), uninstallerSize);
  EXPECT_TRUE(entryExists());
  const std::string log = readText(folder / "Uninstall" / "Install.log");
  EXPECT_NE(log.find("huge.bin"), std::string::npos) << log;
  expectOnlyWholeFiles({{"small.txt", 5}, {"uninstall.exe", uninstallerSize}, {"Uninstall.DAT", 0}});
  EXPECT_FALSE(ParseUninstallData(readText(dataFile())).strings.empty());

  const std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\" /a";
  test::ProcessResult r = test::runProcess(uninstaller().wstring(), line, 120000);
  EXPECT_TRUE(r.ended);
  EXPECT_FALSE(entryExists());
  EXPECT_FALSE(fs::exists(folder / "small.txt"));
  EXPECT_TRUE(waitFor([&] { return !fs::exists(uninstaller()); }));
}

// No block left at all: nothing is whole, so nothing may look installed.
TEST_F(FullDisk, NoBlockLeftRegistersNothing) {
  mount("noblock", 2048, 'T');
  if (IsSkipped()) return;
  makeProject("RpE2eFullDiskNoBlock");
  project->file("small.txt", "small");
  project->file("sub\\other.txt", "other");
  std::error_code ec;
  fs::create_directories(folder / "Uninstall", ec);
  fs::create_directories(folder / "sub", ec);
  fill();
  ASSERT_TRUE(install());
  EXPECT_FALSE(entryExists());
  expectOnlyWholeFiles({});
}

}  // namespace
}  // namespace rp
