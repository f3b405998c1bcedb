// End-to-end: what an installation leaves for its uninstaller beyond the main entry list: the
// product heading, the AutoClose rules, the registry entry text and the deletion rules in
// "Uninstall.DAT", the recorded install-folder value, the "SharedFiles" value with its reference
// counts, and the detection of an earlier 64-bit installation.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "core/text.h"
#include "records/uninstall_data.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::wide;
using test::readText;
using json = nlohmann::json;

// Installs small products with real setup programs and checks what they write down for a later
// removal. Each test picks a product name with use, shapes a project's JSON, installs it and then
// parses "Uninstall.DAT" through records or reads the registry directly. The same product may be
// installed twice in one test, since making another project does not clean up the first
// installation. Exit code 1 is what a successful installation returns throughout these tests.
const wchar_t* kSharedDlls = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

// Takes REG_SZ values alone: another type, an absent key or value, and text too long for 4096
// characters come back as "<missing>". The size passed in and out is in bytes.
std::wstring readString(HKEY root, const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[4096] = {};
  DWORD size = sizeof buffer;
  if (RegGetValueW(root, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS) return L"<missing>";
  return buffer;
}

// The name is a wide string because the shared-file counters use the full path of the file as the
// value name.
bool readNumber(HKEY root, const std::wstring& key, const std::wstring& name, DWORD& value) {
  DWORD size = sizeof value;
  return RegGetValueW(root, key.c_str(), name.c_str(), RRF_RT_REG_DWORD, nullptr, &value, &size) == ERROR_SUCCESS;
}

class UninstallRecordsRun : public test::ProductInstallTest {
 protected:
  // Every test names its own product first; the folders and keys are cleaned for that name.
  void use(const std::string& name) {
    // Has to come first: the key deleted next is built from product, which must already hold the
    // new name.
    useProduct(name);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\" + wide(product)).c_str());
  }
  void TearDown() override {
    // An empty product would turn the path into "Software\" itself, so nothing is deleted for a
    // test that did not choose a name.
    if (!product.empty()) RegDeleteTreeW(HKEY_LOCAL_MACHINE, (L"Software\\" + wide(product)).c_str());
    ProductInstallTest::TearDown();
  }

  // A project of the product at a version; tests install several of them one after the other.
  test::InstallerProject productProject(const std::string& version = "1.0") const {
    // Returned by value, so each caller changes its own JSON. The uninstall key carries the
    // product name, which is where key() looks for the entry.
    test::InstallerProject p(product);
    p.json()["product"]["uninstallKey"] = product;
    p.json()["product"]["version"] = version;
    p.json()["options"]["flags"] = "0x44";  // uninstall support, always write the log
    p.file("data.bin", "data");
    return p;
  }
  // A failed build marks the test as failed and returns 999, which differs from the 1 that callers
  // expect.
  DWORD install(const test::InstallerProject& p) {
    test::BuiltInstaller setup = p.build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return 999;
    return runInstaller(setup.path).exitCode;
  }
  // Reads and parses the data file anew on each call, so it has to be called after the
  // installation whose records are wanted.
  UninstallData records() const { return ParseUninstallData(data()); }
};

TEST_F(UninstallRecordsRun, SectionsCarryTheRulesTextsAndHeadingTheUninstallerNeeds) {
  use("RpE2eUninstallSections");
  test::InstallerProject p = productProject();
  p.json()["wizard"]["headerText"] = "Setting up <product>";
  // With this flag the install-folder value is recorded for removal. The heading test configures
  // the same value without the flag and expects no such record.
  p.json()["options"]["flags2"] = 0x2000;
  p.json()["product"]["installFolderRegistryValue"] = "\\HKLM\\Software\\" + product + "\\Folder";
  p.json()["registry"]["entries"] = "\\HKCU\\Software\\" + product + "\\Settings\r\n";
  // The two rules differ in their flags: the one with 8 is expected in the uninstaller's data, the
  // one with 4 is not.
  p.json()["fileDeletions"] = json::array({
      {{"path", "%InstallDir%\\cache\\*.tmp"}, {"condition", 0}, {"value", ""}, {"flags", 8}},
      {{"path", "%InstallDir%\\old.txt"}, {"condition", 0}, {"value", ""}, {"flags", 4}},
  });
  // Option decides who gets a rule: 1 is for the installation and is dropped from the data, while
  // 2 and 3 are kept. The class names and titles match no window, so the installation is not held
  // up by a prompt.
  p.json()["autoClose"] = json::array({
      {{"windowClass", "RpNoSuchBeforeInstallClass"}, {"action", 0}, {"option", 1}},
      {{"windowClass", "*RpNoSuchEditor"}, {"windowTitle", "Editor, main"}, {"program", "Rp Editor"}, {"action", 3}, {"option", 3}},
      {{"windowTitle", "RpNoSuchPrompt"}, {"program", "Prompt"}, {"action", 2}, {"option", 2}},
  });
  ASSERT_EQ(install(p), 1u);

  UninstallData d = records();
  ASSERT_TRUE(d.productHeading.has_value());
  // Building the UTF-16 text from the single bytes of the name works because the product names are
  // plain ASCII.
  EXPECT_EQ(*d.productHeading, u"Setting up " + std::u16string(product.begin(), product.end()));

  // The rule applied only before installing is not kept; the other two keep their order.
  ASSERT_EQ(d.autoCloseRules.size(), 2u);
  EXPECT_EQ(d.autoCloseRules[0].windowClass, "*RpNoSuchEditor");
  EXPECT_EQ(d.autoCloseRules[0].windowTitle, "Editor, main");
  EXPECT_EQ(d.autoCloseRules[0].programName, "Rp Editor");
  EXPECT_EQ(d.autoCloseRules[0].action, 3);
  EXPECT_EQ(d.autoCloseRules[1].windowTitle, "RpNoSuchPrompt");
  EXPECT_EQ(d.autoCloseRules[1].action, 2);

  EXPECT_EQ(d.registryText, u"\\HKCU\\Software\\" + std::u16string(product.begin(), product.end()) + u"\\Settings\r\n");

  // Only the rule meant for uninstallation goes to [ConditionalDelete].
  ASSERT_EQ(d.fileDeletions.size(), 1u);
  EXPECT_EQ(d.fileDeletions[0].path, "%InstallDir%\\cache\\*.tmp");
  EXPECT_EQ(d.fileDeletions[0].flags, 8);

  // The install-folder value is written and recorded for removal.
  const std::string valueEntry = "!\\HKLM\\Software\\" + product + "\\Folder";
  // A main entry starting with '!' stands for a registry value to remove. The whole line is
  // compared, so a change in prefix or path shows up here.
  EXPECT_NE(std::find(d.mainEntries.begin(), d.mainEntries.end(), valueEntry), d.mainEntries.end());
  EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, L"Software\\" + wide(product), L"Folder"), folder.wstring());
}

