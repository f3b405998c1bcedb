// The HTTP client over TLS against the loopback server of tests/net/tls_server.py, which the ctest
// fixture starts with throw-away certificates (its test root made trusted in the prefix for the
// run). The copies of these tests that ctest lists by themselves run without it and are skipped.
#include <gtest/gtest.h>

#include <winsock2.h>
#include <windows.h>

#include "net/http_client.h"
#include "net/http_result.h"
#include "tests/support/tls_test_server_win32.h"

namespace rp {
namespace {

class HttpsClientAgainstServer : public ::testing::Test {
 protected:
  void SetUp() override {
    server_ = test::TlsTestServer::fromEnvironment();
    if (!server_) GTEST_SKIP() << "the TLS server runs only under the tls_server test fixture";
  }

  int get(const std::string& url, unsigned flags, std::string& body, http::Client& client) {
    return client.request(url, flags, [&](std::string_view piece) {
      body.append(piece);
      return true;
    });
  }

  std::optional<test::TlsTestServer> server_;
};

TEST_F(HttpsClientAgainstServer, AnswersAndRedirectionsBetweenHttpAndHttps) {
  struct Case {
    const char* listener;
    const char* path;
    unsigned flags;
    int result;
    const char* body;  // nullptr: not compared
  } cases[] = {
      {"good", "/length", 0, 200, "hello"},
      {"good12", "/length", 0, 200, "hello"},
      {"good12", "/chunked", 0, 200, "hello world"},
      {"good", "/length", http::kHead, 200, ""},
      {"good", "/chunked", 0, 200, "hello world"},
      {"good", "/close", 0, 200, "until the close"},
      {"good", "/close-notify", 0, 200, "until the close"},
      {"good", "/short", 0, http::kReceiveFailed, nullptr},
      {"good", "/to-plain", 0, 200, "arrived"},
      {"good", "/to-plain", http::kNoTemporaryRedirects, 302, ""},
      {"plain", "/to-tls", 0, 200, "arrived"},
      {"plain", "/to-tls-and-back", 0, 200, "arrived"},
      {"good", "/missing", 0, 404, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.listener) + c.path + " flags " + std::to_string(c.flags));
    http::Client client;
    std::string body;
    EXPECT_EQ(get(server_->url(c.listener, c.path), c.flags, body, client), c.result) << client.lastSocketError();
    if (c.body) {
      EXPECT_EQ(body, c.body);
    }
  }
}

TEST_F(HttpsClientAgainstServer, ALargeBodyArrivesWholeAcrossManyRecords) {
  for (const char* listener : {"good", "good12"}) {
    SCOPED_TRACE(listener);
    http::Client client;
    std::string body;
    ASSERT_EQ(get(server_->url(listener, "/big"), 0, body, client), 200) << client.lastSocketError();
    EXPECT_EQ(body.size(), test::tlsServerBigBody().size());
    EXPECT_TRUE(body == test::tlsServerBigBody());
    EXPECT_EQ(client.header("content-length"), "300000");
  }
}

// A server whose certificate does not check out gets a failed connection, and not one byte of the
// request (the server keeps whatever reaches /record/...).
TEST_F(HttpsClientAgainstServer, ACertificateThatDoesNotCheckOutIsAFailedConnection) {
  struct Case {
    const char* listener;
    long error;
  } cases[] = {
      {"untrusted", long(CERT_E_UNTRUSTEDROOT)},
      {"unknownissuer", long(CERT_E_CHAINING)},
      {"wronghost", long(CERT_E_CN_NO_MATCH)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.listener);
    http::Client client;
    const std::string extra = "Content-Length: 6\r\n\r\nsecret";
    EXPECT_EQ(client.request(server_->url(c.listener, std::string("/record/") + c.listener), http::kPost, nullptr, extra),
              http::kNotConnected);
    EXPECT_EQ(client.lastSocketError(), int(c.error));
    EXPECT_FALSE(server_->received(c.listener));
  }
}

// A server that sends nothing after the connection is made gives the inactivity result whether
// the silence comes in the handshake or after it, as over plain HTTP; while the handshake waits,
// progress is reported at the connecting stage and the caller can cancel.
TEST_F(HttpsClientAgainstServer, SilenceDuringOrAfterTheHandshake) {
  http::ClientSettings settings;
  settings.socketTimeoutMs = 300;
  settings.inactivityLimitMs = 300;
  {
    SCOPED_TRACE("no handshake answer");
    http::Client client(settings);
    std::string body;
    EXPECT_EQ(get(server_->url("stalled", "/length"), 0, body, client), http::kInactivity);
    EXPECT_EQ(client.lastSocketError(), WSAETIMEDOUT);
  }
  {
    SCOPED_TRACE("cancelled in the handshake");
    http::Client client;  // the default limits: only the cancel ends the wait
    int connecting = 0;
    EXPECT_EQ(client.request(server_->url("stalled", "/length"), 0, nullptr, {},
                             [&](int position, int, const std::string& text) {
                               if (position == 200 && text == "Connecting...") ++connecting;
                               return connecting == 2;
                             }),
              http::kCancelled);
    EXPECT_EQ(connecting, 2);
  }
  {
    SCOPED_TRACE("no answer after the handshake");
    http::Client client(settings);
    std::string body;
    EXPECT_EQ(get(server_->url("good", "/silent"), 0, body, client), http::kInactivity);
  }
}

TEST_F(HttpsClientAgainstServer, ProgressStagesAndCancel) {
  std::vector<std::pair<int, std::string>> seen;
  http::Client client;
  EXPECT_EQ(client.request(server_->url("good", "/length"), 0, nullptr, {},
                           [&](int position, int, const std::string& text) {
                             seen.emplace_back(position, text);
                             return false;
                           }),
            200);
  const std::pair<int, std::string> stages[] = {{0, "Resolving..."},          {200, "Connecting..."},
                                                {500, "Querying..."},         {750, "Receiving status..."},
                                                {1000, "Receiving headers..."}, {1250, "Downloading..."}};
  ASSERT_GE(seen.size(), 6u);
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(seen[i], stages[i]);
  // Cancelled after the handshake, before the request is sent: nothing arrives.
  http::Client cancelled;
  EXPECT_EQ(cancelled.request(server_->url("good", "/record/cancelled"), http::kPost, nullptr,
                              "Content-Length: 1\r\n\r\nx",
                              [](int position, int, const std::string&) { return position == 500; }),
            http::kCancelled);
  EXPECT_FALSE(server_->received("cancelled"));
}

}  // namespace
}  // namespace rp
