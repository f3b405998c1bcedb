// End-to-end shortcuts: a real installer makes links from the three sources (configured
// shortcuts, archive files that ask for them, the uninstaller shortcuts), every link is read back
// through the shell's link object and by Debian's lnkinfo, and the uninstaller removes the links
// with the folders it emptied, never the desktop or Start-menu folders themselves.
#include <windows.h>
#include <objbase.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <vector>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/shell_link_reader_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::shellFolder;
using test::wide;

// Works on its own copy, one UTF-16 unit at a time. Paths are compared through it because Windows
// file names ignore letter case, so a link may hold the same path in other letters.
std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

// The cast to unsigned char matters: tolower is undefined for negative values, and the bytes of
// UTF-8 text are negative where char is signed. In the default C locale only A to Z change, so
// multi-byte characters pass through whole.
std::string lowerNarrow(std::string text) {
  for (char& c : text) c = static_cast<char>(tolower(static_cast<unsigned char>(c)));
  return text;
}

// Cuts each UTF-16 unit down to one char, so the result is right for ASCII text only. Tests with
// other characters keep a separate UTF-8 spelling and never pass that part through here.
std::string narrow(const std::wstring& text) { return std::string(text.begin(), text.end()); }

class ShortcutsRun : public ::testing::Test {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    clean();
    CoUninitialize();
  }
  void prepare(const std::string& name) {
    product = name;
    folder = fs::path("C:\\rp-e2e") / name;
    clean();
    project = std::make_unique<test::InstallerProject>(name);
    project->json()["product"]["uninstallKey"] = name;
    project->json()["product"]["startMenuFolder"] = name + " Menu";
    // Uninstall support, the uninstaller's Start-menu shortcut and a log line per shortcut.
    project->json()["options"]["flags"] = "0x100046";
    const fs::path temp = fs::path("C:\\rp-e2e") / ("temp-" + name);
    std::error_code ec;
    fs::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
  }
  void clean() {
    if (product.empty()) return;
    const std::wstring key = test::kUninstallKey + wide(product);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key.c_str());
    std::error_code ec;
    fs::remove_all(folder, ec);
    fs::remove_all(fs::path(shellFolder(CSIDL_PROGRAMS)) / (product + " Menu"), ec);
    for (const fs::path& extra : extraCleanup) fs::remove_all(extra, ec);
    if (!wineProgramKey.empty()) RegDeleteTreeW(HKEY_CURRENT_USER, wineProgramKey.c_str());
  }
  bool install() {
    test::BuiltInstaller setup = project->build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return false;
    if (!wineVersion.empty()) {
      // Wine's per-program settings: the installer (a program name of its own) sees that version.
      wineProgramKey = L"Software\\Wine\\AppDefaults\\" + setup.path.filename().wstring();
      RegSetKeyValueW(HKEY_CURRENT_USER, wineProgramKey.c_str(), L"Version", REG_SZ, wineVersion.c_str(),
                      static_cast<DWORD>((wineVersion.size() + 1) * sizeof(wchar_t)));
    }
    const std::wstring line = L"\"" + setup.path.wstring() + L"\" /silent /d:\"" + folder.wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return fs::exists(uninstaller());
  }
  DWORD uninstall() {
    const std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\" /a";
    test::ProcessResult r = test::runProcess(uninstaller().wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r.exitCode;
  }
  fs::path uninstallFolder() const { return folder / "Uninstall"; }
  fs::path uninstaller() const { return uninstallFolder() / "uninstall.exe"; }
  std::string data() const { return test::readText(uninstallFolder() / "Uninstall.DAT"); }
  std::string log() const { return test::readText(uninstallFolder() / "Install.log"); }
  // The folder lines ("~" entries) of the data file, lower-cased.
  std::vector<std::string> recordedFolders() const {
    std::vector<std::string> out;
    std::string text = data();
    size_t pos = 0;
    while (pos < text.size()) {
      size_t end = text.find("\r\n", pos);
      if (end == std::string::npos) end = text.size();
      std::string line = text.substr(pos, end - pos);
      if (line.rfind("[", 0) == 0) break;
      if (!line.empty() && line[0] == '~') out.push_back(lowerNarrow(line.substr(1)));
      pos = end + 2;
    }
    return out;
  }

  std::string product;
  fs::path folder;
  std::unique_ptr<test::InstallerProject> project;
  std::vector<fs::path> extraCleanup;
  std::wstring wineVersion;     // the Windows version Wine shows the installer; empty = the prefix's
  std::wstring wineProgramKey;  // its per-program settings key, removed again
};

