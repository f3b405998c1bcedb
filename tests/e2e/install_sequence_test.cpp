// End-to-end checks of the installer's start-up questions, refusals and end of run: the boxes it
// shows (caption and text from the language tables), the order of the archive checks against the
// deletion rules, the settled start-menu folder and the launch-on-exit command.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>

#include "engine/deferred_file_operations_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::kUninstallKey;
using test::readText;
using test::wide;
using test::registryText;

// A message box's text without the line ends (the probe joins static texts with "\n").
std::wstring flat(std::wstring text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'\r' && c != L'\n') out += c;
  return out;
}

// One product per test: install folder C:\rp-e2e\<name>, uninstall key <name>.
class InstallSequence : public test::ProductInstallTest {
 protected:
  void prepare(const std::string& name) {
    ProductInstallTest::prepare(name);
    project->json()["options"]["noBackgroundWindow"] = true;
    project->json()["options"]["skipGreeting"] = true;  // no greeting box before the questions
  }
  // Builds and runs silently; returns the exit code.
  DWORD installSilently(const std::wstring& extra = L"") { return install(extra); }
  // Builds and runs without /a (or with `mode`), answering each box with answer(box).
  test::AnsweredRun installInteractively(std::function<int(const test::DialogSnapshot&)> answer,
                                        const std::wstring& mode = L"") {
    test::BuiltInstaller setup = build();
    if (!setup.ok) return {};
    test::AnsweredRun run = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, mode), answer, 120000);
    EXPECT_TRUE(run.ended);
    return run;
  }
};

TEST_F(InstallSequence, RefusalsShowTheErrorBoxWithTheirLanguageStrings) {
  const std::wstring masterKey = kUninstallKey + L"RpE2eOldMaster";
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, masterKey.c_str(), L"UninstallString", REG_SZ, L"x", 4);
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, masterKey.c_str(), L"DisplayVersion", REG_SZ, L"1.5", 8);
  // Another installer is running. Tests in parallel may hold the mutex already: wait to own it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Ramparton TRS");
  ASSERT_NE(mutex, nullptr);
  ASSERT_NE(WaitForSingleObject(mutex, 120000), DWORD(WAIT_TIMEOUT));
  struct Case {
    const char* name;
    std::function<void(json&)> configure;
    std::wstring text;  // the whole text, or its beginning when `prefix`
    bool prefix;
  } cases[] = {
      {"RpE2eRefuseBits", [](json& j) { j["product"]["bitness"] = 32; },  // the prefix is 64-bit
       L"This installation can only be used on 32-bit Windows.", false},
      {"RpE2eRefuseSystem", [](json& j) { j["options"]["excludedSystems"] = "0xFFFFFFFF"; },
       L"RpE2eRefuseSystem cannot be installed on ", true},
      {"RpE2eRefuseMaster",
       [](json& j) { j["master"] = {{"uninstallKey", "RpE2eNoSuchMaster"}, {"name", "Master Thing"}}; },
       L"RpE2eRefuseMaster needs Master Thing, which is not installed on this computer.", false},
      {"RpE2eRefuseMasterVersion",
       [](json& j) {
         j["master"] = {{"uninstallKey", "RpE2eOldMaster"}, {"name", "Master Thing"}, {"minVersion", "2.0"}};
       },
       L"RpE2eRefuseMasterVersion needs version 2.0 or newer of Master Thing.", false},
      // found, but the folder it would install into is not recorded
      {"RpE2eRefuseMasterFolder",
       [](json& j) {
         j["master"] = {{"uninstallKey", "RpE2eOldMaster"}, {"name", "Master Thing"}};
         j["product"]["installFolder"] = "<master>";
       },
       L"RpE2eRefuseMasterFolder needs Master Thing, which is not installed on this computer.", false},
      {"RpE2eRefuseSingle", [](json& j) { j["options"]["singleInstaller"] = true; },
       L"Another installation is already running.", true},
      {"RpE2eRefuseNoValue",
       [](json& j) { j["product"]["installFolder"] = "HKCU\\Software\\RpE2eRefuseValues\\Missing"; },
       L"Failed to obtain installation path from \"HKCU\\Software\\RpE2eRefuseValues\\Missing\"", false},
      {"RpE2eRefuseNoFolder",
       [](json& j) { j["product"]["installFolder"] = "HKCU\\Software\\RpE2eRefuseValues\\Gone"; },
       L"Installation path \"C:\\rp-e2e\\RpE2eNoSuchFolder\" obtained from \"HKCU\\Software\\RpE2eRefuseValues\\Gone\" "
       L"does not exist.",
       false},
  };
  const wchar_t gone[] = L"C:\\rp-e2e\\RpE2eNoSuchFolder";
  RegSetKeyValueW(HKEY_CURRENT_USER, L"Software\\RpE2eRefuseValues", L"Gone", REG_SZ, gone, sizeof gone);
  for (const Case& c : cases) {
    prepare(c.name);
    c.configure(project->json());
    project->json()["languages"] = json::array({{{"name", "English"}, {"strings", {{"21", "Setup stopped"}}}}});
    project->file("a.txt", "a");
    test::AnsweredRun run = installInteractively(nullptr);
    EXPECT_EQ(run.exitCode, 1u) << c.name;
    ASSERT_EQ(run.dialogs.size(), 1u) << c.name;
    EXPECT_EQ(run.dialogs[0].caption, L"Setup stopped") << c.name;  // language string 21
    std::wstring text = run.dialogs[0].text();
    if (c.prefix) EXPECT_EQ(text.rfind(c.text, 0), 0u) << c.name << ": " << std::string(text.begin(), text.end());
    else EXPECT_EQ(text, c.text) << c.name;
    EXPECT_FALSE(fs::exists(folder / "a.txt")) << c.name;
    EXPECT_FALSE(fs::exists(folder / "Uninstall" / "Install.log")) << c.name;
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, masterKey.c_str());
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\RpE2eRefuseValues");

  // The wrong bitness in automatic mode ends at once, without a box.
  prepare("RpE2eRefuseBitsAutomatic");
  project->json()["product"]["bitness"] = 32;
  project->file("a.txt", "a");
  test::BuiltInstaller setup = build();
  ASSERT_TRUE(setup.ok);
  test::AnsweredRun run = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, L"/a"), nullptr, 120000);
  EXPECT_EQ(run.exitCode, 1u);
  EXPECT_TRUE(run.dialogs.empty());
}

