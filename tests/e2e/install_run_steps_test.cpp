// End-to-end steps of the install run after the file loop: the run's own links (the
// uninstaller's and the log's) and the order of the later steps as the two end batches see it.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/text.h"
#include "engine/deferred_file_operations_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/shell_link_reader_win32.h"
#include "tests/support/test_paths.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::shellFolder;
using nlohmann::json;
using test::readText;
using test::wide;

std::wstring lower(std::wstring text) {
  for (wchar_t& c : text) c = static_cast<wchar_t>(towlower(c));
  return text;
}

class InstallRunSteps : public test::ProductInstallTest {
 protected:
  void SetUp() override { CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED); }
  void TearDown() override {
    std::error_code ec;
    for (const fs::path& extra : extraCleanup) fs::remove_all(extra, ec);
    ProductInstallTest::TearDown();
    CoUninitialize();
  }
  std::vector<fs::path> extraCleanup;
};

// The uninstaller's links (Start menu, desktop, the uninstall-data folder) are named by language
// string 33, start the uninstaller with /u:"key" and show "uninstall.ico"; the log's link in the
// Start menu is named by language string 86. Every link is recorded for the uninstaller.
TEST_F(InstallRunSteps, OwnLinksGoToTheirPlacesWithTheUninstallerIcon) {
  prepare("RpE2eOwnLinks");
  const std::wstring menu = shellFolder(CSIDL_PROGRAMS) + L"\\RpE2eOwnLinks Menu";
  const std::wstring desktop = shellFolder(CSIDL_DESKTOPDIRECTORY);
  extraCleanup = {menu, fs::path(desktop) / "Remove RpE2eOwnLinks.lnk"};
  for (const fs::path& extra : extraCleanup) fs::remove_all(extra);
  project->json()["product"]["startMenuFolder"] = "RpE2eOwnLinks Menu";
  project->json()["options"]["flags"] = "0x46";             // uninstall support, its Start-menu link, log
  project->json()["options"]["flagsHigh"] = "0x8000042";    // desktop, uninstall folder, the log's link
  project->json()["languages"] = json::array(
      {{{"name", "English"}, {"strings", {{"33", "Remove <product>"}, {"86", "<product> Log"}}}}});
  const std::string icon = readText(fs::path(RP_SOURCE_DIR) / "resources" / "ramparton.ico");
  project->sourceFile("icon.ico", icon);
  project->json()["uninstall"]["icon"] = "icon.ico";
  project->file("a.txt", "a");
  ASSERT_EQ(install(), 1u);

  const std::wstring uninstaller = (uninstallFolder() / "uninstall.exe").wstring();
  const std::wstring iconFile = (uninstallFolder() / "uninstall.ico").wstring();
  const std::wstring logFile = (uninstallFolder() / "Install.log").wstring();
  struct Expected {
    std::wstring link, target, arguments, icon;
  };
  const std::vector<Expected> links = {
      {menu + L"\\Remove RpE2eOwnLinks.lnk", uninstaller, L"/u:\"RpE2eOwnLinks\"", iconFile},
      {desktop + L"\\Remove RpE2eOwnLinks.lnk", uninstaller, L"/u:\"RpE2eOwnLinks\"", iconFile},
      {(uninstallFolder() / "Remove RpE2eOwnLinks.lnk").wstring(), uninstaller, L"/u:\"RpE2eOwnLinks\"", iconFile},
      {menu + L"\\RpE2eOwnLinks Log.lnk", logFile, L"", logFile},
  };
  EXPECT_EQ(readText(iconFile), icon);
  const std::string records = data();
  for (const Expected& e : links) {
    SCOPED_TRACE(narrow(e.link));
    ASSERT_TRUE(fs::exists(e.link)) << log();
    test::ShellLinkFields f = test::readShellLink(e.link);
    ASSERT_TRUE(f.read);
    EXPECT_EQ(lower(f.target), lower(e.target));
    EXPECT_EQ(f.arguments, e.arguments);
    EXPECT_EQ(lower(f.iconFile), lower(e.icon));
    EXPECT_NE(records.find(narrow(e.link) + "\r\n"), std::string::npos) << records;
  }
  EXPECT_NE(records.find(narrow(iconFile) + "\r\n"), std::string::npos) << records;
}