// One row of expectations for a link. Paths are compared without regard to letter case, arguments
// exactly, and the icon index is expected to be 0 throughout.
struct ExpectedLink {
  std::wstring path;          // the link file
  std::wstring target, arguments, workingFolder, iconFile;
  int showCommand;            // SW_SHOWNORMAL, SW_SHOWMINNOACTIVE, SW_SHOWMAXIMIZED
};

TEST_F(ShortcutsRun, EveryPlacementReadsBackAndTheUninstallerRemovesItWithItsFolders) {
  prepare("RpE2eShortcutPlacements");
  const std::wstring installed = folder.wstring();
  const std::wstring programs = shellFolder(CSIDL_PROGRAMS);
  const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
  const std::wstring startup = shellFolder(CSIDL_STARTUP);
  const std::wstring menu = programs + L"\\" + wide(product) + L" Menu";
  const std::wstring desktopFolder = desktop + L"\\Rp Placements Folder";
  extraCleanup = {desktopFolder, fs::path(startup) / "Rp Placements Started.lnk"};
  project->json()["product"]["desktopFolder"] = "Rp Placements Folder";
  project->json()["product"]["desktopFolderIcon"] = project->sourceFile("folder.ico", std::string("\0\0\1\0", 4)).string();
  fs::create_directories(folder / "data");  // an existing working folder
  project->file("app.exe", "program", {{"desktopShortcut", true}, {"startMenuShortcut", true}, {"shortcutName", " "},
                                        {"arguments", "/from-file"}});
  project->file("tool.exe", "tool");
  // A name ending in a dot is the ordinary link file "... Inc..lnk", for the uninstaller's name too.
  project->json()["languages"] = nlohmann::json::array(
      {{{"name", "English"}, {"strings", {{"38", "Shortcut to %s"}, {"33", "Uninstall <product> Inc."}}}}});
  project->json()["shortcuts"] = nlohmann::json::array({
      {{"target", "tool.exe"}, {"name", "Rp Acme Inc."}, {"startMenu", true}},
      {{"target", "%InstallDir%\\tool.exe"}, {"name", "Tool Minimized"}, {"icon", "tool.ico"},
       {"arguments", "-x \"y z\""}, {"workingFolder", "%InstallDir%\\data"}, {"startMenu", true}, {"showMode", 1}},
      {{"target", "tool.exe"}, {"name", "Tools\\Setup Maximized"}, {"workingFolder", "Q:\\missing"},
       {"startMenu", true}, {"showMode", 2}},
      {{"target", "tool.exe"}, {"name", "Rp Placements Started"}, {"startup", true}},
      {{"target", "tool.exe"}, {"name", "Carried"}, {"arguments", "~\"C:\\windows\\notepad.exe\" /x"},
       {"extraFolder", "%InstallDir%\\links"}},
  });
  ASSERT_TRUE(install()) << log();

  const std::wstring tool = installed + L"\\tool.exe";
  const std::wstring app = installed + L"\\app.exe";
  const std::wstring uninstallerPath = uninstaller().wstring();
  const std::vector<ExpectedLink> expected = {
      {menu + L"\\Tool Minimized.lnk", tool, L"-x \"y z\"", installed + L"\\data", uninstallFolder().wstring() + L"\\tool.ico", SW_SHOWMINNOACTIVE},
      {menu + L"\\Tools\\Setup Maximized.lnk", tool, L"", installed, tool, SW_SHOWMAXIMIZED},
      {startup + L"\\Rp Placements Started.lnk", tool, L"", installed, tool, SW_SHOWNORMAL},
      {installed + L"\\links\\Carried.lnk", L"C:\\windows\\notepad.exe", L"/x", installed, L"C:\\windows\\notepad.exe", SW_SHOWNORMAL},
      {desktopFolder + L"\\Shortcut to app.exe.lnk", app, L"/from-file", installed, app, SW_SHOWNORMAL},
      {menu + L"\\Shortcut to app.exe.lnk", app, L"/from-file", installed, app, SW_SHOWNORMAL},
      {menu + L"\\Rp Acme Inc..lnk", tool, L"", installed, tool, SW_SHOWNORMAL},
      {menu + L"\\Uninstall " + wide(product) + L" Inc..lnk", uninstallerPath, L"/u:\"" + wide(product) + L"\"", installed,
       uninstallerPath, SW_SHOWNORMAL},
  };
  const std::string dataText = lowerNarrow(data());
  for (const ExpectedLink& e : expected) {
    SCOPED_TRACE(narrow(e.path));
    ASSERT_TRUE(fs::exists(e.path)) << log();
    test::ShellLinkFields f = test::readShellLink(e.path);
    ASSERT_TRUE(f.read);
    EXPECT_EQ(lower(f.target), lower(e.target));
    EXPECT_EQ(f.arguments, e.arguments);
    EXPECT_EQ(lower(f.workingFolder), lower(e.workingFolder));
    EXPECT_EQ(lower(f.iconFile), lower(e.iconFile));
    EXPECT_EQ(f.iconIndex, 0);
    // Wine's link object answers GetShowCmd with 1 after loading; the header holds the value.
    EXPECT_EQ(test::linkHeaderShowCommand(e.path), e.showCommand);
    const std::string info = test::lnkinfoText(e.path);
    if (!info.empty()) {
      EXPECT_EQ(lowerNarrow(test::lnkinfoField(info, "Local path")), lowerNarrow(narrow(e.target))) << info;
      EXPECT_EQ(test::lnkinfoField(info, "Command line arguments"), narrow(e.arguments)) << info;
      EXPECT_EQ(lowerNarrow(test::lnkinfoField(info, "Working directory")), lowerNarrow(narrow(e.workingFolder))) << info;
      EXPECT_EQ(lowerNarrow(test::lnkinfoField(info, "Icon location")), lowerNarrow(narrow(e.iconFile))) << info;
    } else {
      ADD_FAILURE() << "lnkinfo (liblnk-utils) could not be run";
    }
    EXPECT_NE(dataText.find(lowerNarrow(narrow(e.path)) + "\r\n"), std::string::npos) << data();
  }

  // The desktop folder: its Desktop.ini names the icon written to the uninstall folder.
  const std::wstring ini = desktopFolder + L"\\Desktop.ini";
  wchar_t iconFile[MAX_PATH] = {}, iconIndex[16] = {};
  GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", iconFile, MAX_PATH, ini.c_str());
  GetPrivateProfileStringW(L".ShellClassInfo", L"IconIndex", L"", iconIndex, 16, ini.c_str());
  EXPECT_EQ(lower(iconFile), lower(uninstallFolder().wstring() + L"\\Desktop Icon.ico"));
  EXPECT_STREQ(iconIndex, L"0");
  EXPECT_TRUE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN);
  EXPECT_TRUE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_SYSTEM);
  EXPECT_TRUE(GetFileAttributesW(desktopFolder.c_str()) & FILE_ATTRIBUTE_SYSTEM);
  EXPECT_TRUE(fs::exists(uninstallFolder() / "Desktop Icon.ico"));

  // Folders: the ones the product made, never the shell folders that hold them.
  const std::vector<std::string> folders = recordedFolders();
  auto recorded = [&](const std::wstring& f) {
    return std::find(folders.begin(), folders.end(), lowerNarrow(narrow(f))) != folders.end();
  };
  EXPECT_TRUE(recorded(menu));
  EXPECT_TRUE(recorded(menu + L"\\Tools"));
  EXPECT_TRUE(recorded(desktopFolder));
  EXPECT_TRUE(recorded(installed + L"\\links"));
  EXPECT_FALSE(recorded(startup));
  EXPECT_FALSE(recorded(programs));
  EXPECT_FALSE(recorded(desktop));

  const std::string logText = log();
  EXPECT_NE(logText.find("Start Menu Shortcut(Tool Minimized) >>> " + narrow(menu) + "\\Tool Minimized.lnk\r\n"), std::string::npos) << logText;
  EXPECT_NE(logText.find("Desktop Folder Shortcut(Shortcut to app.exe) >>> "), std::string::npos) << logText;
  EXPECT_NE(logText.find("Startup Shortcut(Rp Placements Started) >>> "), std::string::npos) << logText;
  EXPECT_NE(logText.find("Shortcut(Carried) >>> " + narrow(installed) + "\\links\\Carried.lnk\r\n"), std::string::npos) << logText;
  // With the every-file log an empty line comes first; then the queue in order: configured
  // shortcuts, then the file's, then the uninstaller's.
  EXPECT_NE(logText.find("\r\n\r\nStart Menu Shortcut(Rp Acme Inc.) >>> "), std::string::npos) << logText;
  EXPECT_LT(logText.find("(Carried) >>> "), logText.find("(Shortcut to app.exe) >>> "));
  EXPECT_LT(logText.find("(Shortcut to app.exe) >>> "), logText.find("(Uninstall " + product + " Inc.) >>> "));

  EXPECT_EQ(uninstall(), 0u);
  for (const ExpectedLink& e : expected) EXPECT_FALSE(fs::exists(e.path)) << narrow(e.path);
  EXPECT_FALSE(fs::exists(menu));
  EXPECT_FALSE(fs::exists(desktopFolder));
  EXPECT_TRUE(fs::is_directory(programs));
  EXPECT_TRUE(fs::is_directory(desktop));
  EXPECT_TRUE(fs::is_directory(startup));
}