TEST_F(InstallSequence, MasterProductFolderBecomesTheInstallFolder) {
  prepare("RpE2eMasterHome");
  const std::wstring masterKey = kUninstallKey + L"RpE2eMasterOfHome";
  const std::wstring home = folder.wstring();
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, masterKey.c_str(), L"QuietUninstallString", REG_SZ, L"x", 4);
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, masterKey.c_str(), L"InstallLocation", REG_SZ, home.c_str(),
                  static_cast<DWORD>((home.size() + 1) * sizeof(wchar_t)));
  fs::create_directories(folder);
  project->json()["master"] = {{"uninstallKey", "RpE2eMasterOfHome"}, {"name", "Home Master"}};
  project->json()["product"]["installFolder"] = "<master>";
  project->file("addon.txt", "addon");
  useFolderOverride = false;
  EXPECT_EQ(installSilently(), 1u);
  EXPECT_EQ(readText(folder / "addon.txt"), "addon");
  EXPECT_EQ(registryText(key(), L"InstallLocation"), home);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, masterKey.c_str());
}

// A password-protected installation never goes on without the password: silent runs end with
// exit code 1 and change nothing; interactive runs end with the cancel notice.
TEST_F(InstallSequence, AProtectedInstallationDoesNotGoOnWithoutItsPassword) {
  prepare("RpE2ePassword");
  project->json()["wizard"]["password"] = "Secret";
  project->file("p.txt", "protected");
  EXPECT_EQ(installSilently(), 1u);
  EXPECT_FALSE(fs::exists(folder / "p.txt"));
  EXPECT_EQ(registryText(key(), L"InstallLocation"), L"<missing>");

  // Cancel on the password page (control 1003), OK to the boxes.
  test::AnsweredRun run = installInteractively([](const test::DialogSnapshot& page) {
    return GetDlgItem(page.window, 1019) ? 1003 : IDOK;
  });
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_FALSE(run.dialogs.empty());
  EXPECT_EQ(run.dialogs.back().caption, L"Cancelled");
  EXPECT_EQ(run.dialogs.back().text(), L"The installation has been cancelled.");
  EXPECT_FALSE(fs::exists(folder / "p.txt"));
}

