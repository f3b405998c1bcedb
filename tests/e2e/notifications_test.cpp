// End to end: the notification requests of an installation, a reinstallation and an uninstallation
// reach a loopback server in order with their placeholders encoded; an address nobody answers
// changes nothing about the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "config/system_facts.h"
#include "net/notification_url.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/loopback_http_server_win32.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

class NotificationRun : public ::testing::Test {
 protected:
  void prepare(const std::string& name) {
    product_ = name;
    folder_ = fs::path("C:\\rp-e2e") / name;
    std::error_code ec;
    fs::remove_all(folder_, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
    const fs::path temp = fs::path("C:\\rp-e2e") / ("temp-" + name);
    fs::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
  }
  void TearDown() override {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key().c_str());
    std::error_code ec;
    fs::remove_all(folder_, ec);
  }
  std::wstring key() const { return test::kUninstallKey + test::wide(product_); }

  // Builds and runs a silent installation; the exit code (999 when it did not run).
  DWORD install(const nlohmann::json& notifications, const std::string& uninstallUrl) {
    test::InstallerProject project(product_);
    project.json()["product"]["uninstallKey"] = product_;
    project.json()["product"]["version"] = "4.5 (beta+1)";
    project.json()["options"]["flags"] = "0x44";
    project.json()["notifications"] = notifications;
    if (!uninstallUrl.empty()) project.json()["uninstall"]["notifyUrl"] = uninstallUrl;
    project.file("data.txt", "notified");
    test::BuiltInstaller setup = project.build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return 999;
    std::wstring line = test::quotedPath(setup.path.wstring()) + L" /silent /d:\"" + folder_.wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
    EXPECT_TRUE(r.ended);
    return r.ended ? r.exitCode : 999;
  }

  DWORD uninstall() {
    const fs::path program = folder_ / "Uninstall" / "uninstall.exe";
    std::wstring line = test::quotedPath(program.wstring()) + L" /u:\"" + test::wide(product_) + L"\" /silent";
    test::ProcessResult r = test::runProcess(program.wstring(), line, 120000);
    EXPECT_TRUE(r.ended);
    return r.ended ? r.exitCode : 999;
  }

  std::string product_;
  fs::path folder_;
};

std::vector<std::string> paths(const test::LoopbackHttpServer& server) {
  std::vector<std::string> out;
  for (const test::ReceivedRequest& r : server.requests()) out.push_back(r.path);
  return out;
}

TEST_F(NotificationRun, InstallReinstallAndUninstallRequestsArriveInOrder) {
  prepare("RpE2eNotifications");
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "thanks"); });
  ASSERT_TRUE(server.listening());
  const std::string query = "?v=%version%&os=%OS%&v2=%OSMajor%.%OSMinor%&name=%OSName%";
  const nlohmann::json notifications = {{"start", " " + server.url("/start" + query) + " "},
                                        {"install", server.url("/install" + query)},
                                        {"newInstall", server.url("/new" + query)},
                                        {"reinstall", server.url("/again" + query)},
                                        {"upgrade", server.url("/upgrade")}};
  const std::string uninstallUrl = server.url("/removed" + query);
  const std::string values = "?v=4.5%20%28beta%2B1%29&os=" + std::to_string(systemCode()) + "&v2=" +
                             std::to_string(systemFacts().version.majorVersion) + "." +
                             std::to_string(systemFacts().version.minorVersion) + "&name=" + percentEncode(systemName(4));

  const DWORD first = install(notifications, uninstallUrl);
  EXPECT_NE(first, 999u);
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/start" + values, "/install" + values, "/new" + values}));

  EXPECT_EQ(install(notifications, uninstallUrl), first);
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/start" + values, "/install" + values, "/new" + values,
                                                     "/start" + values, "/install" + values, "/again" + values}));

  EXPECT_EQ(uninstall(), 0u);
  ASSERT_TRUE(server.waitForRequests(7, 10000));
  EXPECT_EQ(paths(server).back(), "/removed" + values);
  for (const test::ReceivedRequest& r : server.requests())
    EXPECT_NE(r.raw.find("\r\nUser-Agent: Ramparton Setup\r\n"), std::string::npos) << r.raw;
}

TEST_F(NotificationRun, AnAddressNobodyAnswersChangesNothing) {
  prepare("RpE2eNotificationsUnanswered");
  const DWORD plain = install(nlohmann::json::object(), "");
  TearDown();
  prepare("RpE2eNotificationsUnanswered");
  // Port 1 of the loopback address refuses every connection.
  const nlohmann::json unreachable = {{"start", "http://127.0.0.1:1/start"},
                                      {"install", "http://127.0.0.1:1/install?v=%version%"},
                                      {"newInstall", "http://127.0.0.1:1/new"}};
  EXPECT_EQ(install(unreachable, "http://127.0.0.1:1/removed"), plain);
  EXPECT_TRUE(fs::exists(folder_ / "data.txt"));
  EXPECT_EQ(uninstall(), 0u);
}

}  // namespace
}  // namespace rp