// Links placed directly on the desktop and directly in the Programs folder record no folder of
// their own: the uninstaller removes the links and leaves the shell folders, even emptied.
// Names outside the code page and a name too long for the file system are handled too.
TEST_F(ShortcutsRun, ShellFoldersThemselvesAreNeverRecordedNorRemoved) {
  prepare("RpE2eShortcutShellFolders");
  project->json()["options"]["flags"] = "0x100044";  // no uninstaller shortcut: nothing in the menu folder
  const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
  const std::wstring programs = shellFolder(CSIDL_PROGRAMS);
  const std::wstring unicodeName = L"Rp \u03a9mega \u2713 \u4e2d";
  const std::string unicodeUtf8 = "Rp \xce\xa9mega \xe2\x9c\x93 \xe4\xb8\xad";
  const std::string longName(300, 'L');
  extraCleanup = {fs::path(desktop) / (unicodeName + L".lnk"), fs::path(programs) / "Rp Directly In Programs.lnk"};
  project->file("app.exe", "program");
  // The uninstaller's desktop shortcut, under a name no file can have: it is quiet, so the
  // refusal is not reported.
  project->json()["options"]["flagsHigh"] = "0x2";
  project->json()["languages"] = nlohmann::json::array(
      {{{"name", "English"}, {"strings", {{"31", "Rp link failed:"}, {"33", "Rp Uninstall: <product>"}}}}});
  project->json()["shortcuts"] = nlohmann::json::array({
      {{"target", "app.exe"}, {"name", unicodeUtf8}, {"desktop", true}},
      {{"target", "app.exe"}, {"name", "Rp Directly In Programs"}, {"extraFolder", "%SMProgramsDir%"}},
      {{"target", "app.exe"}, {"name", longName}, {"desktop", true}},
      {{"target", "missing.exe"}, {"name", "Rp Missing Target"}, {"extraFolder", "%InstallDir%"}},
  });
  ASSERT_TRUE(install()) << log();

  const fs::path onDesktop = fs::path(desktop) / (unicodeName + L".lnk");
  const fs::path inPrograms = fs::path(programs) / "Rp Directly In Programs.lnk";
  EXPECT_TRUE(fs::exists(onDesktop)) << log();
  EXPECT_TRUE(fs::exists(inPrograms)) << log();
  // A target that does not exist still gets its link.
  EXPECT_TRUE(fs::exists(folder / "Rp Missing Target.lnk")) << log();
  EXPECT_EQ(lower(test::readShellLink(onDesktop.wstring()).target), lower(folder.wstring() + L"\\app.exe"));
  // The name outside the code page is recorded in the "|" + UTF-8 form.
  EXPECT_NE(data().find("\r\n|" + narrow(desktop) + "\\" + unicodeUtf8 + ".lnk\r\n"), std::string::npos) << data();
  const std::vector<std::string> folders = recordedFolders();
  for (const std::wstring& shell : {desktop, programs})
    EXPECT_EQ(std::find(folders.begin(), folders.end(), lowerNarrow(narrow(shell))), folders.end()) << narrow(shell);
  // The name the file system refuses is reported with its path; the run went on.
  const std::string text = log();
  const size_t summary = text.find("*** FAILURE SUMMARY ***");
  ASSERT_NE(summary, std::string::npos) << text;
  EXPECT_EQ(text.find("Rp Uninstall", summary), std::string::npos) << text;
  // "%s %s\r\n%s\r\n\r\n": language string 31, the link path, the system's text.
  const size_t paragraph = text.find("Rp link failed: " + narrow(desktop) + "\\" + longName + ".lnk\r\n", summary);
  ASSERT_NE(paragraph, std::string::npos) << text;
  const size_t reason = text.find("\r\n", paragraph) + 2;
  const size_t reasonEnd = text.find("\r\n", reason);
  ASSERT_NE(reasonEnd, std::string::npos) << text;
  EXPECT_GT(reasonEnd, reason) << "no system error text: " << text;
  EXPECT_EQ(text.substr(reasonEnd, 4), "\r\n\r\n") << text;
  // The log line of each placement (every shortcut is logged with flags 0x100000).
  EXPECT_NE(text.find("Desktop Shortcut(" + unicodeUtf8 + ") >>> " + narrow(desktop) + "\\" + unicodeUtf8 + ".lnk\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nShortcut(Rp Directly In Programs) >>> " + narrow(programs) + "\\Rp Directly In Programs.lnk\r\n"),
            std::string::npos)
      << text;
  EXPECT_NE(text.find("\r\nShortcut(Rp Missing Target) >>> " + narrow(folder.wstring()) + "\\Rp Missing Target.lnk\r\n"),
            std::string::npos)
      << text;

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(onDesktop));
  EXPECT_FALSE(fs::exists(inPrograms));
  EXPECT_TRUE(fs::is_directory(desktop));
  EXPECT_TRUE(fs::is_directory(programs));
}