// What the Post-Installation and Installation-Exit batches find tells the order of the steps
// around them: the post batch runs after the uninstaller, the restart marker, the document
// files, "Uninstall.DAT" and the uninstall entry, but before "Install.log" is written; the exit
// batch runs after the log is complete and before the launch-on-exit command starts.
TEST_F(InstallRunSteps, EndBatchesSeeTheStepsBeforeThemAndNoneAfter) {
  prepare("RpE2eStepOrder");
  project->json()["options"]["flagsHigh"] = "0x204000";  // readme files, restart marker
  project->json()["wizard"]["readmes"] = json::array({{{"text", "read me"}}});
  project->file("a.txt", "a");
  const fs::path probe = fs::path("C:\\rp-e2e") / "RpE2eStepOrder-probe";
  extraCleanup = {probe};
  fs::remove_all(probe);
  fs::create_directories(probe);
  const std::string post = narrow(probe / "post.txt"), exitSeen = narrow(probe / "exit.txt");
  const std::string launched = narrow(probe / "launched.txt"), logAtExit = narrow(probe / "log-at-exit.txt");
  auto seen = [](const std::string& path, const std::string& word, const std::string& out) {
    return "if exist \"" + path + "\" echo " + word + ">>\"" + out + "\"\r\n";
  };
  project->json()["batches"]["postInstall"] =
      seen("%UninstallDir%\\uninstall.exe", "uninstaller", post) + seen("%InstallDir%\\reboot.dat", "marker", post) +
      seen("%InstallDir%\\readme.txt", "readme", post) + seen("%UninstallDir%\\Uninstall.DAT", "records", post) +
      seen("%UninstallDir%\\Install.log", "log", post) +
      "reg query \"HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RpE2eStepOrder\" /v UninstallString"
      " >nul 2>&1 && echo entry>>\"" + post + "\"\r\n";
  project->json()["batches"]["exit"] = seen("%UninstallDir%\\Install.log", "log", exitSeen) +
                                       seen(launched, "launched", exitSeen) +
                                       "copy \"%UninstallDir%\\Install.log\" \"" + logAtExit + "\" >nul\r\n";
  const std::wstring program = test::toolProgramPath(L"system_probe");
  ASSERT_EQ(program.find(L' '), std::wstring::npos);
  ASSERT_EQ(install(L" /r:\"" + program + L" cmdline " + wide(launched) + L"\""), 1u);

  EXPECT_EQ(readText(post), "uninstaller\r\nmarker\r\nreadme\r\nrecords\r\nentry\r\n") << log();
  EXPECT_EQ(readText(exitSeen), "log\r\n") << log();
  // The log was whole when the exit batch ran: nothing is added to it afterwards.
  EXPECT_EQ(readText(logAtExit), log());
  EXPECT_NE(log().find("Launch on exit: " + narrow(program) + " cmdline " + launched + "\r\n"), std::string::npos)
      << log();
  std::string started;
  for (int i = 0; i < 200 && (started = readText(launched)) == "<missing>"; ++i) Sleep(50);
  EXPECT_NE(started, "<missing>");
  // The marker's deletion at the restart is not left pending for the machine.
  const fs::path marker = folder / "reboot.dat";
  EXPECT_TRUE(fs::exists(marker));
  CleanPendingRenames({toNarrowPath(fromWide(CharLowerW(marker.wstring().data())))}, false);
}

