// The notification worker: requests leave in order through WinINet, "http:" addresses that WinINet
// cannot open go through the HTTP client once, and stopping waits for the queue within its limit.
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>

#include "net/notifications_win32.h"
#include "tests/support/loopback_http_server_win32.h"

namespace rp {
namespace {

// Hooks for tests that are not about the firewall: the function that would add the entry does
// nothing and reports that none was added.
NotificationHooks withoutFirewall() {
  NotificationHooks hooks;
  hooks.addFirewallEntry = [] { return false; };
  return hooks;
}

// The paths in the order of the server's list, so comparing the vectors checks the order of the
// requests as well as their number.
std::vector<std::string> paths(const test::LoopbackHttpServer& server) {
  std::vector<std::string> out;
  for (const test::ReceivedRequest& r : server.requests()) out.push_back(r.path);
  return out;
}

TEST(NotificationWorker, RequestsLeaveInOrderThroughTheInternetFunctions) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "ignored"); });
  NotificationPlaceholders values;
  values.version = "4.5 (beta+1)";
  values.osCode = 7;
  {
    // The worker lives in an inner block, so it is gone before the server's list is read and
    // before the server itself is destroyed.
    NotificationWorker worker(withoutFirewall());
    for (const char* path : {"/start?v=%version%", "/install?os=%OS%", "/end?v=%VERSION%"})
      worker.request(expandNotificationUrl(" " + server.url(path) + " ", values));
    // Waits for the queue to empty. Without it the comparison below could run before the last
    // request has left.
    worker.stop();
  }
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/start?v=4.5%20%28beta%2B1%29", "/install?os=7",
                                                     "/end?v=4.5%20%28beta%2B1%29"}));
  const std::vector<test::ReceivedRequest> seen = server.requests();
  // Guards the access to the first element below.
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen[0].method, "GET");
  // The line breaks on both sides make this match a whole header line, not part of a longer one.
  EXPECT_NE(seen[0].raw.find("\r\nUser-Agent: Ramparton Setup\r\n"), std::string::npos) << seen[0].raw;
  EXPECT_NE(seen[0].raw.find("\r\nAccept: */*\r\n"), std::string::npos) << seen[0].raw;
}

TEST(NotificationWorker, HttpAddressesTheInternetFunctionsCannotOpenGoThroughTheHttpClient) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", ""); });
  // Atomic because the hook can run on the worker's thread while this count belongs to the test's.
  std::atomic<int> internetCalls{0};
  NotificationHooks hooks = withoutFirewall();
  // Returning false plays the part of WinINet failing to open the address, which is what sends the
  // request to the HTTP client.
  hooks.openWithInternet = [&](const std::string&) {
    ++internetCalls;
    return false;
  };
  {
    NotificationWorker worker(hooks);
    worker.request(server.url("/fallback"));
    // Only "http:" (exactly, lower case) falls back.
    std::string upper = server.url("/upper");
    // Swaps only the scheme's four letters, so the address still leads to the same server and
    // would arrive if it fell back.
    upper.replace(0, 4, "HTTP");
    worker.request(upper);
    worker.stop();
  }
  // Both addresses were offered to WinINet first; only the lower-case one then reached the server.
  EXPECT_EQ(internetCalls, 2);
  EXPECT_EQ(paths(server), (std::vector<std::string>{"/fallback"}));
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_NE(server.requests()[0].raw.find("\r\nUser-Agent: Linden-K 16.1\r\n"), std::string::npos);
}

TEST(NotificationWorker, StoppingWaitsNoLongerThanItsLimitForAServerThatNeverAnswers) {
  test::LoopbackHttpServer silent([](const test::ReceivedRequest&) { return test::Reply{"", true, false}; });
  NotificationHooks hooks = withoutFirewall();
  // With both of these at 60 seconds, neither can end the request early. Only the exit limit of
  // half a second can bring stop() back in time.
  hooks.limits.connectMs = 60000;
  hooks.limits.inactivityMs = 60000;
  hooks.limits.exitWaitMs = 500;
  hooks.openWithInternet = [](const std::string&) { return false; };
  NotificationWorker worker(hooks);
  worker.request(silent.url("/hangs"));
  // Stopping must find the request under way. Without this wait it might still be queued, and the
  // test would not cover a server that holds the connection.
  ASSERT_TRUE(silent.waitForRequests(1, 10000));
  const ULONGLONG before = GetTickCount64();
  worker.stop();
  // The wait limit plus the grace of the closed handle; far below the 60 s the server could hold.
  EXPECT_LT(GetTickCount64() - before, 10000u);
}

TEST(NotificationWorker, TheFirewallEntryIsAddedOnTheFirstRequestAndRemovedOnce) {
  // The hooks refer to these counters, so they are declared before the worker and outlive it.
  int added = 0, removed = 0;
  NotificationHooks hooks;
  // Yields true, so the worker takes the entry as added and has something to remove later.
  hooks.addFirewallEntry = [&] { return ++added > 0; };
  hooks.removeFirewallEntry = [&] { ++removed; };
  hooks.openWithInternet = [](const std::string&) { return true; };
  NotificationWorker worker(hooks);
  // Creating the worker adds nothing; the first request does.
  EXPECT_EQ(added, 0);
  worker.request("http://127.0.0.1:1/a");
  worker.request("http://127.0.0.1:1/b");
  worker.stop();
  EXPECT_EQ(added, 1);
  worker.removeFirewallEntry();
  // The second call must not reach the hook again, hence the count of 1 below.
  worker.removeFirewallEntry();
  EXPECT_EQ(removed, 1);
}

}  // namespace
}  // namespace rp