TEST_F(InstallSequence, NoToTheInstallTypeQuestionShowsTheCancelNotice) {
  prepare("RpE2eTypeQuestion");
  project->file("v.txt", "one");
  ASSERT_EQ(installSilently(), 1u);
  ASSERT_EQ(readText(folder / "v.txt"), "one");

  project = std::make_unique<test::InstallerProject>(product);
  project->json()["product"]["uninstallKey"] = product;
  project->json()["options"]["flags"] = "0x44";
  project->json()["options"]["noBackgroundWindow"] = true;
  project->json()["options"]["skipGreeting"] = true;  // no greeting box before the questions
  project->file("v.txt", "two");
  test::AnsweredRun run = installInteractively([](const test::DialogSnapshot& box) {
    return box.button(L"No") || box.button(L"&No") ? IDNO : IDOK;
  });
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 2u);
  // Install type 3 (versions not compared): language string 3, the folder, string 7; title string 2.
  EXPECT_EQ(run.dialogs[0].caption, L"Confirm installation");
  EXPECT_EQ(flat(run.dialogs[0].text()), L"RpE2eTypeQuestion will be installed for the first time into this folder:" +
                                             folder.wstring() + L"Do you want to continue?");
  // No: the cancel notice, string 98 under string 111.
  EXPECT_EQ(run.dialogs[1].caption, L"Cancelled");
  EXPECT_EQ(run.dialogs[1].text(), L"The installation has been cancelled.");
  EXPECT_EQ(readText(folder / "v.txt"), "one");
}

// The install type picks the question's first line: 3 without comparison or without a version on
// either side, else 4 for the same version, 5 for an upgrade, 6 for a downgrade (the versions
// compared by their numbers).
TEST_F(InstallSequence, InstallTypeQuestionNamesTheTypeOfTheComparedVersions) {
  struct Case {
    const char* name;
    const char* installed;
    const char* fresh;
    bool compare;
    const wchar_t* typeText;  // with "<product>" for the product name
  } cases[] = {
      {"RpE2eTypeSame", "2.0", "2.00", true, L"This version of <product> is already installed in this folder:"},
      {"RpE2eTypeOlder", "1.9", "1.10", true,
       L"An older version of <product> is installed and will be upgraded in this folder:"},
      {"RpE2eTypeNewer", "2.1", "2.0", true,
       L"A newer version of <product> is installed and will be replaced by this older one in this folder:"},
      {"RpE2eTypeNotCompared", "2.1", "2.0", false,
       L"<product> will be installed for the first time into this folder:"},
      {"RpE2eTypeNoOldVersion", "", "2.0", true, L"<product> will be installed for the first time into this folder:"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.name);
    project->json()["product"]["version"] = c.installed;
    project->file("v.txt", "one");
    ASSERT_EQ(installSilently(), 1u);

    project = std::make_unique<test::InstallerProject>(product);
    project->json()["product"]["uninstallKey"] = product;
    project->json()["product"]["version"] = c.fresh;
    project->json()["options"]["flags"] = "0x44";
    project->json()["options"]["noBackgroundWindow"] = true;
    project->json()["options"]["skipGreeting"] = true;
    project->json()["options"]["compareVersions"] = c.compare;
    project->file("v.txt", "two");
    test::AnsweredRun run = installInteractively([](const test::DialogSnapshot& box) {
      return box.caption == L"Confirm installation" ? IDNO : IDOK;
    });
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_EQ(run.dialogs.size(), 2u);
    std::wstring typeText = c.typeText;
    typeText.replace(typeText.find(L"<product>"), 9, wide(product));
    EXPECT_EQ(run.dialogs[0].caption, L"Confirm installation");
    EXPECT_EQ(flat(run.dialogs[0].text()), typeText + folder.wstring() + L"Do you want to continue?");
    EXPECT_EQ(readText(folder / "v.txt"), "one");
    TearDown();
  }
}

TEST_F(InstallSequence, UpgradeQuestionFollowsTheInstallTypeQuestion) {
  prepare("RpE2eUpgradeQuestion");
  project->json()["product"]["version"] = "1.0";
  project->file("v.txt", "one");
  ASSERT_EQ(installSilently(), 1u);

  project = std::make_unique<test::InstallerProject>(product);
  project->json()["product"]["uninstallKey"] = product;
  project->json()["product"]["version"] = "2.0";
  project->json()["options"]["flags"] = "0x44";
  project->json()["options"]["noBackgroundWindow"] = true;
  project->json()["options"]["skipGreeting"] = true;  // no greeting box before the questions
  project->json()["options"]["compareVersions"] = true;
  project->json()["options"]["askBeforeUpgrade"] = true;
  project->file("v.txt", "two");
  // Yes to the first question, No to the second: the run ends without the cancel notice.
  test::AnsweredRun run = installInteractively([](const test::DialogSnapshot& box) {
    return box.caption == L"Confirm installation" ? IDYES : IDNO;
  });
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 2u);
  // Install type 5: language string 5.
  EXPECT_EQ(flat(run.dialogs[0].text()),
            L"An older version of RpE2eUpgradeQuestion is installed and will be upgraded in this folder:" +
                folder.wstring() + L"Do you want to continue?");
  EXPECT_EQ(run.dialogs[1].caption, L"RpE2eUpgradeQuestion Setup");  // language string 20
  EXPECT_EQ(run.dialogs[1].text(), L"An older version of RpE2eUpgradeQuestion is installed. Do you want to upgrade it?");
  EXPECT_EQ(readText(folder / "v.txt"), "one");
}