// An installation folder outside the code page: the desktop folder's "Desktop.ini" still names
// its icon exactly (it is written in UTF-16), and the uninstaller removes the folder again.
TEST_F(ShortcutsRun, DesktopFolderIconPathOutsideTheCodePageReadsBackExactly) {
  prepare("RpE2eShortcutDesktopIni");
  folder = fs::path(L"C:\\rp-e2e\\RpE2eShortcutDesktopIni \u03a9\u4e2d");
  // prepare() cleaned the plain folder name; this second call clears the one that is really used.
  clean();
  project->json()["options"]["flags"] = "0x100044";
  const std::wstring desktopFolder = shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Rp Desktop Ini \u03a9";
  extraCleanup = {desktopFolder};
  // The UTF-8 spelling of the folder name above, since JSON text is UTF-8.
  project->json()["product"]["desktopFolder"] = "Rp Desktop Ini \xce\xa9";
  project->json()["product"]["desktopFolderIcon"] = project->sourceFile("folder.ico", std::string("\0\0\1\0", 4)).string();
  project->file("app.exe", "program", {{"desktopShortcut", true}, {"shortcutName", "Rp Ini App"}});
  ASSERT_TRUE(install()) << log();

  const std::wstring ini = desktopFolder + L"\\Desktop.ini";
  // Checked first because reading a missing file would only give an empty icon path and hide the
  // real cause.
  ASSERT_TRUE(fs::exists(ini)) << log();
  wchar_t iconFile[MAX_PATH] = {};
  // This call reads a file as UTF-16 only if it starts with a byte order mark and otherwise
  // converts it through the code page, so an exact match for these characters depends on how the
  // file was written.
  GetPrivateProfileStringW(L".ShellClassInfo", L"IconFile", L"", iconFile, MAX_PATH, ini.c_str());
  EXPECT_EQ(lower(iconFile), lower(uninstallFolder().wstring() + L"\\Desktop Icon.ico"));
  EXPECT_TRUE(fs::exists(uninstallFolder() / "Desktop Icon.ico"));
  EXPECT_TRUE(fs::exists(fs::path(desktopFolder) / "Rp Ini App.lnk")) << log();
  EXPECT_TRUE(GetFileAttributesW(ini.c_str()) & FILE_ATTRIBUTE_HIDDEN);

  EXPECT_EQ(uninstall(), 0u);
  // The folder can only be gone if the hidden Desktop.ini was deleted along with the link.
  EXPECT_FALSE(fs::exists(desktopFolder));
  EXPECT_TRUE(fs::is_directory(shellFolder(CSIDL_DESKTOPDIRECTORY)));
}

