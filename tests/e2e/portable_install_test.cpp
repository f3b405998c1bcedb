// End to end: installations whose folder is on a removable, optical or RAM drive ("portable"),
// against the same product on a network drive and on the fixed drive C:. The test prefix has
// J: as a floppy, I: as a CD-ROM and K: as a network drive (tests/wine/prefix.sh).
//
// Every case installs one product with a shared file, a configured Start-menu shortcut, a root
// shortcut, registry entries and the product key, a file association, a firewall exception and
// batches that write %Portable%; the product asks for no Start-menu shortcuts, registry work,
// associations or firewall exceptions when portable (ProductFlags2 0x800, 0x8000, 0x20000,
// 0x80000). The checks after the installation, after a second installation and after the
// uninstallation are the case's expectations.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/product_round_trip_win32.h"
#include "tests/support/shell_link_reader_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::shellFolder;
using test::wide;

const wchar_t* kSharedDlls = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

struct PortableCase {
  const char* product;
  wchar_t drive;
  bool noUninstallWhenPortable;  // flags-high 0x1000000
  bool portable;                 // expected: the drive is removable or optical
  bool uninstallSupport;         // expected: uninstaller, entry and "Uninstall.DAT" written
};

const PortableCase kCases[] = {
    {"RpE2ePortFloppy", L'J', false, true, true},
    {"RpE2ePortCdRom", L'I', false, true, true},
    {"RpE2ePortFloppyNoUninst", L'J', true, true, false},
    {"RpE2ePortNetwork", L'K', true, false, true},
    {"RpE2ePortFixed", L'C', true, false, true},
};

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

std::string lower(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

bool hasSharedCount(const std::wstring& path) { return test::rawValue(HKEY_LOCAL_MACHINE, kSharedDlls, path).found; }

class PortableE2e : public test::ProductRoundTripTest, public ::testing::WithParamInterface<PortableCase> {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    cleanExtras();
    ProductRoundTripTest::TearDown();
    CoUninitialize();
  }

  // Names, folders and the project of one case.
  void start(const PortableCase& c) {
    prepareRoundTrip(c.product);
    folder = fs::path(std::wstring(1, c.drive) + L":\\rp-e2e") / c.product;
    name = wide(c.product);
    menu = fs::path(shellFolder(CSIDL_PROGRAMS)) / (name + L" Menu");
    rootLink = fs::path(std::wstring(1, c.drive) + L":\\" + name + L" Go.lnk");
    extension = L".rpport" + std::wstring(1, towlower(c.drive)) + (c.noUninstallWhenPortable ? L"n" : L"");
    batchOutput = fs::path("C:\\rp-e2e") / (name + L"-install.txt");
    uninstallBatchOutput = fs::path("C:\\rp-e2e") / (name + L"-uninstall.txt");
    cleanExtras();
    // The counts go into an existing key only (a fresh prefix has none).
    HKEY counters = nullptr;
    if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &counters, nullptr) ==
        ERROR_SUCCESS)
      RegCloseKey(counters);

    nlohmann::json& j = project->json();
    j["product"]["startMenuFolder"] = c.product + std::string(" Menu");
    j["product"]["registryKey"] = c.product + std::string(" Key");
    j["product"]["sharedFolder"] = c.product + std::string(" Shared");
    j["product"]["portableSharedFolder"] = "Shared";
    j["options"]["flags2"] = "0xA8800";
    j["options"]["noUninstallWhenPortable"] = c.noUninstallWhenPortable;
    project->file("app.exe", "program");
    project->file("rpport.dll", "shared bytes", {{"kind", "shared"}});
    // A relative folder override: below the portable shared subfolder, else below the shared folder.
    project->file("rpsub.dll", "sub bytes", {{"kind", "shared"}, {"destination", "sub\\"}});
    j["shortcuts"] = nlohmann::json::array({{{"target", "%InstallDir%\\app.exe"}, {"name", "App"}, {"startMenu", true}}});
    j["rootShortcut"] = {{"target", "\"%InstallDir%\\app.exe\" /from-root"}, {"name", "<product> Go"}};
    j["registry"]["entries"] = "\\HKLM\\Software\\" + std::string(c.product) + ",Where,1,here,3\r\n";
    const std::string ext(extension.begin(), extension.end());
    j["associations"] = nlohmann::json::array({{{"kind", 1},
                                                 {"extension", ext},
                                                 {"label", c.product + std::string(".Doc")},
                                                 {"description", "Portable document"},
                                                 {"verb", "open"},
                                                 {"verbText", "&Open"},
                                                 {"command", "\"%InstallDir%\\app.exe\" \"%1\""},
                                                 {"language", ""},
                                                 {"icon", ""}}});
    j["firewall"] = "app.exe;RpE2e Portable App;0;\r\n";
    j["batches"]["postInstall"] = "echo Portable=%Portable%>\"" + narrow(batchOutput) + "\"\r\n";
    j["uninstall"]["batchBefore"] = "echo Portable=%Portable%>\"" + narrow(uninstallBatchOutput) + "\"\r\n";
  }

  void cleanExtras() {
    if (name.empty()) return;
    std::error_code ec;
    fs::remove_all(menu, ec);
    fs::remove(rootLink, ec);
    fs::remove(batchOutput, ec);
    fs::remove(uninstallBatchOutput, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\" + name).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (L"Software\\" + name).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\" + name + L" Key").c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (L"Software\\" + name + L" Key").c_str());
    for (const std::wstring& k : {extension, name + L".Doc"}) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
      RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
    }
    for (const std::wstring& path : {sharedPath, subPath}) {
      if (path.empty()) continue;
      fs::remove(path, ec);
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSharedDlls, path.c_str());
    }
    if (!sharedPath.empty()) fs::remove_all(fs::path(sharedPath).parent_path(), ec);
  }

  // The shared file: below the install folder's portable subfolder in a portable installation,
  // else the first path the uninstall entry's "SharedFiles" names.
  std::wstring sharedFile(const PortableCase& c) {
    if (c.portable) return (folder / "Shared" / "rpport.dll").wstring();
    std::wstring shared = test::textOf(HKEY_LOCAL_MACHINE, key(), L"SharedFiles");
    const size_t end = shared.find(L'"', 1);
    if (shared.empty() || shared.front() != L'"' || end == std::wstring::npos) return L"<no SharedFiles: " + shared + L">";
    return shared.substr(1, end - 1);
  }

  std::wstring name, extension, sharedPath, subPath;
  fs::path menu, rootLink, batchOutput, uninstallBatchOutput;
};

