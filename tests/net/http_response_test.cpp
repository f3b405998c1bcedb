// The response reader: every body form, fed whole and byte by byte, and malformed answers.
#include <gtest/gtest.h>

#include "net/http_response.h"
#include "net/http_result.h"

namespace rp::http {
namespace {

// Feeds complete answers, written out as bytes, to the response parser and compares the status or
// error and the body pieces it hands to the sink. Each answer runs twice, once in a single piece
// and once byte by byte, because the parser must give the same outcome wherever the network
// happens to split the data. The remaining tests look at the header table, the content type and a
// body too large to be worth keeping.
struct Case {
  const char* name;
  std::string bytes;
  // The parser has to be told that the request was HEAD: the answer announces 10 bytes and nothing
  // in it says that they will not come.
  bool head;
  bool closeAtEnd;  // the connection closes after the bytes
  int status;       // 0: malformed (error below)
  int error;
  // What the sink must have received, also for malformed answers: pieces delivered before the
  // fault stay delivered.
  std::string body;
};

// Chunked coding wins over Content-Length, a length that is no number means reading until the
// close, and 204 and 304 have no body whatever the headers say. An interim 100 is passed over, and
// the status is that of the answer after it. In "length" the bytes after the fifth must not reach
// the body.
std::vector<Case> cases() {
  return {
      {"length", "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\nhelloEXTRA", false, false, 200, 0, "hello"},
      {"zero length", "HTTP/1.1 200 OK\r\ncontent-length: 0\r\n\r\n", false, false, 200, 0, ""},
      {"chunked", "HTTP/1.1 200 OK\r\nTransfer-Encoding: gzip, Chunked\r\n\r\n5;a=b\r\nhello\r\nA \r\n0123456789\r\n0\r\nT: 1\r\n\r\n",
       false, false, 200, 0, "hello0123456789"},
      {"chunked before length", "HTTP/1.1 200 OK\r\nContent-Length: 2\r\nTransfer-Encoding: chunked\r\n\r\n3\r\nabc\r\n0\r\n\r\n",
       false, false, 200, 0, "abc"},
      {"until close", "HTTP/1.0 200 OK\r\n\r\nall of it", false, true, 200, 0, "all of it"},
      {"non-numeric length", "HTTP/1.1 200 OK\r\nContent-Length: abc\r\n\r\nall", false, true, 200, 0, "all"},
      {"204", "HTTP/1.1 204 No Content\r\nContent-Length: 10\r\n\r\n", false, false, 204, 0, ""},
      {"304", "HTTP/1.1 304 Not Modified\r\n\r\n", false, false, 304, 0, ""},
      {"head", "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\n", true, false, 200, 0, ""},
      {"interim answer first", "HTTP/1.1 100 Continue\r\n\r\nHTTP/1.1 201 Created\r\nContent-Length: 2\r\n\r\nok", false, false,
       201, 0, "ok"},
      {"bare line feeds", "HTTP/1.1 200 OK\nContent-Length: 2\n\nok", false, false, 200, 0, "ok"},
      {"spaces before the status", "HTTP/1.1  404 Not Found\r\nContent-Length: 2\r\n\r\nno", false, false, 404, 0, "no"},
      {"status without reason", "HTTP/1.1 200\r\nContent-Length: 2\r\n\r\nok", false, false, 200, 0, "ok"},
      {"no space", "HTTP/1.1\r\n\r\n", false, false, 0, kStatusLineWithoutSpace, ""},
      {"no number", "HTTP/1.1 OK\r\n\r\n", false, false, 0, kStatusLineWithoutSpace, ""},
      {"header without colon", "HTTP/1.1 200 OK\r\nbroken\r\n\r\n", false, false, 0, kReceiveFailed, ""},
      {"header with empty name", "HTTP/1.1 200 OK\r\n: value\r\n\r\n", false, false, 0, kReceiveFailed, ""},
      {"chunk size not hex", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\nxyz\r\n", false, false, 0, kReceiveFailed, ""},
      {"chunk size overflow", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n11111111111111111\r\n", false, false, 0,
       kReceiveFailed, ""},
      {"chunk data too long", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n2\r\nabc\r\n0\r\n\r\n", false, false, 0,
       kReceiveFailed, "ab"},
      {"body shorter than length", "HTTP/1.1 200 OK\r\nContent-Length: 9\r\n\r\nshort", false, true, 0, kReceiveFailed, "short"},
      {"closed in the headers", "HTTP/1.1 200 OK\r\nContent-", false, true, 0, kReceiveFailed, ""},
      {"closed in a chunk", "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n9\r\nabc", false, true, 0, kReceiveFailed, "abc"},
      {"status line too long", "HTTP/1.1 200 " + std::string(9000, 'x') + "\r\n\r\n", false, false, 0, kReceiveFailed, ""},
      {"headers too large", "HTTP/1.1 200 OK\r\n" + [] {
         std::string h;
         // Each line has 1007 or 1008 bytes, far below the 9000 of the overlong status line, so
         // the total of about 100 KB is what must be refused.
         for (int i = 0; i < 100; ++i) h += "X-" + std::to_string(i) + ": " + std::string(1000, 'v') + "\r\n";
         return h;
       }() + "\r\n", false, false, 0, kReceiveFailed, ""},
  };
}

void run(const Case& c, bool byteByByte) {
  SCOPED_TRACE(std::string(c.name) + (byteByByte ? " (byte by byte)" : ""));
  ResponseParser parser(c.head);
  std::string body;
  auto sink = [&](std::string_view piece) {
    body.append(piece);
    return true;
  };
  bool ok = true;
  if (byteByByte) {
    // Stops at the first failure and as soon as the answer is complete. Without the second
    // condition the "EXTRA" behind the body in "length" would be fed to a finished parser.
    for (char ch : c.bytes)
      if (ok && !parser.done()) ok = parser.feed(std::string_view(&ch, 1), sink);
  } else {
    ok = parser.feed(c.bytes, sink);
  }
  // The close is reported only after a feed that went well, so it cannot cover up an earlier
  // error. For a body without a length it completes the answer; for one cut short it must return
  // false.
  if (ok && c.closeAtEnd) ok = parser.finishOnClose();
  if (c.status) {
    EXPECT_TRUE(ok);
    EXPECT_TRUE(parser.done());
    EXPECT_EQ(parser.status(), c.status);
  } else {
    EXPECT_FALSE(ok);
    EXPECT_EQ(parser.error(), c.error);
  }
  // Compared on both branches: "chunk data too long" fails, but "ab" has already gone out.
  EXPECT_EQ(body, c.body);
}

TEST(HttpResponseParser, BodyFormsAndMalformedAnswers) {
  for (const Case& c : cases()) {
    run(c, false);
    run(c, true);
  }
}

TEST(HttpResponseParser, HeaderTableAndContentType) {
  ResponseParser parser;
  // A null sink will do here because the answer has no body.
  ASSERT_TRUE(parser.feed("HTTP/1.1 301 Moved\r\nLocation:   /there  \r\nContent-Type: Text/Plain; Charset=\"ISO-8859-1\"\r\n"
                          "X-Count: 12abc\r\nX-Text: abc\r\nContent-Length: 0\r\n\r\n",
                          nullptr));
  EXPECT_EQ(parser.status(), 301);
  // Found in any letter case, and the blanks around the value are removed.
  EXPECT_EQ(parser.header("LOCATION"), "/there");
  // Digits at the start are enough, so "12abc" reads as 12; "abc" below has none and gives no
  // number at all.
  EXPECT_EQ(parser.numericHeader("x-count"), 12u);
  EXPECT_FALSE(parser.numericHeader("x-text"));
  EXPECT_EQ(parser.contentType().type, "text");
  EXPECT_EQ(parser.contentType().subtype, "plain");
  EXPECT_EQ(parser.contentType().charset, "iso-8859-1");
}

// Parts that are missing come back as empty strings: "broken" without a slash is all type, and an
// empty value gives three empty parts. Parameters other than the charset, such as q=1, are
// skipped.
TEST(HttpResponseParser, ContentTypeForms) {
  struct {
    const char* value;
    const char* type;
    const char* subtype;
    const char* charset;
  } forms[] = {{"text/html", "text", "html", ""},
               {"TEXT/HTML;charset=UTF-8", "text", "html", "utf-8"},
               {"application/json; q=1; charset=\"Big5\"", "application", "json", "big5"},
               {"broken", "broken", "", ""},
               {"", "", "", ""}};
  for (const auto& f : forms) {
    ContentType t = parseContentType(f.value);
    EXPECT_EQ(t.type, f.type) << f.value;
    EXPECT_EQ(t.subtype, f.subtype) << f.value;
    EXPECT_EQ(t.charset, f.charset) << f.value;
  }
}

TEST(HttpResponseParser, ABodyOfAnySizePassesThroughWithoutBeingKept) {
  ResponseParser parser;
  std::uint64_t total = 0;
  // The announced length is 100 times 1048576, exactly what the loop below feeds. This first call
  // has headers only, so it needs no sink.
  ASSERT_TRUE(parser.feed("HTTP/1.1 200 OK\r\nContent-Length: 104857600\r\n\r\n", nullptr));
  // One piece of 1 MiB is used again for each step, so the test itself never holds the whole body
  // either.
  const std::string piece(1 << 20, 'b');
  for (int i = 0; i < 100; ++i)
    ASSERT_TRUE(parser.feed(piece, [&](std::string_view b) {
      total += b.size();
      return true;
    }));
  // True only if the parser counted to the exact end of the announced length; no close is
  // reported.
  EXPECT_TRUE(parser.done());
  EXPECT_EQ(total, 104857600u);
  // The parser's own count has to agree with what the sink added up.
  EXPECT_EQ(parser.bodyReceived(), 104857600u);
}

}  // namespace
}  // namespace rp::http