// A running test window (tests/tools/rp_test_window.cpp) of the given class.
std::optional<test::RunningProcess> startTestWindow(const std::wstring& windowClass) {
  // Waits up to 200 times 25 ms, five seconds, for a window of the class to appear. A program that
  // failed to start ends the wait at once, and a missing window gives nullopt.
  const std::wstring program = test::toolProgramPath(L"rp_test_window");
  auto process = test::RunningProcess::start(program, test::quotedPath(program) + L" " + windowClass + L" \"Install test\"");
  for (int i = 0; process && i < 200 && !FindWindowW(windowClass.c_str(), nullptr); ++i) Sleep(25);
  if (!FindWindowW(windowClass.c_str(), nullptr)) return std::nullopt;
  return process;
}

TEST_F(UninstallRecordsRun, InstallPassClosesTheNamedWindowAndKeepsOnlyTheUninstallersRules) {
  use("RpE2eUninstallClosePass");
  auto closed = startTestWindow(L"RpE2eInstallPassWindow");
  auto kept = startTestWindow(L"RpE2eUninstallOnlyWindow");
  ASSERT_TRUE(closed && kept);
  test::InstallerProject p = productProject();
  p.json()["autoClose"] = json::array({
      {{"windowClass", "*InstallPassWin"}, {"program", "Pass"}, {"action", 0}, {"option", 1}},
      {{"windowClass", "RpE2eUninstallOnlyWindow"}, {"program", "Kept"}, {"action", 3}, {"option", 2}},
      // A silent run asks nothing: the ask-the-user rule passes the window over and the run goes on.
      {{"windowClass", "RpE2eUninstallOnlyWindow"}, {"program", "Asked"}, {"action", 2}, {"option", 1}},
  });
  ASSERT_EQ(install(p), 1u);
  ASSERT_TRUE(closed->wait(10000));
  EXPECT_EQ(closed->exitCode(), std::optional<DWORD>(10u));  // it received the close request
  EXPECT_TRUE(kept->running());                               // its rule is the uninstaller's only
  UninstallData d = records();
  ASSERT_EQ(d.autoCloseRules.size(), 1u);
  EXPECT_EQ(d.autoCloseRules[0].windowClass, "RpE2eUninstallOnlyWindow");
}

