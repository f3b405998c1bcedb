/*
 * Gives an end-to-end test a real product to install, with a folder and an uninstall key that both
 * follow from one name. useProduct has to run before newProject, which copies that name into the
 * project. install then builds the project, composes the command line and runs the result, and
 * TearDown clears the folder and key again.
 */
#include "tests/support/product_install_win32.h"

#include "core/text.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/process_runner_win32.h"

namespace rp::test {

namespace fs = std::filesystem;

void ProductInstallTest::useProduct(const std::string& name) {
  product = name;
  folder = fs::path("C:\\rp-e2e") / name;
  // The error_code form keeps a failed removal from throwing; a folder that does not exist is no
  // error.
  std::error_code ec;
  fs::remove_all(folder, ec);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
}

void ProductInstallTest::newProject() {
  project = std::make_unique<InstallerProject>(product);
  project->json()["product"]["uninstallKey"] = product;
  project->json()["options"]["flags"] = "0x44";  // uninstall support, always write the log
  project->json()["time"] = "2023-04-05T06:07:08Z";
}

void ProductInstallTest::TearDown() {
  // Without a name, key() would be the bare kUninstallKey prefix, and the delete below would not
  // be limited to one product.
  if (product.empty()) return;
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
  std::error_code ec;
  fs::remove_all(folder, ec);
}

BuiltInstaller ProductInstallTest::build() {
  BuiltInstaller setup = project->build();
  // ASSERT needs a void function, so the failure is only recorded here and callers check ok
  // themselves.
  EXPECT_TRUE(setup.ok) << setup.error;
  return setup;
}

std::wstring ProductInstallTest::commandLine(const BuiltInstaller& setup, const std::wstring& mode,
                                             const fs::path& target) const {
  std::wstring line = quotedPath(setup.path.wstring());
  if (!mode.empty()) line += L" " + mode;
  // With mode /silent and the product Demo the line ends in: /silent /d:"C:\rp-e2e\Demo"
  if (useFolderOverride) line += L" /d:\"" + (target.empty() ? folder : target).wstring() + L"\"";
  return line;
}

DWORD ProductInstallTest::install(const std::wstring& extra, const fs::path& installFolder, const wchar_t* mode) {
  BuiltInstaller setup = build();
  if (!setup.ok) return 999;
  built = setup;
  // extra is appended as it stands, so it must begin with a space.
  ProcessResult r = runProcess(setup.path.wstring(), commandLine(setup, mode, installFolder) + extra, 120000);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.ended);
  return r.exitCode;
}

ProcessResult ProductInstallTest::runInstaller(const fs::path& installer, const std::wstring& mode) {
  std::wstring line = quotedPath(installer.wstring());
  if (!mode.empty()) line += L" " + mode;
  if (useFolderOverride) line += L" /d:\"" + folder.wstring() + L"\"";
  ProcessResult r = runProcess(installer.wstring(), line, 120000);
  EXPECT_TRUE(r.started);
  EXPECT_TRUE(r.ended);
  return r;
}

std::wstring ProductInstallTest::key() const { return kUninstallKey + wide(product); }

std::string ProductInstallTest::log() const { return readText(uninstallFolder() / "Install.log"); }

std::string ProductInstallTest::data() const { return readText(uninstallFolder() / "Uninstall.DAT"); }

std::string ProductInstallTest::narrow(const fs::path& path) { return toNarrowPath(fromWide(path.wstring())); }

}  // namespace rp::test
