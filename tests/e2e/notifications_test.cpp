// End to end: the notification requests of installations (new, reinstall, upgrade, downgrade),
// of a click on the greeting page's link and of an uninstallation reach a loopback server in
// order with their placeholders encoded, through the internet functions or, where the system
// cannot load them, the HTTP client; an address nobody answers changes nothing about the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "config/system_facts.h"
#include "net/notification_url.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/loopback_http_server_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Every configured address carries all placeholders in this query.
const char* const kQuery = "?v=%version%&os=%OS%&v2=%OSMajor%.%OSMinor%&name=%OSName%";

// A path as the requests carry it: "{version}" stands for the encoded version, "{system}" for
// the query's encoded system values.
std::string expectedPath(std::string path, const std::string& encodedVersion) {
  const std::string system = "os=" + std::to_string(systemCode()) + "&v2=" +
                             std::to_string(systemFacts().version.majorVersion) + "." +
                             std::to_string(systemFacts().version.minorVersion) + "&name=" +
                             percentEncode(systemName(4));
  auto replace = [&path](const std::string& token, const std::string& value) {
    const std::size_t at = path.find(token);
    if (at != std::string::npos) path.replace(at, token.size(), value);
  };
  replace("{version}", encodedVersion);
  replace("{system}", system);
  return path;
}

// Wine's per-program load order: an empty "wininet" override keeps the program from loading the
// internet functions (the Unix variable WINEDLLOVERRIDES does not reach programs that a Windows
// program starts). The programs have names of their own, so nothing else is affected.
const wchar_t* const kWineProgramSettings = L"Software\\Wine\\AppDefaults\\";

void keepFromLoadingInternetFunctions(const std::wstring& programName) {
  HKEY key = nullptr;
  const std::wstring path = kWineProgramSettings + programName + L"\\DllOverrides";
  if (RegCreateKeyExW(HKEY_CURRENT_USER, path.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
      ERROR_SUCCESS)
    return;
  RegSetValueExW(key, L"wininet", 0, REG_SZ, reinterpret_cast<const BYTE*>(L""), sizeof(wchar_t));
  RegCloseKey(key);
}

class NotificationRun : public test::ProductInstallTest {
 protected:
  // The product with its notification addresses, each "<server>/<name>" + kQuery. The
  // self-removal batch has one fixed name in the temporary folder, so the test has a temporary
  // folder of its own, which the programs it starts inherit.
  void prepareWith(const std::string& name, const test::LoopbackHttpServer& server, bool withUninstallUrl = true) {
    prepare(name);
    const fs::path temp = fs::path("C:\\rp-e2e") / ("temp-" + name);
    std::error_code ec;
    fs::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    nlohmann::json notifications = nlohmann::json::object();
    for (const char* point : {"start", "install", "newInstall", "reinstall", "upgrade", "downgrade", "link"})
      notifications[point] = server.url(std::string("/") + point + kQuery);
    notifications["start"] = " " + notifications["start"].get<std::string>() + " ";  // trimmed before use
    project->json()["notifications"] = notifications;
    if (withUninstallUrl) project->json()["uninstall"]["notifyUrl"] = server.url(std::string("/removed") + kQuery);
    project->json()["options"]["noBackgroundWindow"] = true;
    project->file("data.txt", "notified");
  }

  // Builds the product at `version` and runs its installer with `mode`; a greeting page with the
  // link (styles 1 to 3) gets a click on its link before Next. The kinds of the dialogs seen.
  std::vector<std::wstring> installVersion(const std::string& version, const std::wstring& mode, DWORD* exitCode) {
    project->json()["product"]["version"] = version;
    test::BuiltInstaller setup = build();
    if (!setup.ok) return {L"<no build>"};
    if (withoutInternetFunctions) block(setup.path.filename().wstring());
    std::vector<std::wstring> kinds;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup, mode),
        [&](const test::DialogSnapshot& d) {
          HWND link = GetDlgItem(d.window, 1040);
          if (!link) {
            kinds.push_back(L"box: " + d.text());
            return IDOK;
          }
          kinds.push_back(L"greeting");
          // A click on the start of the link's text, as the mouse sends it.
          const LPARAM at = MAKELPARAM(6, 6);
          PostMessageW(link, WM_LBUTTONDOWN, MK_LBUTTON, at);
          PostMessageW(link, WM_LBUTTONUP, 0, at);
          return 1001;
        },
        120000);
    EXPECT_TRUE(run.ended);
    *exitCode = run.ended ? run.exitCode : 999;
    return kinds;
  }

  // The uninstaller's file name: the configured one, or "uninstall.exe".
  std::string uninstallerName() const {
    const nlohmann::json& j = project->json();
    const auto u = j.find("uninstall");
    return u != j.end() && u->contains("program") ? (*u)["program"].get<std::string>() : "uninstall.exe";
  }

  void allowInternetFunctionsAgain() {
    for (const std::wstring& name : blockedPrograms)
      RegDeleteTreeW(HKEY_CURRENT_USER, (kWineProgramSettings + name).c_str());
    blockedPrograms.clear();
    withoutInternetFunctions = false;
  }
  void TearDown() override {
    allowInternetFunctionsAgain();
    test::ProductInstallTest::TearDown();
  }

  DWORD uninstall() {
    const fs::path program = uninstallFolder() / uninstallerName();
    if (withoutInternetFunctions) block(program.filename().wstring());
    std::wstring line = test::quotedPath(program.wstring()) + L" /u:\"" + test::wide(product) + L"\" /silent";
    test::ProcessResult r = test::runProcess(program.wstring(), line, 120000);
    EXPECT_TRUE(r.ended);
    return r.ended ? r.exitCode : 999;
  }

  void block(const std::wstring& programName) {
    keepFromLoadingInternetFunctions(programName);
    blockedPrograms.push_back(programName);
  }

  bool withoutInternetFunctions = false;
  std::vector<std::wstring> blockedPrograms;
};