// The run log is a temporary "LKT....log" file in the temporary folder: gone after the run,
// whether the run wrote "Install.log" (a failed run, or the always flag) or not (a successful
// run without it).
TEST_F(InstallRunSteps, RunLogLeavesNoTemporaryFile) {
  struct Case {
    const char* product;
    const char* flags;
    bool failed;     // a folder in the way of "Uninstall.DAT"
    bool logWritten;
  } cases[] = {
      {"RpE2eRunLogSuccess", "0x4", false, false},
      {"RpE2eRunLogAlways", "0x44", false, true},
      {"RpE2eRunLogFailed", "0x4", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    prepare(c.product);
    project->json()["options"]["flags"] = c.flags;
    project->file("a.txt", "a");
    if (c.failed) fs::create_directories(uninstallFolder() / "Uninstall.DAT");
    const fs::path temp = fs::path("C:\\rp-e2e") / (std::string(c.product) + "-temp");
    extraCleanup = {temp};
    fs::remove_all(temp);
    fs::create_directories(temp);
    wchar_t oldTmp[MAX_PATH] = {}, oldTemp[MAX_PATH] = {};
    GetEnvironmentVariableW(L"TMP", oldTmp, MAX_PATH);
    GetEnvironmentVariableW(L"TEMP", oldTemp, MAX_PATH);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    const DWORD code = install();
    SetEnvironmentVariableW(L"TMP", oldTmp);
    SetEnvironmentVariableW(L"TEMP", oldTemp);
    EXPECT_EQ(code, 1u);
    EXPECT_EQ(log() != "<missing>", c.logWritten) << log();
    std::vector<std::string> left;
    for (const fs::directory_entry& e : fs::directory_iterator(temp))
      if (e.path().extension() == ".log") left.push_back(e.path().filename().string());
    EXPECT_TRUE(left.empty()) << left.front();
    ProductInstallTest::TearDown();
  }
}

// The run log follows the order of the steps after the file loop: the files, the COM servers,
// the drivers, the shortcuts, the firewall, the PATH and the Post-Installation batch. The
// uninstaller takes the server and the driver away again.
TEST_F(InstallRunSteps, LogLinesFollowTheOrderOfTheSteps) {
  prepare("RpE2eStepLines");
  const wchar_t* counters = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  HKEY counterKey = nullptr;  // a fresh prefix has none; the installer does not create it
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, counters, 0, nullptr, 0, KEY_WRITE, nullptr, &counterKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counterKey);
  const std::vector<std::uint8_t> server = test::readFileBytes(fs::path(test::buildFolder() + L"rp_com_sample.dll"));
  ASSERT_FALSE(server.empty());
  project->json()["options"]["flags"] = "0x101044";  // PATH addition, every file and shortcut logged
  project->json()["options"]["flags2"] = "0x80";      // the batch is named in the log
  project->file("a.txt", "a");
  project->file("rpcom_c020.dll", std::string(server.begin(), server.end()), {{"kind", "comServer"}});
  project->file("rporder.inf",
                "[Version]\r\nSignature=\"$Windows NT$\"\r\nClass=System\r\n"
                "ClassGuid={4D36E97D-E325-11CE-BFC1-08002BE10318}\r\nProvider=Ramparton Tests\r\n"
                "DriverVer=01/01/2026,1.0.0.0\r\n",
                {{"kind", "driver"}});
  project->json()["shortcuts"] =
      json::array({{{"target", "a.txt"}, {"name", "Tool"}, {"extraFolder", "%InstallDir%"}}});
  project->json()["firewall"] = "missing.exe;;0;\r\n";
  project->json()["addToPath"] = "nowhere";
  project->json()["batches"]["postInstall"] = "echo post-installation output";
  ASSERT_EQ(install(), 1u);
  const std::string text = log();
  const std::vector<std::string> inOrder = {
      "a.txt >>> ",
      "rpcom_c020.dll >>> ",
      "rporder.inf >>> ",
      "Registering COM File \"",
      "Installing driver \"" + narrow(folder / "rporder.inf") + "\"...",
      "Shortcut(Tool) >>> " + narrow(folder / "Tool.lnk") + "\r\n",
      "Failed to add firewall exception for \"" + narrow(folder / "missing.exe") + "\"",
      "Couldn't add \"" + narrow(folder / "nowhere") + "\" to the PATH",
      "Running Post-Installation Batch...\r\npost-installation output\r\n",
  };
  size_t at = 0;
  for (const std::string& line : inOrder) {
    const size_t found = text.find(line, at);
    EXPECT_NE(found, std::string::npos) << line << "\n" << text;
    if (found != std::string::npos) at = found + line.size();
  }
  const std::wstring uninstaller = (uninstallFolder() / "uninstall.exe").wstring();
  test::ProcessResult r =
      test::runProcess(uninstaller, L"\"" + uninstaller + L"\" /u:\"" + wide(product) + L"\" /a", 120000);
  EXPECT_TRUE(r.started && r.ended);
}

}  // namespace
}  // namespace rp