TEST_F(UninstallRecordsRun, InstallPassPromptRepeatsWhileTheProgramRunsAndItsCancelEndsTheRun) {
  struct Case {
    const char* name;
    bool cancel;  // Cancel in the first prompt; otherwise Retry, then close the program and Retry
  } cases[] = {{"RpE2eClosePromptRetry", false}, {"RpE2eClosePromptCancel", true}};
  for (const Case& c : cases) {
    use(c.name);
    const std::wstring windowClass = L"RpE2ePromptWindow" + wide(c.name);
    auto running = startTestWindow(windowClass);
    ASSERT_TRUE(running);
    test::InstallerProject p = productProject();
    p.json()["options"]["noBackgroundWindow"] = true;
    p.json()["options"]["skipGreeting"] = true;
    p.json()["autoClose"] = json::array(
        {{{"windowClass", "RpE2ePromptWindow" + std::string(c.name)},
          {"program", "Pass Editor"}, {"action", 2}, {"option", 1}}});
    test::BuiltInstaller setup = p.build();
    ASSERT_TRUE(setup.ok) << setup.error;
    int prompts = 0;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup, L""),
        [&](const test::DialogSnapshot& d) {
          if (!d.button(L"Retry")) return IDOK;
          if (c.cancel) return IDCANCEL;
          // The first Retry comes while the program still runs; the second after it closed.
          if (++prompts == 2) {
            PostMessageW(FindWindowW(windowClass.c_str(), nullptr), WM_CLOSE, 0, 0);
            running->wait(10000);
          }
          return IDRETRY;
        },
        120000);
    ASSERT_TRUE(run.ended);
    const std::wstring prompt = L"Pass Editor is running. Please close it, then click Retry.";  // string 99
    const std::wstring caption = wide(c.name) + L" Setup";                                     // string 65
    if (c.cancel) {
      EXPECT_EQ(run.exitCode, 1u);
      ASSERT_EQ(run.dialogs.size(), 2u);
      EXPECT_EQ(run.dialogs[0].text(), prompt);
      EXPECT_EQ(run.dialogs[0].caption, caption);
      EXPECT_EQ(run.dialogs[1].caption, L"Cancelled");                          // string 111
      EXPECT_EQ(run.dialogs[1].text(), L"The installation has been cancelled.");  // string 98
      EXPECT_TRUE(running->running());
      EXPECT_FALSE(fs::exists(folder / "data.bin"));
    } else {
      ASSERT_GE(run.dialogs.size(), 2u);
      for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(run.dialogs[i].text(), prompt);
        EXPECT_EQ(run.dialogs[i].caption, caption);
      }
      EXPECT_EQ(prompts, 2);
      EXPECT_EQ(running->exitCode(), std::optional<DWORD>(10u));
      EXPECT_EQ(readText(folder / "data.bin"), "data");
    }
    TearDown();
  }
}

TEST_F(UninstallRecordsRun, HeadingComesFromLanguageString114AndNoValueIsRecordedWithoutTheOption) {
  use("RpE2eUninstallHeading");
  test::InstallerProject p = productProject();
  p.json()["wizard"]["headerText"] = "Configured heading";
  p.json()["languages"] = json::array({{{"name", "English"}, {"strings", {{"114", "Heading of <product>"}}}}});
  p.json()["product"]["installFolderRegistryValue"] = "\\HKLM\\Software\\" + product + "\\Folder";
  ASSERT_EQ(install(p), 1u);
  UninstallData d = records();
  ASSERT_TRUE(d.productHeading.has_value());
  EXPECT_EQ(*d.productHeading, u"Heading of " + std::u16string(product.begin(), product.end()));
  for (const std::string& line : d.mainEntries)
    if (!line.empty()) { EXPECT_NE(line[0], '!') << line; }
  EXPECT_TRUE(d.autoCloseRules.empty());
  EXPECT_TRUE(d.fileDeletions.empty());
}

TEST_F(UninstallRecordsRun, SharedFileIsCountedOnceAcrossAReinstallation) {
  use("RpE2eUninstallShared");
  HKEY counters = nullptr;
  // Opens the counter key or creates it on a machine that has none yet, so that the counts below
  // have a place to go.
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &counters, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counters);
  test::InstallerProject p = productProject();
  p.file("rpshared.dll", "shared bytes", {{"kind", "shared"}});
  ASSERT_EQ(install(p), 1u);

  std::wstring shared = readString(HKEY_LOCAL_MACHINE, key(), L"SharedFiles");
  // Keeps the substr below in range. A "<missing>" result passes this check and is caught by the
  // quote checks that follow.
  ASSERT_GE(shared.size(), 2u) << shared;
  EXPECT_EQ(shared.front(), L'"');
  EXPECT_EQ(shared.back(), L'"');
  EXPECT_EQ(shared.find(L';'), std::wstring::npos) << shared;
  // Strips the surrounding quotes; the bare path is also the name of the counter value.
  const std::wstring path = shared.substr(1, shared.size() - 2);
  EXPECT_EQ(fs::path(path).filename(), L"rpshared.dll");
  DWORD count = 0;
  ASSERT_TRUE(readNumber(HKEY_LOCAL_MACHINE, kSharedDlls, path, count)) << path;
  EXPECT_EQ(count, 1u);

  // The second installation finds the file in the previous "SharedFiles" and does not count it again.
  ASSERT_EQ(install(p), 1u);
  EXPECT_EQ(readString(HKEY_LOCAL_MACHINE, key(), L"SharedFiles"), shared);
  ASSERT_TRUE(readNumber(HKEY_LOCAL_MACHINE, kSharedDlls, path, count));
  EXPECT_EQ(count, 1u);

  std::error_code ec;
  // The shared file and its counter are removed by hand, since no uninstaller runs here. A count
  // left behind would make the next run's first count higher than 1.
  fs::remove(path, ec);
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSharedDlls, path.c_str());
}