TEST_F(InstallSequence, MustUninstallWithoutAnUninstallCommandRefuses) {
  prepare("RpE2eMustUninstall");
  project->file("v.txt", "one");
  ASSERT_EQ(installSilently(), 1u);
  HKEY entry;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key().c_str(), 0, KEY_SET_VALUE, &entry), ERROR_SUCCESS);
  RegDeleteValueW(entry, L"UninstallString");
  RegDeleteValueW(entry, L"QuietUninstallString");
  RegCloseKey(entry);

  project = std::make_unique<test::InstallerProject>(product);
  project->json()["product"]["uninstallKey"] = product;
  project->json()["options"]["flags"] = "0x45";  // and the previous version must be uninstalled first
  project->json()["options"]["noBackgroundWindow"] = true;
  project->json()["options"]["skipGreeting"] = true;  // no greeting box before the questions
  project->file("v.txt", "two");
  // Even /a asks: the must-uninstall rule switches automatic mode off.
  test::BuiltInstaller setup = build();
  ASSERT_TRUE(setup.ok);
  test::AnsweredRun run = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, L"/a"), nullptr, 120000);
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].caption, L"Error");
  EXPECT_EQ(run.dialogs[0].text(),
            L"A previous version of RpE2eMustUninstall must be removed before this version can be installed.");
  EXPECT_EQ(readText(folder / "v.txt"), "one");
}

TEST_F(InstallSequence, MustUninstallStartsTheOldUninstallerOrReportsWhyItCannot) {
  prepare("RpE2eMustUninstallStart");
  project->file("v.txt", "one");
  ASSERT_EQ(installSilently(), 1u);
  const fs::path written = folder.parent_path() / "RpE2eMustUninstallStart-cmdline.txt";
  const std::wstring probe = test::quotedPath(test::toolProgramPath(L"system_probe"));
  const std::wstring missing = L"\"C:\\rp-e2e\\RpE2eNoSuchUninstaller\\uninstall.exe\" /u:\"x\"";
  struct Case {
    std::wstring command;  // the old uninstall command
    bool started;
  } cases[] = {{probe + L" cmdline " + written.wstring(), true}, {missing, false}};
  for (const Case& c : cases) {
    std::error_code ec;
    fs::remove(written, ec);
    HKEY entry;
    ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key().c_str(), 0, KEY_SET_VALUE, &entry), ERROR_SUCCESS);
    RegDeleteValueW(entry, L"QuietUninstallString");
    RegSetValueExW(entry, L"UninstallString", 0, REG_SZ, reinterpret_cast<const BYTE*>(c.command.c_str()),
                   static_cast<DWORD>((c.command.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(entry);

    project = std::make_unique<test::InstallerProject>(product);
    project->json()["product"]["uninstallKey"] = product;
    project->json()["options"]["flags"] = "0x45";  // the previous version must be uninstalled first
    project->json()["options"]["noBackgroundWindow"] = true;
    project->json()["options"]["skipGreeting"] = true;
    project->file("v.txt", "two");
    test::BuiltInstaller setup = build();
    ASSERT_TRUE(setup.ok);
    const std::wstring line = commandLine(setup, L"/a");
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), line,
        [](const test::DialogSnapshot& d) {
          for (const test::DialogButton& b : d.buttons)
            if (b.id == 1001) return 1001;  // the must-uninstall page: uninstall the old version
          return IDOK;
        },
        120000);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(readText(folder / "v.txt"), "one");
    // The old uninstaller gets this installer's command line, its double quotes as back-quotes.
    std::wstring again = line;
    for (wchar_t& ch : again)
      if (ch == L'"') ch = L'`';
    const std::wstring started = c.command + L" /r:\"" + again + L"\"";
    if (c.started) {
      EXPECT_EQ(run.dialogs.size(), 1u);
      std::string text;
      for (int i = 0; i < 200; ++i, Sleep(50)) {
        text = readText(written);
        if (text != "<missing>" && !text.empty()) break;
      }
      EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(text.data()), text.size() / 2), started);
    } else {
      ASSERT_EQ(run.dialogs.size(), 2u);
      EXPECT_EQ(run.dialogs[1].caption, L"Error");
      const std::wstring head = L"Unable to create process:\r\n" + started + L"\r\n\r\n";
      EXPECT_EQ(run.dialogs[1].text().substr(0, head.size()), head);
      EXPECT_GT(run.dialogs[1].text().size(), head.size());  // the system's reason follows
    }
    fs::remove(written, ec);
  }
}

