// End to end: the notification requests of an installation, a reinstallation and an uninstallation
// reach a loopback server in order with their placeholders encoded; an address nobody answers
// changes nothing about the run.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "config/system_facts.h"
#include "net/notification_url.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/loopback_http_server_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;

// Builds a product with notification addresses, then installs and uninstalls it. A test calls
// prepareWith() before install(), and uninstall() needs the uninstall.exe which that installation
// leaves behind. Exit codes are handed back so that a test can compare one run with another.
class NotificationRun : public test::ProductInstallTest {
 protected:
  // The product with version "4.5 (beta+1)" and its notification addresses. The self-removal
  // batch has one fixed name in the temporary folder, so the test has a temporary folder of its
  // own, which the programs it starts inherit.
  void prepareWith(const std::string& name, const nlohmann::json& notifications, const std::string& uninstallUrl) {
    // Must come first: the entries below are written into the project of this product.
    prepare(name);
    const fs::path temp = fs::path("C:\\rp-e2e") / ("temp-" + name);
    std::error_code ec;
    fs::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    project->json()["product"]["version"] = "4.5 (beta+1)";
    project->json()["notifications"] = notifications;
    // With an empty uninstallUrl the notifyUrl entry is left out altogether and not written as an
    // empty text.
    if (!uninstallUrl.empty()) project->json()["uninstall"]["notifyUrl"] = uninstallUrl;
    project->file("data.txt", "notified");
  }

  DWORD uninstall() {
    const fs::path program = uninstallFolder() / "uninstall.exe";
    std::wstring line = test::quotedPath(program.wstring()) + L" /u:\"" + test::wide(product) + L"\" /silent";
    test::ProcessResult r = test::runProcess(program.wstring(), line, 120000);
    EXPECT_TRUE(r.ended);
    // 999 stands for a run that did not end within two minutes, so the caller's comparison with an
    // exit code fails as well.
    return r.ended ? r.exitCode : 999;
  }
};

// Paths with their queries, in the order in which the server lists the requests. Nothing is
// sorted, so comparing the lists checks the order too.
std::vector<std::string> paths(const test::LoopbackHttpServer& server) {
  std::vector<std::string> out;
  for (const test::ReceivedRequest& r : server.requests()) out.push_back(r.path);
  return out;
}

TEST_F(NotificationRun, InstallReinstallAndUninstallRequestsArriveInOrder) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "thanks"); });
  ASSERT_TRUE(server.listening());
  const std::string query = "?v=%version%&os=%OS%&v2=%OSMajor%.%OSMinor%&name=%OSName%";
  // The start address has a blank on each side, yet the path expected for it is the plain one. An
  // upgrade address is set as well and appears in none of the expected lists.
  prepareWith("RpE2eNotifications",
              {{"start", " " + server.url("/start" + query) + " "},
               {"install", server.url("/install" + query)},
               {"newInstall", server.url("/new" + query)},
               {"reinstall", server.url("/again" + query)},
               {"upgrade", server.url("/upgrade")}},
              server.url("/removed" + query));
  // The blank in the version becomes %20, the brackets %28 and %29, the plus %2B; the point stays.
  // The system values are computed here because they differ between machines.
  const std::string values = "?v=4.5%20%28beta%2B1%29&os=" + std::to_string(systemCode()) + "&v2=" +
                             std::to_string(systemFacts().version.majorVersion) + "." +
                             std::to_string(systemFacts().version.minorVersion) + "&name=" + percentEncode(systemName(4));

  const DWORD first = install();
  EXPECT_NE(first, 999u);
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/start" + values, "/install" + values, "/new" + values}));

  // The server keeps earlier requests, so the list grows from three to six. The second run sends
  // /again where the first sent /new.
  EXPECT_EQ(install(), first);
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/start" + values, "/install" + values, "/new" + values,
                                                     "/start" + values, "/install" + values, "/again" + values}));

  EXPECT_EQ(uninstall(), 0u);
  // Three requests from each installation and one from the uninstallation make seven. The wait
  // allows for the last one arriving late.
  ASSERT_TRUE(server.waitForRequests(7, 10000));
  EXPECT_EQ(paths(server).back(), "/removed" + values);
  for (const test::ReceivedRequest& r : server.requests()) {
    EXPECT_EQ(r.method, "GET");
    // The line breaks on both sides make the search match the whole header line.
    EXPECT_NE(r.raw.find("\r\nUser-Agent: Ramparton Setup\r\n"), std::string::npos) << r.raw;
    EXPECT_NE(r.raw.find("\r\nAccept: */*\r\n"), std::string::npos) << r.raw;
  }
}

TEST_F(NotificationRun, AnAddressNobodyAnswersChangesNothing) {
  prepareWith("RpE2eNotificationsUnanswered", nlohmann::json::object(), "");
  // The exit code without any notification is the measure for the run below.
  const DWORD plain = install();
  // Ends the first round, so that the second one starts afresh under the same product name.
  TearDown();
  // Port 1 of the loopback address refuses every connection.
  prepareWith("RpE2eNotificationsUnanswered",
              {{"start", "http://127.0.0.1:1/start"},
               {"install", "http://127.0.0.1:1/install?v=%version%"},
               {"newInstall", "http://127.0.0.1:1/new"}},
              "http://127.0.0.1:1/removed");
  EXPECT_EQ(install(), plain);
  EXPECT_TRUE(fs::exists(folder / "data.txt"));
  EXPECT_EQ(uninstall(), 0u);
}

}  // namespace
}  // namespace rp
