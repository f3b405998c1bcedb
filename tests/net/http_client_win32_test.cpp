// The HTTP client against a loopback server: one table of answers, each with the result code and
// body the client must give.
#include <gtest/gtest.h>

#include <map>

#include "config/system_facts.h"
#include "net/http_client.h"
#include "net/http_result.h"
#include "tests/support/loopback_http_server_win32.h"

namespace rp {
namespace {

using test::Reply;

// Runs the real HTTP client against a server on the loopback address that answers each path from a
// fixed table. A test asks for a path, the server looks the raw reply up and records the request,
// and the test then compares the client's result code, the delivered body and the requests
// recorded. Several tests send many requests to one server and so count from the number seen
// before each case. The last test needs no server and covers addresses that never lead to a
// connection.
Reply raw(const std::string& bytes, bool keepOpen = false, bool reset = false) { return Reply{bytes, keepOpen, reset}; }
// The location goes in as a complete header line with its own line end, since httpReply takes
// extra headers as ready text.
Reply redirect(int status, const std::string& location) {
  return test::httpReply(status, "Moved", "", "Location: " + location + "\r\n");
}

// Built on first use and then shared by all tests, so a reply must be copied before it is changed.
// Replies marked keepOpen leave the connection standing: for "/empty" and "/head" the client has
// to see by itself that no body follows, while "/silent" and "/stalls" leave it waiting.
// "/tar%20get" is found only if the client encoded the blank in "/tar get".
const std::map<std::string, Reply>& answers() {
  static const std::map<std::string, Reply> table = {
      {"/length", raw("HTTP/1.1 200 OK\r\nContent-Length: 5\r\nContent-Type: Text/HTML; charset=\"UTF-8\"\r\n\r\nhello")},
      {"/chunked", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n5;name=value\r\nhello\r\n"
                       "6\r\n world\r\n0\r\nX-Trailer: yes\r\n\r\n")},
      {"/close", raw("HTTP/1.1 200 OK\r\nContent-Type: text/plain\r\n\r\nuntil the close")},
      {"/empty", raw("HTTP/1.1 204 No Content\r\n\r\n", true)},
      {"/head", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n", true)},
      {"/target", test::httpReply(200, "OK", "arrived")},
      {"/301", redirect(301, "/target")},
      {"/308", redirect(308, "http://127.0.0.1:PORT/target")},
      {"/302", redirect(302, "target")},
      {"/303", redirect(303, "/target")},
      {"/307", redirect(307, "/target")},
      {"/loop", redirect(302, "/loop")},
      {"/nolocation", test::httpReply(302, "Found", "no address")},
      {"/otherhost", redirect(301, "//127.0.0.1:PORT/target")},
      {"/space", redirect(302, "/tar get")},
      {"/fragment", redirect(307, "target#part")},
      {"/tar%20get", test::httpReply(200, "OK", "encoded")},
      {"/error", test::httpReply(500, "Internal Server Error", "broken")},
      {"/reset", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\npartial", false, true)},
      {"/short", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nshort")},
      {"/silent", raw("", true)},
      {"/stalls", raw("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\nbeginning", true)},
      {"/nospace", raw("HTTP/1.1\r\n\r\n")},
      {"/badheader", raw("HTTP/1.1 200 OK\r\nno colon here\r\n\r\n")},
      {"/badchunk", raw("HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nzz\r\nhello\r\n0\r\n\r\n")},
  };
  return table;
}

struct Case {
  const char* path;
  unsigned flags;
  int result;
  // A null pointer means the body is not compared, unlike "", which demands that nothing was
  // delivered.
  const char* body;
  std::size_t requests;  // requests the server saw
};

class HttpClientAgainstServer : public ::testing::Test {
 protected:
  // The handler refers to server_ while server_ is still being constructed. That works because
  // port() is called only when a request comes in, and tests send requests only after the fixture
  // is complete.
  HttpClientAgainstServer()
      : server_([this](const test::ReceivedRequest& r) {
          auto it = answers().find(r.path);
          // Paths outside the table get a 404; the rewind test uses "/missing" for this.
          if (it == answers().end()) return test::httpReply(404, "Not Found", "");
          Reply reply = it->second;
          if (std::size_t at = reply.bytes.find("PORT"); at != std::string::npos)
            reply.bytes.replace(at, 4, std::to_string(server_.port()));
          return reply;
        }) {}

  // Appends to body without clearing it, so callers pass a fresh string. The client comes from the
  // caller, who can still read headers or the socket error from it afterwards.
  int get(const std::string& path, unsigned flags, std::string& body, http::Client& client) {
    return client.request(server_.url(path), flags, [&](std::string_view piece) {
      body.append(piece);
      return true;
    });
  }

  // Each test has its own fixture and thus its own server, so the list of recorded requests starts
  // empty.
  test::LoopbackHttpServer server_;
};

TEST_F(HttpClientAgainstServer, EachAnswerGivesItsResultAndBody) {
  ASSERT_TRUE(server_.listening());
  // Each no-follow flag covers its own group: 301 and 308 are permanent, 302, 303 and 307
  // temporary, and the flag of the other group changes nothing. "/loop" ends after ten requests
  // with the last 302 as its result. "/error" is asked twice, yet "broken" may reach the caller
  // only once.
  const Case cases[] = {
      {"/length", 0, 200, "hello", 1},
      {"/chunked", 0, 200, "hello world", 1},
      {"/close", 0, 200, "until the close", 1},
      {"/empty", 0, 204, "", 1},
      {"/head", http::kHead, 200, "", 1},
      {"/301", 0, 200, "arrived", 2},
      {"/301", http::kNoPermanentRedirects, 301, "", 1},
      {"/301", http::kNoTemporaryRedirects, 200, "arrived", 2},
      {"/308", 0, 200, "arrived", 2},
      {"/308", http::kNoPermanentRedirects, 308, "", 1},
      {"/302", 0, 200, "arrived", 2},
      {"/302", http::kNoTemporaryRedirects, 302, "", 1},
      {"/302", http::kNoPermanentRedirects, 200, "arrived", 2},
      {"/303", 0, 200, "arrived", 2},
      {"/303", http::kNoTemporaryRedirects, 303, "", 1},
      {"/307", 0, 200, "arrived", 2},
      {"/307", http::kNoTemporaryRedirects, 307, "", 1},
      {"/loop", 0, 302, "", 10},
      {"/nolocation", 0, 302, "no address", 1},
      {"/otherhost", 0, 200, "arrived", 2},
      {"/space", 0, 200, "encoded", 2},
      {"/fragment", 0, 200, "arrived", 2},
      {"/error", 0, 500, "broken", 2},
      {"/short", 0, http::kReceiveFailed, nullptr, 1},
      {"/nospace", 0, http::kStatusLineWithoutSpace, "", 1},
      {"/badheader", 0, http::kReceiveFailed, "", 1},
      {"/badchunk", 0, http::kReceiveFailed, "", 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
    // All cases share one server, so each expects its own requests on top of those already
    // recorded.
    const std::size_t before = server_.requests().size();
    http::Client client;
    std::string body;
    EXPECT_EQ(get(c.path, c.flags, body, client), c.result) << client.lastSocketError();
    if (c.body) {
      EXPECT_EQ(body, c.body);
    }
    EXPECT_TRUE(server_.waitForRequests(before + c.requests, 5000));
    // Equality also catches a request too many, such as a redirection followed in spite of its
    // flag.
    EXPECT_EQ(server_.requests().size(), before + c.requests);
  }
}

// A connection reset while the body is still expected. The server answers and closes with bytes of
// the request still unread, which makes the system reset the connection. Wine's receive reports a
// reset as an ordinary close (no error, also not through SO_ERROR), so there the client can only
// see that the body ended early.
TEST_F(HttpClientAgainstServer, AResetWhileDataIsExpected) {
  const bool wine = wineVersion() != nullptr;
  // The headers announce no body, so the 200000 bytes behind the blank line are surplus that the
  // server leaves unread.
  const std::string unread = "Content-Length: 0\r\n\r\n" + std::string(200000, 'x');
  // Runs in step with expected below: entry 0 without the no-follow bit, entry 1 with it.
  const unsigned flags[] = {http::kPost, http::kPost | http::kNoTemporaryRedirects};
  // With the no-follow bit for temporary redirections a reset only ends the data.
  const int expected[] = {http::kConnectionReset, 200};
  for (int i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    http::Client client;
    std::string body;
    EXPECT_EQ(client.request(server_.url("/reset"), flags[i], [&](std::string_view b) { body.append(b); return true; },
                             unread),
              wine ? http::kReceiveFailed : expected[i])
        << client.lastSocketError();
    // The reply announces 100 bytes and sends 7. Those 7 must reach the caller whichever result
    // code follows.
    EXPECT_EQ(body, "partial");
  }
}

TEST_F(HttpClientAgainstServer, HeadersAndContentTypeOfTheAnswer) {
  http::Client client;
  std::string body;
  // Asserted, since the header checks below mean nothing without an answer.
  ASSERT_EQ(get("/length", 0, body, client), 200);
  EXPECT_EQ(client.header("Content-Length"), "5");
  // Header names are looked up without regard to case; the server wrote "Content-Length".
  EXPECT_EQ(client.numericHeader("content-length"), 5u);
  EXPECT_EQ(client.contentType().type, "text");
  EXPECT_EQ(client.contentType().subtype, "html");
  // The server sent "Text/HTML" and a quoted "UTF-8": all parts come back in lower case and the
  // quotes are gone.
  EXPECT_EQ(client.contentType().charset, "utf-8");
  EXPECT_FALSE(client.header("x-missing"));
}

TEST_F(HttpClientAgainstServer, RequestTextAndPostTurnedIntoGetBy303) {
  http::Client client;
  const std::string extra = "Content-Type: text/plain\r\nContent-Length: 4\r\n\r\nbody";
  // With a null output the body of the answer is read and dropped, so the test can look at the
  // requests alone.
  ASSERT_EQ(client.request(server_.url("/303"), http::kPost, nullptr, extra), 200);
  std::vector<test::ReceivedRequest> seen = server_.requests();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].raw, "POST /303 HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server_.port()) +
                             "\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n" + extra);
  EXPECT_EQ(seen[1].method, "GET");
  EXPECT_EQ(seen[1].path, "/target");
  EXPECT_EQ(seen[1].body, "");
  // Not only the body but also the header that announced it must be gone, or a server would wait
  // for four bytes that never come.
  EXPECT_EQ(seen[1].raw.find("Content-Length"), std::string::npos);
}

// The request that follows the first one, byte for byte: a 303 turns the POST into a GET without
// body; 301, 302, 307 and 308 repeat the POST with its body at the new path; a 500 sends the very
// same request once more.
TEST_F(HttpClientAgainstServer, TheFollowingRequestByteForByte) {
  // X-Keep stands between the two content headers to show that a 303 removes just those two and
  // leaves the caller's other headers in place.
  const std::string extra = "Content-Type: text/plain\r\nX-Keep: 1\r\nContent-Length: 4\r\n\r\nbody";
  const std::string host = "Host: 127.0.0.1:" + std::to_string(server_.port()) +
                           "\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n";
  const struct {
    const char* path;
    std::string second;
  } cases[] = {
      {"/303", "GET /target HTTP/1.1\r\n" + host + "X-Keep: 1\r\n\r\n"},
      {"/301", "POST /target HTTP/1.1\r\n" + host + extra},
      {"/302", "POST /target HTTP/1.1\r\n" + host + extra},
      {"/307", "POST /target HTTP/1.1\r\n" + host + extra},
      {"/308", "POST /target HTTP/1.1\r\n" + host + extra},
      {"/error", "POST /error HTTP/1.1\r\n" + host + extra},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.path);
    const std::size_t before = server_.requests().size();
    http::Client client;
    // The result is not looked at; the case is about the two requests the server recorded.
    client.request(server_.url(c.path), http::kPost, nullptr, extra);
    ASSERT_TRUE(server_.waitForRequests(before + 2, 5000));
    const std::vector<test::ReceivedRequest> seen = server_.requests();
    // Asserted because the checks below index up to before + 1.
    ASSERT_EQ(seen.size(), before + 2);
    EXPECT_EQ(seen[before].raw, "POST " + std::string(c.path) + " HTTP/1.1\r\n" + host + extra);
    EXPECT_EQ(seen[before + 1].raw, c.second);
  }
}

TEST_F(HttpClientAgainstServer, AServerThatStopsAnsweringEndsWithTheInactivityResult) {
  http::ClientSettings settings;
  // Kept short, because both paths below run until this limit expires.
  settings.inactivityLimitMs = 300;
  // The first path sends nothing at all, the second stops after the headers and 9 of 100 body
  // bytes: the limit must work while waiting for the status line as well as inside the body.
  for (const char* path : {"/silent", "/stalls"}) {
    SCOPED_TRACE(path);
    http::Client client(settings);
    std::string body;
    EXPECT_EQ(get(path, 0, body, client), http::kInactivity);
  }
}

TEST_F(HttpClientAgainstServer, ProgressStagesAndCancel) {
  std::vector<std::pair<int, std::string>> seen;
  http::Client client;
  // The callback's return value decides whether to go on: false continues, true cancels, as the
  // last request of this test does.
  EXPECT_EQ(client.request(server_.url("/length"), 0, nullptr, {},
                           [&](int position, int range, const std::string& text) {
                             EXPECT_EQ(range, 10000);
                             seen.emplace_back(position, text);
                             return false;
                           }),
            200);
  // Asserted because the loop below reads six entries; further calls after those are allowed.
  ASSERT_GE(seen.size(), 6u);
  // Each stage must be reported once, in this order, before any other call; a repeated or left-out
  // report among the first six shifts the list and fails.
  const std::pair<int, std::string> stages[] = {{0, "Resolving..."},          {200, "Connecting..."},
                                                {500, "Querying..."},         {750, "Receiving status..."},
                                                {1000, "Receiving headers..."}, {1250, "Downloading..."}};
  for (std::size_t i = 0; i < 6; ++i) EXPECT_EQ(seen[i], stages[i]);
  // While an answer is slow in coming the position stays at its stage and never goes back; the
  // body position follows the bytes of the announced length (9 of 100 here).
  const struct {
    const char* path;
    // The body takes the span from 1250 to 10000, which is 8750. Nine of 100 bytes give 8750 * 9 /
    // 100 = 787 in whole numbers, so the last position is 2037.
    std::pair<int, std::string> last;
  } slow[] = {{"/silent", {750, "Receiving status..."}}, {"/stalls", {1250 + 8750 * 9 / 100, "Downloading..."}}};
  for (const auto& c : slow) {
    SCOPED_TRACE(c.path);
    http::ClientSettings settings;
    settings.inactivityLimitMs = 700;
    http::Client waiting(settings);
    // The list is shared with the request above and between the two paths; old entries would break
    // the check for rising positions.
    seen.clear();
    EXPECT_EQ(waiting.request(server_.url(c.path), 0, nullptr, {},
                              [&](int position, int, const std::string& text) {
                                seen.emplace_back(position, text);
                                return false;
                              }),
              http::kInactivity);
    ASSERT_FALSE(seen.empty());
    // Equal neighbours are allowed, since waiting may report the same position again.
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1].first, seen[i].first) << i;
    EXPECT_EQ(seen.back(), c.last);
  }
  http::Client cancelled;
  // Position 500 is "Querying...", so the cancel takes effect before any part of the answer is
  // reported.
  EXPECT_EQ(cancelled.request(server_.url("/length"), 0, nullptr, {},
                              [](int position, int, const std::string&) { return position == 500; }),
            http::kCancelled);
}

