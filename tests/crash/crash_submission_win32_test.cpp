// The four form fields of the crash-report submission and their multipart body.
#include <gtest/gtest.h>

#include "crash/crash_submission.h"

namespace rp {
namespace {

// Only the sender is set; the X-Tessaroth-Internal line expected below comes from the default of
// internalHeaderLine.
CrashReportSettings settings() {
  CrashReportSettings s;
  s.senderAddress = "setup@rp.test";
  return s;
}

TEST(CrashSubmission, FieldsWithAndWithoutAnAddress) {
  CrashSubmission none = crashSubmission(settings(), "REPORT", "", "", "setup.exe");
  EXPECT_EQ(none.from, "setup@rp.test");
  EXPECT_EQ(none.subject, "Exception - Installer 38.0: setup.exe");
  EXPECT_EQ(none.headers, "X-Tessaroth-Internal: 2\r\n");
  EXPECT_EQ(none.body, "REPORT");

  // The blanks around the address are trimmed before it goes into the two header lines and the
  // body, while the comments keep their final line break.
  CrashSubmission both = crashSubmission(settings(), "REPORT", " me@rp.test ", "line 1\r\nline 2\r\n", "setup.exe");
  EXPECT_EQ(both.headers, "X-Tessaroth-Internal: 2\r\nX-Exception-Email: me@rp.test\r\nReply-To: me@rp.test\r\n");
  EXPECT_EQ(both.body, "REPORT\r\nEmail: me@rp.test\r\n\r\nComments:\r\nline 1\r\nline 2\r\n");

  // Line breaks in the address cannot add header lines of their own.
  CrashSubmission injected = crashSubmission(settings(), "R", "me@rp.test\r\nBcc: all@rp.test", "", "s.exe");
  // CR and LF are dropped and the rest is joined, so "Bcc:" stays inside the value of one header
  // line.
  EXPECT_EQ(injected.headers, "X-Tessaroth-Internal: 2\r\nX-Exception-Email: me@rp.testBcc: all@rp.test\r\n"
                              "Reply-To: me@rp.testBcc: all@rp.test\r\n");

  CrashReportSettings noInternal = settings();
  // Blanks alone count as no header, so no empty line is added.
  noInternal.internalHeaderLine = "  ";
  EXPECT_EQ(crashSubmission(noInternal, "R", "", "", "s.exe").headers, "");
}

TEST(CrashSubmission, MultipartBodyAndItsLength) {
  CrashSubmission s{"f", "", "s", "h"};
  std::string prefix = crashSubmissionRequestBlock(s);
  // The first blank line ends the headers, and 4 skips it. With no report text the rest is 257
  // bytes, so 1234 - 257 = 977 filler bytes give the wanted length; the digits of Content-Length
  // lie outside the count.
  const std::size_t empty = prefix.size() - prefix.find("\r\n\r\n") - 4;
  s.body = std::string(1234 - empty, 'b');  // a body of 1,234 bytes in all
  const std::string block = crashSubmissionRequestBlock(s);
  const std::string body = "--AaB03x\r\nContent-Disposition: form-data; name=\"from\"\r\n\r\nf\r\n"
                           "--AaB03x\r\nContent-Disposition: form-data; name=\"body\"\r\n\r\n" + s.body + "\r\n"
                           "--AaB03x\r\nContent-Disposition: form-data; name=\"subject\"\r\n\r\ns\r\n"
                           "--AaB03x\r\nContent-Disposition: form-data; name=\"headers\"\r\n\r\nh\r\n--AaB03x--\r\n";
  ASSERT_EQ(body.size(), 1234u);
  EXPECT_EQ(block, "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: 1234\r\n\r\n" + body);
}

}  // namespace
}  // namespace rp

#include "tests/support/loopback_http_server_win32.h"

namespace rp {
namespace {
TEST(CrashSubmission, IsPostedToTheEndpoint) {
  test::LoopbackHttpServer server([](const test::ReceivedRequest&) { return test::httpReply(200, "OK", "received"); });
  CrashSubmission s = crashSubmission(settings(), "REPORT\r\n", "me@rp.test", "c", "setup.exe");
  EXPECT_EQ(sendCrashSubmission(server.url("/form"), s), 200);
  ASSERT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(server.requests()[0].raw, "POST /form HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(server.port()) +
                                          "\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n" +
                                          crashSubmissionRequestBlock(s));
}
}  // namespace
}  // namespace rp

#include "tests/support/tls_test_server_win32.h"

namespace rp {
namespace {
// Under the tls_server fixture only (see tests/net/https_client_win32_test.cpp): a report larger
// than one TLS record, posted to an "https:" endpoint, arrives byte for byte.
TEST(CrashSubmissionOverTls, ArrivesByteExactAtAnHttpsEndpoint) {
  std::optional<test::TlsTestServer> server = test::TlsTestServer::fromEnvironment();
  if (!server) GTEST_SKIP() << "the TLS server runs only under the tls_server test fixture";
  std::string report;
  for (int i = 0; report.size() < 70000; ++i) report += "Line " + std::to_string(i) + ": \x01\xff report text\r\n";
  CrashSubmission s = crashSubmission(settings(), report, "me@rp.test", "steps\r\n", "setup.exe");
  EXPECT_EQ(sendCrashSubmission(server->url("good", "/record/crash"), s), 200);
  EXPECT_EQ(server->received("crash"), "POST /record/crash HTTP/1.1\r\nHost: localhost:" +
                                           std::to_string(server->port("good")) +
                                           "\r\nUser-Agent: Linden-K 16.1\r\nAccept-Encoding: identity\r\n" +
                                           crashSubmissionRequestBlock(s));
}
}  // namespace
}  // namespace rp