TEST_F(InstallSequence, BatchFileThatCannotBeWrittenIsReportedInABoxOfTheInstallersWindow) {
  prepare("RpE2eBatchUnwritable");
  project->json()["options"]["noBackgroundWindow"] = false;  // the box's owner
  // A folder named like the batch file in the install folder makes writing it fail.
  fs::create_directories(folder / "SETUPBAT.BAT");
  project->json()["batches"]["preInstall"] = "echo pre";
  project->file("a.txt", "a");
  HWND owner = nullptr;
  test::AnsweredRun run = installInteractively([&](const test::DialogSnapshot& d) {
    if (d.caption == L"Error") owner = GetWindow(d.window, GW_OWNER);
    return IDOK;
  });
  // The box, then the completion message.
  ASSERT_EQ(run.dialogs.size(), 2u);
  EXPECT_EQ(run.dialogs[0].caption, L"Error");
  const std::wstring head = L"Unable to create batch file \"" + (folder / "SETUPBAT.BAT").wstring() + L"\".\r\n\r\n";
  EXPECT_EQ(run.dialogs[0].text().substr(0, head.size()), head);
  EXPECT_NE(owner, nullptr);  // the background window, not the desktop
  // The installation goes on, and the log has the same text.
  EXPECT_EQ(readText(folder / "a.txt"), "a");
  EXPECT_NE(log().find("Unable to create batch file \"" + narrow(folder / "SETUPBAT.BAT") + "\"."), std::string::npos)
      << log();
}

TEST_F(InstallSequence, NoDowngradeBelowShowsItsMessageUnderTheInstallerCaption) {
  prepare("RpE2eNoDowngrade");
  project->json()["product"]["version"] = "2.0";
  project->json()["versions"]["noDowngradeBelow"] = "2.0";
  project->file("v.txt", "two");
  ASSERT_EQ(installSilently(), 1u);
  ASSERT_EQ(registryText(key(), L"NoDowngradeBelow"), L"2.0");

  project = std::make_unique<test::InstallerProject>(product);
  project->json()["product"]["uninstallKey"] = product;
  project->json()["product"]["version"] = "1.0";
  project->json()["options"]["flags"] = "0x44";
  project->json()["options"]["noBackgroundWindow"] = true;
  project->json()["options"]["skipGreeting"] = true;  // no greeting box before the questions
  project->json()["languages"] = json::array({{{"name", "English"}, {"strings", {{"106", "Only %s or later."}}}}});
  project->file("v.txt", "one");
  test::AnsweredRun run = installInteractively(nullptr);
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].caption, L"RpE2eNoDowngrade Setup");  // language string 0
  EXPECT_EQ(run.dialogs[0].text(), L"Only 2.0 or later.");
  EXPECT_EQ(readText(folder / "v.txt"), "two");
}

TEST_F(InstallSequence, DamagedArchiveStopsBeforeTheDeletionRulesRun) {
  for (bool inFile : {false, true}) {
    prepare(inFile ? "RpE2eChecksumFirstFile" : "RpE2eChecksumFirst");
    fs::create_directories(folder);
    std::ofstream(folder / "stale.old") << "stale";
    project->json()["coding"]["archiveInFile"] = inFile;
    project->json()["fileDeletions"] = json::array({{{"path", "*.old"}, {"condition", 5}, {"value", "0"}, {"flags", 4}}});
    project->file("a.txt", std::string(3000, 'a'));
    test::BuiltInstaller setup = build();
    ASSERT_TRUE(setup.ok);
    ASSERT_TRUE(test::flipFileByte(setup.path, setup.archiveFileOffset() + 12));
    test::ProcessResult r = test::runProcess(setup.path.wstring(), commandLine(setup, L"/silent"), 120000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_TRUE(fs::exists(folder / "stale.old")) << inFile;
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    TearDown();
  }
}

TEST_F(InstallSequence, StartMenuFolderGetsItsPlaceholdersFilledIn) {
  prepare("RpE2eStartMenuName");
  project->json()["product"]["startMenuFolder"] = "<product> Tools";
  project->file("a.txt", "a");
  ASSERT_EQ(installSilently(), 1u);
  EXPECT_EQ(registryText(key(), L"ProductStartMenu"), L"RpE2eStartMenuName Tools");
}

// An installed product keeps its start-menu folder, or takes the configured one when it had
// none, and the start-menu page is not shown again.
TEST_F(InstallSequence, ReinstallTakesItsStartMenuFolderWithoutThePage) {
  struct Case {
    const char* name;
    const char* firstFolder;  // of the first, silent installation (nullptr: none recorded)
    std::wstring expected;    // ProductStartMenu after the interactive reinstallation
  } cases[] = {
      {"RpE2eStartMenuKept", "First Tools", L"First Tools"},
      {"RpE2eStartMenuNone", nullptr, L"RpE2eStartMenuNone Tools"},
  };
  for (const Case& c : cases) {
    prepare(c.name);
    if (c.firstFolder) project->json()["product"]["startMenuFolder"] = c.firstFolder;
    project->file("v.txt", "one");
    ASSERT_EQ(installSilently(), 1u) << c.name;
    if (!c.firstFolder) {
      HKEY entry;
      ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, key().c_str(), 0, KEY_SET_VALUE, &entry), ERROR_SUCCESS);
      RegDeleteValueW(entry, L"ProductStartMenu");
      RegCloseKey(entry);
    }

    project = std::make_unique<test::InstallerProject>(product);
    project->json()["product"]["uninstallKey"] = product;
    project->json()["product"]["startMenuFolder"] = "<product> Tools";
    project->json()["options"]["flags"] = "0x44";
    project->json()["options"]["chooseStartMenuFolder"] = true;
    project->json()["options"]["noBackgroundWindow"] = true;
    project->json()["options"]["skipGreeting"] = true;
    project->file("v.txt", "two");
    bool startMenuPage = false;
    test::AnsweredRun run = installInteractively([&](const test::DialogSnapshot& d) {
      if (d.button(L"&Yes") || d.button(L"Yes")) return IDYES;  // the install type question
      if (GetDlgItem(d.window, 1015) && !GetDlgItem(d.window, 1036)) {
        startMenuPage = true;
        return 1003;
      }
      return GetDlgItem(d.window, 1025) ? 1001 : IDOK;
    });
    EXPECT_FALSE(startMenuPage) << c.name;
    EXPECT_EQ(readText(folder / "v.txt"), "two") << c.name;
    EXPECT_EQ(registryText(key(), L"ProductStartMenu"), c.expected) << c.name;
    TearDown();
  }
}