// Paths with their queries, in the order in which the server lists the requests. Nothing is
// sorted, so comparing the lists checks the order too.
std::vector<std::string> paths(const test::LoopbackHttpServer& server) {
  std::vector<std::string> out;
  for (const test::ReceivedRequest& r : server.requests()) out.push_back(r.path);
  return out;
}

// One run of a scenario: an installation of `version` with `mode` (or, without a version, the
// silent uninstallation) and the requests it must add, in order.
struct NotifiedRun {
  const char* version;  // nullptr: uninstall
  const wchar_t* mode;
  std::string encodedVersion;  // "{version}" in the paths
  std::vector<std::string> requests;
  bool greetingShown = false;
};

struct NotificationCase {
  std::string product;
  int greetingStyle;  // -1: no greeting page (skipped); 1 to 3: shown in automatic mode, with its link
  std::vector<NotifiedRun> runs;
  // Without the internet functions (the system cannot load them) every "http:" request goes
  // through the HTTP client, which names itself.
  bool withoutInternetFunctions = false;
};

const char* const kBeta = "4.5 (beta+1)";
const DWORD kInstallExitCode = 1;  // the install run always ends with code 1
const char* const kBetaEncoded = "4.5%20%28beta%2B1%29";

// Silent runs never compare versions: a second silent install of a newer version is a reinstall.
// Automatic runs with the comparison switched on tell upgrades and downgrades apart.
const NotificationCase kCases[] = {
    {"RpE2eNotifications", -1,
     {{kBeta, L"/silent", kBetaEncoded, {"/start", "/install", "/newInstall"}},
      {kBeta, L"/silent", kBetaEncoded, {"/start", "/install", "/reinstall"}},
      {"5.0", L"/silent", "5.0", {"/start", "/install", "/reinstall"}},
      {nullptr, L"", "5.0", {"/removed"}}}},
    {"RpE2eNotificationsVersions", -1,
     {{"1.5", L"/a", "1.5", {"/start", "/install", "/newInstall"}},
      {"2.0a", L"/a", "2.0a", {"/start", "/install", "/upgrade"}},
      {"2.0a", L"/a", "2.0a", {"/start", "/install", "/reinstall"}},
      {"1.5", L"/a", "1.5", {"/start", "/install", "/downgrade"}},
      {nullptr, L"", "1.5", {"/removed"}}}},
    {"RpE2eNotificationsFallBack", -1,
     {{kBeta, L"/silent", kBetaEncoded, {"/start", "/install", "/newInstall"}},
      {nullptr, L"", kBetaEncoded, {"/removed"}}},
     true},
    {"RpE2eNotificationsLink1", 1,
     {{kBeta, L"/a", kBetaEncoded, {"/start", "/link", "/install", "/newInstall"}, true}}},
    {"RpE2eNotificationsLink2", 2,
     {{kBeta, L"/a", kBetaEncoded, {"/start", "/link", "/install", "/newInstall"}, true}}},
    {"RpE2eNotificationsLink3", 3,
     {{kBeta, L"/a", kBetaEncoded, {"/start", "/link", "/install", "/newInstall"}, true}}},
};

