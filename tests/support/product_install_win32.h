#pragma once
// The product fixture of the end-to-end tests: one product per test, installed into
// C:\rp-e2e\<name> with the uninstall key <name>; the folder and the key are removed before the
// test and after it.
//
//   class InstallRun : public rp::test::ProductInstallTest {};
//   TEST_F(InstallRun, Something) {
//     prepare("RpE2eSomething");                   // product name, unique per test
//     project->file("a.txt", "x");
//     ASSERT_EQ(install(), 0u);                     // built, run with /silent /d:"folder"
//     EXPECT_EQ(test::readText(folder / "a.txt"), "x");
//   }
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp::test {

class ProductInstallTest : public ::testing::Test {
 protected:
  // Names the product and removes what an earlier run left (its folder and uninstall key).
  void useProduct(const std::string& name);
  // A fresh project for the product: uninstall key = name, options.flags 0x44 (uninstall support,
  // always write the log), a fixed build time.
  void newProject();
  // Both: the usual start of a test.
  void prepare(const std::string& name) {
    useProduct(name);
    newProject();
  }
  void TearDown() override;

  // Builds the project (a failed build is a test failure).
  BuiltInstaller build();
  // "installer" mode /d:"target" (the product's folder unless given); without the folder part
  // when useFolderOverride is false.
  std::wstring commandLine(const BuiltInstaller& setup, const std::wstring& mode,
                           const std::filesystem::path& target = {}) const;
  // Builds and runs the installer with the mode and the extra arguments; the exit code (999 when
  // the build failed). The run must end within two minutes.
  DWORD install(const std::wstring& extra = L"", const std::filesystem::path& installFolder = {},
                const wchar_t* mode = L"/silent");
  // Runs an installer made elsewhere with the mode and /d:"folder" (as commandLine does); it must
  // start and end within two minutes.
  ProcessResult runInstaller(const std::filesystem::path& installer, const std::wstring& mode = L"/silent");

  // The uninstall key below HKEY_LOCAL_MACHINE, the uninstall folder and its records.
  std::wstring key() const;
  std::filesystem::path uninstallFolder() const { return folder / "Uninstall"; }
  std::string log() const;   // "Install.log", or "<missing>"
  std::string data() const;  // "Uninstall.DAT", or "<missing>"
  // The narrow path form of a path, as the records store it.
  static std::string narrow(const std::filesystem::path& path);

  std::string product;
  std::filesystem::path folder;
  bool useFolderOverride = true;
  std::unique_ptr<InstallerProject> project;
  BuiltInstaller built;  // the last installer install() built
};

}  // namespace rp::test