// Request flag 0x040: the caller's output is rewound once, after the final answer, and only when
// that answer is a success.
TEST_F(HttpClientAgainstServer, TheRewindFlagRewindsTheOutputAfterASuccess) {
  // A redirection on the way adds no rewind of its own: "/301" counts one. "/short" starts with
  // status 200 but breaks off in the body, so it counts as a failure and gets none.
  const struct {
    const char* path;
    unsigned flags;
    int result;
    int rewinds;
  } cases[] = {
      {"/length", http::kRewindOutput, 200, 1}, {"/length", 0, 200, 0},
      {"/301", http::kRewindOutput, 200, 1},    {"/empty", http::kRewindOutput, 204, 1},
      {"/error", http::kRewindOutput, 500, 0},  {"/missing", http::kRewindOutput, 404, 0},
      {"/short", http::kRewindOutput, http::kReceiveFailed, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.path) + " flags " + std::to_string(c.flags));
    std::string written;
    int rewinds = 0;
    std::size_t writtenAtRewind = 0;
    const http::Output output{[&](std::string_view piece) {
                                written.append(piece);
                                return true;
                              },
                              [&] {
                                ++rewinds;
                                // Notes how much had been written at the moment of the rewind;
                                // nothing is discarded here, so the final size can be compared
                                // with it.
                                writtenAtRewind = written.size();
                                return true;
                              }};
    http::Client client;
    EXPECT_EQ(client.request(server_.url(c.path), c.flags, output), c.result);
    EXPECT_EQ(rewinds, c.rewinds);
    if (rewinds) {
      // Equal sizes prove that the rewind came after the last byte of the body.
      EXPECT_EQ(writtenAtRewind, written.size());
    }
  }
}

TEST(HttpClient, AddressFailures) {
  http::Client client;
  // An empty text, a scheme alone and a port without a host all end with the same code, before any
  // name is looked up.
  EXPECT_EQ(client.request("", 0, nullptr), http::kEmptyAddress);
  EXPECT_EQ(client.request("http://", 0, nullptr), http::kEmptyAddress);
  EXPECT_EQ(client.request("http://:8080/path", 0, nullptr), http::kEmptyAddress);
  // The top-level name "invalid" is reserved and never resolves, so the case does not depend on
  // the network it runs in.
  EXPECT_EQ(client.request("http://no-such-host.invalid/", 0, nullptr), http::kHostNotResolved);
  // Port 1 on the loopback address: nobody listens, the connection is refused.
  EXPECT_EQ(client.request("http://127.0.0.1:1/", 0, nullptr), http::kNotConnected);
  // The system's own error code must remain readable beside the client's result.
  EXPECT_NE(client.lastSocketError(), 0);
}

}  // namespace
}  // namespace rp