TEST_F(NotificationRun, EachNotificationPointRequestsItsAddressInOrder) {
  for (const NotificationCase& c : kCases) {
    SCOPED_TRACE(c.product);
    test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "thanks"); });
    ASSERT_TRUE(server.listening());
    prepareWith(c.product, server);
    nlohmann::json& j = project->json();
    j["options"]["compareVersions"] = true;
    if (c.greetingStyle < 0) {
      j["options"]["skipGreeting"] = true;
    } else {
      j["options"]["greetingInAutomaticMode"] = true;
      j["wizard"]["pageStyle"] = c.greetingStyle;
      // An address of a scheme nothing handles: the shell opens nothing, the request still leaves.
      j["wizard"]["greetingLink"] = "rp-test-nothing:greeting";
      j["languages"] = nlohmann::json::array(
          {{{"name", "English"}, {"strings", {{"105", "<a>Product page of the notification test</a>"}}}}});
    }
    withoutInternetFunctions = c.withoutInternetFunctions;
    if (withoutInternetFunctions) project->json()["uninstall"]["program"] = c.product + "Uninstall.exe";
    std::vector<std::string> expected;
    int index = 0;
    for (const NotifiedRun& run : c.runs) {
      SCOPED_TRACE("run " + std::to_string(index++));
      if (run.version) {
        DWORD code = 0;
        const std::vector<std::wstring> dialogs = installVersion(run.version, run.mode, &code);
        EXPECT_EQ(code, kInstallExitCode);
        EXPECT_EQ(dialogs, run.greetingShown ? std::vector<std::wstring>{L"greeting"} : std::vector<std::wstring>{});
      } else {
        EXPECT_EQ(uninstall(), 0u);
      }
      for (const std::string& path : run.requests)
        expected.push_back(expectedPath(path + "?v={version}&{system}", run.encodedVersion));
      server.waitForRequests(expected.size(), 10000);
      EXPECT_EQ(paths(server), expected);
    }
    allowInternetFunctionsAgain();
    for (const test::ReceivedRequest& r : server.requests()) {
      EXPECT_EQ(r.method, "GET");
      if (c.withoutInternetFunctions) {
        EXPECT_NE(r.raw.find("\r\nUser-Agent: Linden-K 16.1\r\n"), std::string::npos) << r.raw;
      } else {
        EXPECT_NE(r.raw.find("\r\nUser-Agent: Ramparton Setup\r\n"), std::string::npos) << r.raw;
        EXPECT_NE(r.raw.find("\r\nAccept: */*\r\n"), std::string::npos) << r.raw;
      }
    }
    TearDown();
  }
}

TEST_F(NotificationRun, AnAddressNobodyAnswersChangesNothing) {
  test::LoopbackHttpServer unused([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", ""); });
  prepareWith("RpE2eNotificationsUnanswered", unused, false);
  project->json()["notifications"] = nlohmann::json::object();
  const DWORD plain = install();
  TearDown();
  // Port 1 of the loopback address refuses every connection.
  prepareWith("RpE2eNotificationsUnanswered", unused, false);
  project->json()["notifications"] = {{"start", "http://127.0.0.1:1/start"},
                                      {"install", "http://127.0.0.1:1/install?v=%version%"},
                                      {"newInstall", "http://127.0.0.1:1/new"}};
  project->json()["uninstall"]["notifyUrl"] = "http://127.0.0.1:1/removed";
  EXPECT_EQ(install(), plain);
  EXPECT_TRUE(fs::exists(folder / "data.txt"));
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_TRUE(unused.requests().empty());
}

}  // namespace
}  // namespace rp