// Every value that is written only when its setting has content is there after an installation
// with the settings and gone after a reinstallation without them, so that the uninstaller never
// acts on a setting the installed version does not have.
TEST_F(UninstallRecordsRun, ReinstallationWithoutTheSettingsRemovesTheirValues) {
  use("RpE2eUninstallOptional");
  test::InstallerProject rich = productProject("1.5");
  json& j = rich.json();
  j["product"]["company"] = "Optional Company";
  j["product"]["registryKey"] = product;
  j["product"]["supportOffer"] = "http://support.invalid/";
  j["product"]["desktopFolder"] = "RpE2e Optional Folder";
  j["product"]["icon"] = "product.ico";
  rich.sourceFile("product.ico", readText(fs::path(RP_SOURCE_DIR) / "resources" / "ramparton.ico"));
  j["versions"]["noDowngradeBelow"] = "1.0";
  j["uninstall"]["batchBefore"] = "rem before";
  j["uninstall"]["batchAfter"] = "rem after";
  j["uninstall"]["notifyUrl"] = "http://notify.invalid/removed";
  j["addToPath"] = "bin";  // recorded only: the search path itself is changed by option 0x1000
  j["options"]["shortcutsForAllUsers"] = true;
  j["options"]["installBackgroundBitmap"] = true;
  std::string bmp = std::string("BM") + std::string(12, '\0');
  std::string info(40, '\0');
  info[0] = 40, info[4] = 1, info[8] = 1, info[12] = 1, info[14] = 24;
  rich.sourceFile("back.bmp", bmp + info + std::string("\x10\x20\x30\0", 4));
  j["background"]["bitmap"] = "back.bmp";
  j["background"]["bitmapTpi"] = 2;
  ASSERT_EQ(install(rich), 1u);
  const wchar_t* const values[] = {L"Publisher",       L"NoDowngradeBelow", L"DisplayIcon",   L"VersionMajor",
                                   L"VersionMinor",    L"ProductRegistry",  L"UninstallBatch1", L"UninstallBatch2",
                                   L"AddToPathSubfolder", L"ShortcutMode",  L"NotifyURL",     L"SupportOffer",
                                   L"DesktopFolder",   L"BitmapSize",       L"BitmapTPI",     L"StretchMode"};
  for (const wchar_t* name : values) EXPECT_TRUE(test::rawValue(HKEY_LOCAL_MACHINE, key(), name).found) << narrow(name);

  ASSERT_EQ(install(productProject("2")), 1u);
  for (const wchar_t* name : values) EXPECT_FALSE(test::rawValue(HKEY_LOCAL_MACHINE, key(), name).found) << narrow(name);
  // The values written in every case stay.
  for (const wchar_t* name : {L"UninstallString", L"DisplayName", L"ProductFlags", L"InstallLocation", L"TaskbarText"})
    EXPECT_TRUE(test::rawValue(HKEY_LOCAL_MACHINE, key(), name).found) << narrow(name);
}

TEST_F(UninstallRecordsRun, EarlierSixtyFourBitInstallationIsFound) {
  use("RpE2eUninstall64");
  test::InstallerProject first = productProject("1.0");
  first.json()["product"]["bitness"] = 64;
  ASSERT_EQ(install(first), 1u);
  ASSERT_NE(readString(HKEY_LOCAL_MACHINE, key(), L"InstallLocation"), L"<missing>");

  // A new project for the same name leaves the first installation standing, which is what the
  // second setup has to find.
  test::InstallerProject second = productProject("2.0");
  second.json()["product"]["bitness"] = 64;
  ASSERT_EQ(install(second), 1u);
  std::string log = readText(folder / "Uninstall" / "Install.log");
  // The two lines must follow each other directly. "Overwriting version: 1.0" can come from the
  // earlier entry alone, as the second project mentions just 2.0.
  EXPECT_NE(log.find("\r\nProduct version: 2.0\r\nOverwriting version: 1.0\r\n"), std::string::npos) << log;
}

}  // namespace
}  // namespace rp