TEST_F(InstallSequence, LaunchOnExitStartsInTheFolderItsCommandNames) {
  prepare("RpE2eLaunchFolder");
  project->file("a.txt", "a");
  // The folder is the command's text before its last backslash: the program's folder here, not
  // the install folder that the installer made its current folder. The probe writes its current
  // folder into a file named relative to that folder.
  std::wstring program = test::toolProgramPath(L"system_probe");
  fs::path programFolder = fs::path(program).parent_path();
  const std::wstring name = L"RpE2eLaunchFolder-where.txt";
  std::error_code ec;
  fs::remove(programFolder / name, ec);
  ASSERT_EQ(program.find(L' '), std::wstring::npos);
  ASSERT_EQ(installSilently(L" /r:\"" + program + L" cwd " + name + L"\""), 1u);
  std::string where;
  for (int i = 0; i < 200; ++i, Sleep(50)) {
    where = readText(programFolder / name);
    if (where != "<missing>" && !where.empty()) break;
  }
  std::wstring cwd(reinterpret_cast<const wchar_t*>(where.data()), where.size() / 2);
  std::string log = readText(folder / "Uninstall" / "Install.log");
  EXPECT_EQ(cwd, programFolder.wstring()) << log;
  EXPECT_FALSE(fs::exists(folder / name));
  // Nothing failed: a product without shared files leaves the reference counters alone.
  EXPECT_EQ(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;
  EXPECT_NE(log.find("Launch on exit: "), std::string::npos) << log;
  fs::remove(programFolder / name, ec);

  // A failure in the summary leaves the command unstarted: a locked destination.
  std::ofstream(folder / "locked.txt") << "old";
  project->file("locked.txt", "new");
  HANDLE h = CreateFileW((folder / "locked.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD code = installSilently(L" /r:\"" + program + L" cwd " + name + L"\"");
  CloseHandle(h);
  EXPECT_EQ(code, 1u);
  log = readText(folder / "Uninstall" / "Install.log");
  EXPECT_NE(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;
  Sleep(500);
  EXPECT_FALSE(fs::exists(programFolder / name));
  EXPECT_FALSE(fs::exists(folder / name));
  fs::remove(programFolder / name, ec);
}

TEST_F(InstallSequence, LaunchOnExitThatCannotStartIsAppendedToTheLog) {
  prepare("RpE2eLaunchMissing");
  project->file("a.txt", "a");
  ASSERT_EQ(installSilently(L" /r:\"C:\\rp-e2e\\RpE2eLaunchMissing\\no-such-program.exe\""), 1u);
  std::string log = readText(folder / "Uninstall" / "Install.log");
  const std::string line = "Failed to launch command: C:\\rp-e2e\\RpE2eLaunchMissing\\no-such-program.exe\r\n";
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  // The system error text and a line break end the file.
  std::string rest = log.substr(at + line.size());
  EXPECT_GT(rest.size(), 2u);
  EXPECT_EQ(rest.substr(rest.size() - 2), "\r\n");
  EXPECT_EQ(rest.find("\r\n"), rest.size() - 2) << rest;
}

TEST_F(InstallSequence, LockedUninstallerIsReplacedAtRestartAndTheRestartIsOffered) {
  for (bool fromImage : {true, false}) {
    prepare(fromImage ? "RpE2eLockedUninstallerImage" : "RpE2eLockedUninstallerCopy");
    project->json()["coding"]["uninstallerImage"] = fromImage;
    project->json()["options"]["askRestartInAutomaticMode"] = true;
    project->file("a.txt", "a");
    ASSERT_EQ(installSilently(), 1u);
    const fs::path uninstaller = folder / "Uninstall" / "uninstall.exe";
    ASSERT_TRUE(fs::exists(uninstaller));
    // An older uninstaller that is running: its file cannot be replaced now.
    HANDLE h = CreateFileW(uninstaller.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    test::BuiltInstaller setup = build();
    ASSERT_TRUE(setup.ok);
    test::AnsweredRun run = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, L"/a"),
                                                      [](const test::DialogSnapshot&) { return IDNO; }, 120000);
    CloseHandle(h);
    EXPECT_EQ(run.exitCode, 1u);
    // The restart question: language string 37 under string 20, answered No.
    ASSERT_EQ(run.dialogs.size(), 1u) << fromImage;
    EXPECT_EQ(run.dialogs[0].caption, wide(product) + L" Setup");
    EXPECT_EQ(run.dialogs[0].text().rfind(L"The computer must be restarted to complete the installation of " + wide(product), 0),
              0u);
    std::string log = readText(folder / "Uninstall" / "Install.log");
    std::string target = uninstaller.string();
    EXPECT_NE(log.find("\"" + target + "\" was successfully registered for replacement.\r\nTemporary file is \"" +
                       (folder / "Uninstall").string() + "\\LKT"),
              std::string::npos)
        << log;
    EXPECT_NE(log.find("Reboot will be required.\r\n"), std::string::npos);
    EXPECT_EQ(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;
    std::string lower = target;
    for (char& c : lower) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
    CleanPendingRenames({lower}, false);
    TearDown();
  }
}

TEST_F(InstallSequence, UninstallerIconThatCannotBeWrittenIsLoggedAndTheRunGoesOn) {
  prepare("RpE2eIconBlocked");
  std::string icon = readText(fs::path(RP_SOURCE_DIR) / "resources" / "ramparton.ico");
  ASSERT_GT(icon.size(), 6u);
  project->sourceFile("icon.ico", icon);
  project->json()["uninstall"]["icon"] = "icon.ico";
  project->file("a.txt", "a");
  // A folder in the way of "uninstall.ico": the icon file cannot be created.
  const fs::path blocked = uninstallFolder() / "uninstall.ico";
  fs::create_directories(blocked);
  ASSERT_EQ(installSilently(), 1u);
  std::string log = readText(uninstallFolder() / "Install.log");
  const std::string line = "Failed to install uninstaller icon to " + narrow(blocked) + "\r\n";
  size_t at = log.find(line);
  ASSERT_NE(at, std::string::npos) << log;
  // The system error text on a line of its own follows.
  size_t end = log.find("\r\n", at + line.size());
  ASSERT_NE(end, std::string::npos);
  EXPECT_GT(end, at + line.size()) << log;
  // Logged only: no failure summary, and the later steps ran (uninstaller and its records).
  EXPECT_EQ(log.find("*** FAILURE SUMMARY ***"), std::string::npos) << log;
  EXPECT_TRUE(fs::exists(uninstallFolder() / "uninstall.exe"));
  std::string records = data();
  EXPECT_EQ(records.find(narrow(blocked) + "\r\n"), std::string::npos) << records;
  EXPECT_NE(records.find(narrow(folder / "a.txt") + "\r\n"), std::string::npos) << records;
  fs::remove_all(blocked);
}


// The end of the run asks or tells once: after a failure it offers the log (language strings 40
// with the log path and 41), after a success it shows the completion message (42, 43) unless
// that is switched off; the summary-page choice counts only with the "always write" flag, and an
// automatic run says nothing. The log is there after a failure, or always with that flag.
TEST_F(InstallSequence, EndOfRunBoxFollowsTheOutcomeAndTheFlags) {
  struct Case {
    const char* name;
    const char* flags;
    const char* flagsHigh;
    bool failed;            // a folder in the way of "Uninstall.DAT"
    const wchar_t* mode;
    bool offer, completion; // the box shown (neither: none)
    bool logWritten;
    bool summaryPage = false;  // the summary page instead of a box
    bool restart = false;      // a running uninstaller is replaced at the restart
    const char* endFile = nullptr;  // an end-of-run document offered on the summary page
  } cases[] = {
      {"RpE2eEndSuccess", "0x4", "0x0", false, L"", false, true, false},
      {"RpE2eEndSuccessQuiet", "0x400004", "0x0", false, L"", false, false, false},
      {"RpE2eEndOfferWithoutLog", "0x4", "0x2000000", false, L"", false, true, false},
      {"RpE2eEndFailed", "0x4", "0x0", true, L"", true, false, true},
      {"RpE2eEndFailedQuiet", "0x400004", "0x0", true, L"", true, false, true},
      {"RpE2eEndFailedAutomatic", "0x4", "0x0", true, L"/a", false, false, true},
      {"RpE2eEndSummaryPage", "0x44", "0x2000000", false, L"", false, false, true, true},
      // A restart due: the completion message instead of the page, then the restart question.
      {"RpE2eEndRestart", "0x44", "0x2000000", false, L"", false, true, true, false, true},
      // A configured end-of-run choice brings the page, even with the summary bit cleared for a
      // run that writes no log.
      {"RpE2eEndChoices", "0x4", "0x0", false, L"", false, false, false, true, false, "missing.txt"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare(c.name);
    project->json()["options"]["flags"] = c.flags;
    project->json()["options"]["flagsHigh"] = c.flagsHigh;
    if (c.endFile) project->json()["wizard"]["endFile1"] = c.endFile;
    project->file("a.txt", "a");
    if (c.failed) fs::create_directories(uninstallFolder() / "Uninstall.DAT");
    HANDLE locked = INVALID_HANDLE_VALUE;
    if (c.restart) {
      ASSERT_EQ(installSilently(), 1u);
      locked = CreateFileW((uninstallFolder() / "uninstall.exe").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0,
                           nullptr);
      ASSERT_NE(locked, INVALID_HANDLE_VALUE);
    }
    // The install type question of a second installation is answered Yes and left out.
    test::AnsweredRun run = installInteractively(
        [](const test::DialogSnapshot& d) {
          if (d.caption == L"Confirm installation") return IDYES;
          return d.buttons.size() == 2 ? IDNO : IDOK;
        },
        c.mode);
    std::erase_if(run.dialogs, [](const test::DialogSnapshot& d) { return d.caption == L"Confirm installation"; });
    if (locked != INVALID_HANDLE_VALUE) {
      CloseHandle(locked);
      std::string lower = (uninstallFolder() / "uninstall.exe").string();
      for (char& ch : lower) ch = static_cast<char>(tolower(static_cast<unsigned char>(ch)));
      CleanPendingRenames({lower}, false);
    }
    EXPECT_EQ(run.exitCode, 1u);
    const fs::path logPath = uninstallFolder() / "Install.log";
    std::vector<std::pair<std::wstring, std::wstring>> boxes;
    for (const test::DialogSnapshot& d : run.dialogs) boxes.push_back({d.caption, d.text()});
    std::vector<std::pair<std::wstring, std::wstring>> expected;
    if (c.offer)
      expected.push_back({L"Installation incomplete",
                          L"The installation of " + wide(product) +
                              L" did not complete without errors. The details are in the log:\r\n" + logPath.wstring() +
                              L"\r\n\r\nDo you want to read the log now?"});
    if (c.completion) expected.push_back({L"Installation complete", wide(product) + L" has been installed successfully."});
    if (c.restart)
      expected.push_back({wide(product) + L" Setup", L"The computer must be restarted to complete the installation of " +
                                                          wide(product) + L". Restart now?"});
    if (c.summaryPage) {
      ASSERT_EQ(run.dialogs.size(), 1u);
      // The page of the completion texts, with its Finish button (the box has OK).
      EXPECT_EQ(run.dialogs[0].caption, L"Installation complete");
      EXPECT_EQ(run.dialogs[0].text(), wide(product) + L" has been installed successfully.");
      EXPECT_NE(run.dialogs[0].button(L"Finish"), nullptr);
      EXPECT_EQ(run.dialogs[0].button(L"OK"), nullptr);
    } else {
      EXPECT_EQ(boxes, expected);
      if (c.completion && !run.dialogs.empty()) { EXPECT_NE(run.dialogs[0].button(L"OK"), nullptr); }
    }
    const std::string log = readText(logPath);
    EXPECT_EQ(log != "<missing>", c.logWritten) << log;
    if (c.logWritten && c.failed) {
      EXPECT_NE(log.find("\r\n*** FAILURE SUMMARY ***\r\nCould not write "), std::string::npos) << log;
    }
    TearDown();
  }
}

}  // namespace
}  // namespace rp
