// Addresses, redirection targets, request text and the form body of the HTTP client.
#include <gtest/gtest.h>

#include "net/http_address.h"
#include "net/http_request.h"
#include "net/http_result.h"

namespace rp::http {
namespace {

// Checks the pure text side of the HTTP client: splitting an address, working out where a
// redirection leads, and composing the request and form body. Each function is fed fixed strings
// and compared with the exact text or parts it must return, so no connection is opened. The
// request texts are compared whole, which pins down header order and line ends as well as content.
TEST(HttpAddress, Parts) {
  // A missing or empty port means the default of the scheme, 80 or 443, and a missing scheme means
  // plain http. A fragment is cut off, while a query without a path gets a slash before it ("?q"
  // becomes "/?q"). Ports outside 1 to 65535, ports with other characters and an empty host refuse
  // the whole address.
  struct {
    const char* url;
    bool ok, secure;
    const char* host;
    int port;
    const char* path;
  } cases[] = {
      {"http://example.com", true, false, "example.com", 80, "/"},
      {"http://example.com/a/b?c=d", true, false, "example.com", 80, "/a/b?c=d"},
      {"HTTPS://example.com:8443/x", true, true, "example.com", 8443, "/x"},
      {"https://example.com", true, true, "example.com", 443, "/"},
      {"example.com:81", true, false, "example.com", 81, "/"},
      {"//example.com/p", true, false, "example.com", 80, "/p"},
      {"http://example.com?q", true, false, "example.com", 80, "/?q"},
      {"http:///example.com/p", true, false, "example.com", 80, "/p"},
      {"http://example.com:/p", true, false, "example.com", 80, "/p"},
      {"https://example.com:/p", true, true, "example.com", 443, "/p"},
      {"http://example.com:65535", true, false, "example.com", 65535, "/"},
      {"http://example.com/a/b#part", true, false, "example.com", 80, "/a/b"},
      {"http://example.com#part", true, false, "example.com", 80, "/"},
      {"example.com/a:b/c", true, false, "example.com", 80, "/a:b/c"},
      {"http://", false, false, "", 0, ""},
      {"", false, false, "", 0, ""},
      {"http://example.com:0/", false, false, "", 0, ""},
      {"http://example.com:70000/", false, false, "", 0, ""},
      {"http://example.com:8x/", false, false, "", 0, ""},
      {"http://:80/", false, false, "", 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.url);
    std::optional<Address> a = parseAddress(c.url);
    ASSERT_EQ(a.has_value(), c.ok);
    // Rows that must fail hold fillers in the remaining columns, and there is no value to look
    // into.
    if (!a) continue;
    EXPECT_EQ(a->secure, c.secure);
    EXPECT_EQ(a->host, c.host);
    EXPECT_EQ(a->port, c.port);
    EXPECT_EQ(a->path, c.path);
  }
}

TEST(HttpAddress, RedirectionTargets) {
  // A relative target replaces what follows the last slash of the path, and a slash in the query
  // does not count: "/x/y?q=/1" with "next" gives "/x/next". Blanks, angle brackets and bytes such
  // as 0xE9 are percent-encoded, but an existing "%41" stays as it is and is not encoded twice.
  // The port and the spelling of the scheme carry over from the current address.
  struct {
    const char* current;
    const char* location;
    const char* target;
  } cases[] = {
      {"http://a.example/x/y", "https://b.example/z", "https://b.example/z"},
      {"http://a.example:8080/x/y?q=1", "/root", "http://a.example:8080/root"},
      {"http://a.example/x/y?q=/1", "next", "http://a.example/x/next"},
      {"http://a.example", "next", "http://a.example/next"},
      {"http://a.example/x/", "a b", "http://a.example/x/a%20b"},
      {"http://a.example/", "/p?x=%41 b", "http://a.example/p?x=%41%20b"},
      {"http://a.example/", "/caf\xE9<>", "http://a.example/caf%E9%3C%3E"},
      // An address without its scheme: a colon in its path is no scheme.
      {"a.example/x:y/z", "next", "a.example/x:y/next"},
      {"a.example:8080/x/z", "/root", "a.example:8080/root"},
      // "//host/path" leads to that host under the current scheme.
      {"https://a.example/x", "//b.example/y", "https://b.example/y"},
      {"HTTP://a.example/x", "//b.example:81", "HTTP://b.example:81"},
  };
  for (const auto& c : cases) EXPECT_EQ(redirectTarget(c.current, c.location), c.target) << c.current << " " << c.location;
}

TEST(HttpRequest, RequestText) {
  // Without extra text the function itself must add the blank line that ends the headers.
  EXPECT_EQ(requestText(0, "/p", "h.example", ""),
            "GET /p HTTP/1.1\r\nHost: h.example\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n\r\n");
  EXPECT_EQ(requestText(kHead, "/", "h", ""), "HEAD / HTTP/1.1\r\nHost: h\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n\r\n");
  // Extra text is appended as it stands and brings its own blank line, so its headers and the body
  // travel in one string.
  EXPECT_EQ(requestText(kPost, "/f", "h", "Content-Length: 2\r\n\r\nab"),
            "POST /f HTTP/1.1\r\nHost: h\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\nContent-Length: 2\r\n\r\nab");
  // A User-Agent of the caller's replaces both default lines: Accept-Encoding disappears along
  // with the default agent.
  EXPECT_EQ(requestText(0, "/", "h", "User-Agent: mine\r\n\r\n"), "GET / HTTP/1.1\r\nHost: h\r\nUser-Agent: mine\r\n\r\n");
  // The request line comes from the extra text, so the path argument does not show up; Host is
  // slipped in directly after that first line.
  EXPECT_EQ(requestText(kOwnRequestLine, "/", "h", "PUT /own HTTP/1.1\r\nUser-Agent: x\r\n\r\n"),
            "PUT /own HTTP/1.1\r\nHost: h\r\nUser-Agent: x\r\n\r\n");
  // A body that holds the text is no header of the caller's.
  EXPECT_EQ(requestText(kPost, "/f", "h", "Content-Length: 15\r\n\r\nUser-Agent: bot"),
            "POST /f HTTP/1.1\r\nHost: h\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n"
            "Content-Length: 15\r\n\r\nUser-Agent: bot");
  EXPECT_EQ(requestText(kPost, "/f", "h", "User-Agent: mine\r\nContent-Length: 0\r\n\r\n"),
            "POST /f HTTP/1.1\r\nHost: h\r\nUser-Agent: mine\r\nContent-Length: 0\r\n\r\n");
}

TEST(HttpRequest, FormData) {
  FormData form;
  form.add("from", "a@b");
  form.add("body", "line 1\r\nline 2");
  // The line break inside the second value is kept. The break before each "--AaB03x" belongs to
  // the separator, and the last separator ends with two more dashes.
  const std::string body =
      "--AaB03x\r\nContent-Disposition: form-data; name=\"from\"\r\n\r\na@b\r\n"
      "--AaB03x\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\nline 1\r\nline 2\r\n--AaB03x--\r\n";
  EXPECT_EQ(form.body(), body);
  // The length counts the complete body, including the closing separator and its line end.
  EXPECT_EQ(form.headerBlockWithBody(), "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: " +
                                            std::to_string(body.size()) + "\r\n\r\n" + body);
}

}  // namespace
}  // namespace rp::http