TEST_P(PortableE2e, InstallsReinstallsAndUninstalls) {
  const PortableCase& c = GetParam();
  start(c);
  // The machine's own values of the same names, which a portable installation leaves alone.
  if (c.portable) {
    test::setText(HKEY_LOCAL_MACHINE, L"Software\\" + name, L"Where", L"theirs");
    test::setText(HKEY_LOCAL_MACHINE, L"Software\\" + name + L" Key", L"Setting", L"kept");
  }
  ASSERT_EQ(install(), 1u);  // a finished installation ends with 1
  const std::string installLog = log();
  const std::string records = data();
  sharedPath = sharedFile(c);
  subPath = (fs::path(sharedPath).parent_path() / "sub" / "rpsub.dll").wstring();

  // Files, and the shared file where the case puts it.
  EXPECT_EQ(test::readText(folder / "app.exe"), "program");
  EXPECT_EQ(test::readText(sharedPath), "shared bytes") << fs::path(sharedPath).string();
  EXPECT_EQ(fs::path(sharedPath).parent_path() == folder / "Shared", c.portable);
  EXPECT_EQ(test::readText(subPath), "sub bytes") << fs::path(subPath).string();

  // Records: a portable shared file is an installed file of its own and has no reference count.
  EXPECT_EQ(test::keyExists(HKEY_LOCAL_MACHINE, key()), c.uninstallSupport);
  EXPECT_EQ(fs::exists(uninstaller()), c.uninstallSupport);
  EXPECT_EQ(records != "<missing>", c.uninstallSupport) << records;
  EXPECT_TRUE(contains(installLog, "Install location: " + narrow(folder) + "\r\n")) << installLog;
  if (c.uninstallSupport) {
    EXPECT_EQ(contains(records, narrow(sharedPath) + "\r\n"), c.portable) << records;
    EXPECT_EQ(contains(records, narrow(subPath) + "\r\n"), c.portable) << records;
    EXPECT_EQ(contains(records, narrow(rootLink) + "\r\n"), c.portable) << records;
    EXPECT_EQ(contains(records, "[Registry2]"), !c.portable) << records;
    EXPECT_EQ(contains(records, "[Associations]"), !c.portable) << records;
  }
  EXPECT_EQ(hasSharedCount(sharedPath), !c.portable);
  EXPECT_EQ(hasSharedCount(subPath), !c.portable);

  // Shortcuts: only the root shortcut in a portable installation, only the queued ones otherwise.
  EXPECT_EQ(fs::exists(rootLink), c.portable);
  EXPECT_EQ(contains(installLog, "Root Shortcut(" + std::string(c.product) + " Go) >>> " + narrow(rootLink) + "\r\n"),
            c.portable)
      << installLog;
  if (c.portable) {
    test::ShellLinkFields link = test::readShellLink(rootLink.wstring());
    EXPECT_TRUE(link.read);
    EXPECT_EQ(fs::path(link.target), folder / "app.exe");
    EXPECT_EQ(link.arguments, L"/from-root");
    EXPECT_EQ(fs::path(link.workingFolder), folder);
    EXPECT_EQ(fs::path(link.iconFile), folder / "app.exe");  // no icon of its own: the target's
    EXPECT_EQ(link.showCommand, SW_SHOWNORMAL);
  }
  EXPECT_EQ(fs::exists(menu / "App.lnk"), !c.portable);
  EXPECT_EQ(contains(installLog, "Start Menu Shortcut(App) >>> " + narrow(menu / "App.lnk") + "\r\n"), !c.portable)
      << installLog;

  // Registry entries, the product key, the association and the firewall exception.
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, L"Software\\" + name, L"Where"), c.portable ? L"theirs" : L"here");
  EXPECT_TRUE(test::keyExists(HKEY_LOCAL_MACHINE, L"Software\\" + name + L" Key"));
  if (c.uninstallSupport) {
    EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, key(), L"ProductRegistry"), c.portable ? L"<missing>" : name + L" Key");
  }
  EXPECT_EQ(test::keyExists(HKEY_CLASSES_ROOT, extension), !c.portable);
  EXPECT_EQ(contains(installLog, "Associated " + narrow(extension) + " with "), !c.portable) << installLog;
  EXPECT_EQ(contains(lower(installLog), "firewall"), !c.portable) << installLog;

  // The batches see %Portable%.
  const std::string portableLine = c.portable ? "Portable=1" : "Portable=0";
  EXPECT_TRUE(contains(test::readText(batchOutput), portableLine)) << test::readText(batchOutput);

  if (!c.uninstallSupport) return;

  // A second installation finds the portable shared file up to date and still records it.
  ASSERT_EQ(install(), 1u);  // a finished installation ends with 1
  const std::string again = data();
  EXPECT_EQ(contains(again, narrow(sharedPath) + "\r\n"), c.portable) << again;
  EXPECT_TRUE(contains(log(), narrow(sharedPath) + " is up to date.\r\n")) << log();
  EXPECT_EQ(hasSharedCount(sharedPath), !c.portable);

  // The uninstaller takes everything away again and its batch sees the same drive type.
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_TRUE(contains(test::readText(uninstallBatchOutput), portableLine)) << test::readText(uninstallBatchOutput);
  EXPECT_FALSE(fs::exists(folder / "app.exe"));
  EXPECT_FALSE(fs::exists(sharedPath));
  EXPECT_FALSE(hasSharedCount(sharedPath));
  EXPECT_FALSE(fs::exists(subPath));
  EXPECT_FALSE(hasSharedCount(subPath));
  // The folder the first installation made for it goes too, though the second one only found it.
  if (c.portable) {
    EXPECT_FALSE(fs::exists(fs::path(subPath).parent_path())) << fs::path(subPath).parent_path().string();
  }
  EXPECT_FALSE(fs::exists(rootLink));
  EXPECT_FALSE(fs::exists(menu / "App.lnk"));
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, key()));
  // The registry work that a portable installation skipped is not undone either.
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, L"Software\\" + name, L"Where"), c.portable ? L"theirs" : L"<missing>");
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, L"Software\\" + name + L" Key", L"Setting"), c.portable ? L"kept" : L"<missing>");
  EXPECT_EQ(test::keyExists(HKEY_LOCAL_MACHINE, L"Software\\" + name + L" Key"), c.portable);
  EXPECT_FALSE(test::keyExists(HKEY_CLASSES_ROOT, extension));
}

INSTANTIATE_TEST_SUITE_P(Drives, PortableE2e, ::testing::ValuesIn(kCases),
                         [](const ::testing::TestParamInfo<PortableCase>& info) { return std::string(info.param.product); });

}  // namespace
}  // namespace rp