// Wine reports Windows 7, where the pin is attempted: its log line, the temporary link gone, the
// link the system keeps recorded for the uninstaller's unpin. Shown Windows 10, the installer
// attempts no pin and neither logs nor records one.
TEST_F(ShortcutsRun, TaskbarPinIsAttemptedLoggedAndRecorded) {
  const struct {
    const char* product;
    const wchar_t* wineVersion;
    bool attempted;
  } cases[] = {
      {"RpE2eShortcutPin", L"", true},
      {"RpE2eShortcutPinTen", L"win10", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    prepare(c.product);
    wineVersion = c.wineVersion;
    project->file("app.exe", "program");
    project->json()["taskbarPin"] = {{"target", "\"C:\\windows\\notepad.exe\" /p"}, {"name", "Rp Pin <product>"}};
    ASSERT_TRUE(install()) << log();
    const std::string text = log();
    const bool ok = text.find("Pin to taskbar(C:\\windows\\notepad.exe): OK\r\n") != std::string::npos;
    const bool failed = text.find("Pin to taskbar(C:\\windows\\notepad.exe): FAIL\r\n") != std::string::npos;
    EXPECT_EQ(ok || failed, c.attempted) << text;
    if (!c.attempted) {
      EXPECT_NE(text.find("Windows 10"), std::string::npos) << "the version was not shown: " << text;
      EXPECT_EQ(text.find("Pin to taskbar"), std::string::npos) << text;
    }
    const std::string pinned =
        "\\Microsoft\\Internet Explorer\\Quick Launch\\User Pinned\\TaskBar\\Rp Pin " + product + ".lnk\r\n";
    EXPECT_EQ(data().find(pinned) != std::string::npos, c.attempted) << data();
    EXPECT_FALSE(fs::exists(fs::path("C:\\rp-e2e") / ("temp-" + product) / ("Rp Pin " + product + ".lnk")));
    EXPECT_EQ(uninstall(), 0u);
    clean();
    wineProgramKey.clear();
  }
}

// All-users mode puts the links into the common desktop, Programs and Startup folders; a
// shortcut that asks for no uninstall entries is made but left by the uninstaller.
TEST_F(ShortcutsRun, AllUsersLinksGoToTheCommonFoldersAndUnrecordedOnesStay) {
  prepare("RpE2eShortcutAllUsers");
  project->json()["options"]["flags"] = "0x100044";
  project->json()["options"]["shortcutsForAllUsers"] = true;
  const std::wstring desktop = shellFolder(CSIDL_COMMON_DESKTOPDIRECTORY);
  const std::wstring programs = shellFolder(CSIDL_COMMON_PROGRAMS);
  const std::wstring startup = shellFolder(CSIDL_COMMON_STARTUP);
  const std::wstring menu = programs + L"\\" + wide(product) + L" Menu";
  const fs::path kept = fs::path(desktop) / "Rp All Users Kept.lnk";
  // The kept link has to be listed because the uninstaller leaves it by design, and the menu
  // folder because clean() looks only in the user's own Programs folder.
  extraCleanup = {menu, kept, fs::path(desktop) / "Rp All Users Desktop.lnk", fs::path(startup) / "Rp All Users Startup.lnk"};
  project->file("app.exe", "program");
  project->json()["shortcuts"] = nlohmann::json::array({
      {{"target", "app.exe"}, {"name", "Rp All Users Desktop"}, {"desktop", true}},
      {{"target", "app.exe"}, {"name", "Rp All Users Menu"}, {"startMenu", true}},
      {{"target", "app.exe"}, {"name", "Rp All Users Startup"}, {"startup", true}},
      {{"target", "app.exe"}, {"name", "Rp All Users Kept"}, {"desktop", true}, {"noUninstallEntries", true}},
  });
  ASSERT_TRUE(install()) << log();
  // The link without uninstall entries is left out of this list, since the list is used again
  // below to check what was removed.
  const std::vector<fs::path> links = {fs::path(desktop) / "Rp All Users Desktop.lnk", fs::path(menu) / "Rp All Users Menu.lnk",
                                       fs::path(startup) / "Rp All Users Startup.lnk"};
  for (const fs::path& link : links) EXPECT_TRUE(fs::exists(link)) << link.string() << "\n" << log();
  EXPECT_TRUE(fs::exists(kept));
  // Searched without a line break, so any mention of the path in the data file fails the check.
  EXPECT_EQ(lowerNarrow(data()).find(lowerNarrow(kept.string())), std::string::npos) << data();

  EXPECT_EQ(uninstall(), 0u);
  for (const fs::path& link : links) EXPECT_FALSE(fs::exists(link)) << link.string();
  EXPECT_FALSE(fs::exists(menu));
  // With no entry in the data file, the uninstaller has no record of this link, and it survives
  // although its target is uninstalled.
  EXPECT_TRUE(fs::exists(kept));
  for (const std::wstring& shell : {desktop, programs, startup}) EXPECT_TRUE(fs::is_directory(shell)) << narrow(shell);
}

// Without the every-file log the desktop links are made but not logged; the Start-menu, Startup
// and extra-folder links are logged all the same.
TEST_F(ShortcutsRun, WithoutTheEveryFileLogOnlyDesktopLinksGoUnlogged) {
  prepare("RpE2eShortcutQuietDesktop");
  project->json()["options"]["flags"] = "0x44";
  const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
  const std::wstring startup = shellFolder(CSIDL_STARTUP);
  const std::wstring menu = shellFolder(CSIDL_PROGRAMS) + L"\\" + wide(product) + L" Menu";
  const fs::path onDesktop = fs::path(desktop) / "Rp Quiet Desktop.lnk";
  const fs::path inStartup = fs::path(startup) / "Rp Quiet Startup.lnk";
  extraCleanup = {onDesktop, inStartup};
  project->file("app.exe", "program");
  project->json()["shortcuts"] = nlohmann::json::array({
      {{"target", "app.exe"}, {"name", "Rp Quiet Desktop"}, {"desktop", true}},
      {{"target", "app.exe"}, {"name", "Rp Quiet Menu"}, {"startMenu", true}},
      {{"target", "app.exe"}, {"name", "Rp Quiet Startup"}, {"startup", true}},
      {{"target", "app.exe"}, {"name", "Rp Quiet Folder"}, {"extraFolder", "%InstallDir%\\links"}},
  });
  ASSERT_TRUE(install()) << log();
  EXPECT_TRUE(fs::exists(onDesktop));
  const std::string text = log();
  EXPECT_EQ(text.find("Desktop Shortcut("), std::string::npos) << text;
  for (const std::string& line : {"Start Menu Shortcut(Rp Quiet Menu) >>> " + narrow(menu) + "\\Rp Quiet Menu.lnk\r\n",
                                  "Startup Shortcut(Rp Quiet Startup) >>> " + narrow(inStartup.wstring()) + "\r\n",
                                  "\r\nShortcut(Rp Quiet Folder) >>> " + narrow(folder.wstring()) + "\\links\\Rp Quiet Folder.lnk\r\n"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(onDesktop));
  EXPECT_FALSE(fs::exists(inStartup));
}

// With flags-high 0x4000000 and no desktop-folder name, the product's display name names the
// desktop folder: the folder's "Desktop.ini" and the folder are recorded before the link (also
// without icon data, when no "Desktop.ini" is written), and the uninstaller removes the folder.
TEST_F(ShortcutsRun, DesktopFolderNamedAfterTheProductWhenNoNameIsConfigured) {
  prepare("RpE2eShortcutProductFolder");
  project->json()["options"]["flags"] = "0x44";
  project->json()["options"]["flagsHigh"] = "0x4000000";
  project->json()["product"]["name"] = "Rp Product Folder";
  const std::wstring desktopFolder = shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\Rp Product Folder";
  extraCleanup = {desktopFolder};
  project->file("app.exe", "program", {{"desktopShortcut", true}, {"shortcutName", "Rp In Folder"}});
  ASSERT_TRUE(install()) << log();
  const std::wstring link = desktopFolder + L"\\Rp In Folder.lnk";
  EXPECT_TRUE(fs::exists(link)) << log();
  EXPECT_FALSE(fs::exists(desktopFolder + L"\\Desktop.ini"));
  const std::string records = lowerNarrow(data());
  const std::string folderText = lowerNarrow(narrow(desktopFolder));
  const size_t ini = records.find(folderText + "\\desktop.ini\r\n");
  const size_t folderEntry = records.find("~" + folderText + "\r\n");
  const size_t linkEntry = records.find(lowerNarrow(narrow(link)) + "\r\n");
  ASSERT_NE(ini, std::string::npos) << data();
  ASSERT_NE(folderEntry, std::string::npos) << data();
  ASSERT_NE(linkEntry, std::string::npos) << data();
  EXPECT_LT(ini, folderEntry);
  EXPECT_LT(folderEntry, linkEntry);
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(desktopFolder));
}

}  // namespace
}  // namespace rp
