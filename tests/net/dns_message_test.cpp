// DNS queries and the reading of answers: names, codes, chains, damage.
#include <gtest/gtest.h>

#include <iterator>

#include "net/dns_message.h"
#include "tests/net/dns_test_messages.h"

namespace rp::dns {
namespace {

using namespace test;

// Checks the DNS message code against bytes written by hand or by the answer() helper, so nothing
// here touches the network. Queries are compared byte for byte; answers go through readAnswer,
// whose result code, address and truncation flag are checked apart from one another. Addresses are
// 32-bit numbers with the first octet in the lowest byte, in the answers as well as in the server
// lists and the dotted forms. The tests share no state, and their order does not matter.
TEST(DnsQuery, NameRulesAndLayout) {
  std::string m;
  ASSERT_EQ(buildQuery(0x1234, "www.example.com", m), kSuccess);
  // Header: the id high byte first, flags 0x0100 (recursion desired), one question and three zero
  // counts. After the name come type 1 (A) and class 1 (IN). The explicit lengths 12 and 4 are
  // needed because the literals hold zero bytes.
  EXPECT_EQ(m, std::string("\x12\x34\x01\x00\x00\x01\x00\x00\x00\x00\x00\x00", 12) + labels("www.example.com") +
                   std::string("\x00\x01\x00\x01", 4));
  const std::string bad[] = {"a.b", "a..example", ".example.com", "example.com.", "", std::string(64, 'x') + ".com"};
  for (const std::string& name : bad) EXPECT_EQ(buildQuery(1, name, m), kInvalidDomain) << name;
  // The loop ends at 32 times 8 = 256 characters and "com" makes 259. Each label stays at 7 or
  // fewer, so only the total length can be the cause of the refusal.
  std::string longName;
  while (longName.size() < 256) longName += "abcdefg.";
  longName += "com";
  EXPECT_EQ(buildQuery(1, longName, m), kInvalidDomain);
  // 63 is the longest label that fits DNS; the 64 in the list above is the first one refused.
  EXPECT_EQ(buildQuery(1, std::string(63, 'x') + ".com", m), kSuccess);
}

TEST(DnsAnswer, RecordsChainsCodesAndDamage) {
  const std::string name = "host.example";
  // The pointer leads to offset 12, the name in the question right after the fixed header, so
  // these records belong to whatever name the question holds.
  const std::string q = pointerToQuestion();
  // For "host.example" the question fills bytes 12 to 29 (14 of name, 4 of type and class), so the
  // first record starts at 30 = 0x1E. That is why the owner C0 1E in "pointer loop" leads to
  // itself, and why a cut at 40 keeps the owner, type, class and TTL but loses the data length.
  struct Case {
    const char* what;
    std::string message;
    int result;
    std::uint32_t address;
  } cases[] = {
      {"one A", answer(7, name, {{q, 1, a(10, 1, 2, 3)}}), kSuccess, 0x0302010A},
      {"CNAME chain", answer(7, name, {{q, 5, labels("alias.example")}, {labels("alias.example"), 5, labels("end.example")},
                                       {labels("end.example"), 1, a(10, 9, 9, 9)}}),
       kSuccess, 0x0909090A},
      {"zero address skipped", answer(7, name, {{q, 1, a(0, 0, 0, 0)}, {q, 1, a(1, 2, 3, 4)}}), kSuccess, 0x04030201},
      {"only CNAME", answer(7, name, {{q, 5, labels("alias.example")}}), kNoInformation, 0},
      {"no answers", answer(7, name, {}), kNoInformation, 0},
      {"format error", answer(7, name, {}, 1), kFormatError, 0},
      {"server failure", answer(7, name, {}, 2), kServerFailure, 0},
      {"NXDOMAIN", answer(7, name, {}, 3), kNameError, 0},
      {"not implemented", answer(7, name, {}, 4), kNotImplemented, 0},
      {"refused", answer(7, name, {}, 5), kRefused, 0},
      {"YXDOMAIN", answer(7, name, {}, 6), kNameExists, 0},
      {"NOTZONE", answer(7, name, {}, 10), kNotInZone, 0},
      {"code 11", answer(7, name, {}, 11), kInvalidResponseCode, 0},
      {"two questions", answer(7, name, {}, 0, false, 2), kInvalidQuestionCount, 0},
      {"no question", answer(7, name, {}, 0, false, 0), kInvalidQuestionCount, 0},
      {"other name", answer(7, "other.example", {{q, 1, a(1, 1, 1, 1)}}), kDifferentDomain, 0},
      {"name case ignored", answer(7, "HOST.Example", {{q, 1, a(1, 1, 1, 1)}}), kSuccess, 0x01010101},
      {"pointer loop", answer(7, name, {{std::string("\xC0\x1E\xC0\x1C", 4), 1, a(1, 1, 1, 1)}}), kInvalidResponse, 0},
      {"pointer to itself", [&] {
         // Without records the message ends at offset 30, so char(m.size()) makes the appended
         // pointer lead to its own first byte. The record count has to be raised by hand, since
         // answer() wrote 0.
         std::string m = answer(7, name, {});
         m[7] = 1;  // one answer record
         return m + std::string("\xC0", 1) + char(m.size()) + u16be(1) + u16be(1) + std::string(4, '\0') + u16be(4) + "abcd";
       }(), kInvalidResponse, 0},
      {"label past the end", answer(7, name, {{std::string("\x3F" "abc", 4), 1, ""}}), kInvalidResponse, 0},
      {"reserved label type", answer(7, name, {{std::string("\x80" "abc", 4), 1, a(1, 1, 1, 1)}}), kInvalidResponse, 0},
      {"record cut", answer(7, name, {{q, 1, a(1, 1, 1, 1)}}).substr(0, 40), kInvalidAnswerCount, 0},
      {"count beyond records", [&] {
         std::string m = answer(7, name, {{q, 1, a(1, 1, 1, 1)}});
         // Byte 7 is the low byte of the answer count: five records are announced and one is
         // there, which must give the same code as a record cut in the middle.
         m[7] = 5;
         return m;
       }(), kInvalidAnswerCount, 0},
      {"short", std::string("\x00\x07\x81\x80", 4), kShortResponse, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Answer read = readAnswer(c.message, name);
    EXPECT_EQ(read.result, c.result);
    EXPECT_FALSE(read.truncated);
    // The address is compared only on success; the 0 in the failing rows is a filler and demands
    // nothing of readAnswer.
    if (c.result == kSuccess) {
      EXPECT_EQ(read.address, c.address);
    }
  }
}

TEST(DnsAnswer, TruncationAndWhichDatagramsCount) {
  const std::string m = answer(9, "host.example", {}, 0, true);
  EXPECT_TRUE(readAnswer(m, "host.example").truncated);
  // The cut answer's own response code and question do not count: the whole answer over TCP does.
  for (unsigned rcode : {2u, 3u, 5u, 11u}) {
    // The same codes without the TC bit give errors in the table above (2 is kServerFailure
    // there); with the bit set the result must stay kSuccess and only truncated tells the caller
    // to ask again.
    Answer cut = readAnswer(answer(9, "host.example", {}, rcode, true), "host.example");
    EXPECT_TRUE(cut.truncated) << rcode;
    EXPECT_EQ(cut.result, kSuccess) << rcode;
  }
  EXPECT_TRUE(readAnswer(answer(9, "host.example", {}, 0, true, 0), "host.example").truncated);
  EXPECT_TRUE(isAnswerTo(m, 9));
  EXPECT_FALSE(isAnswerTo(m, 10));
  std::string query;
  buildQuery(9, "host.example", query);
  EXPECT_FALSE(isAnswerTo(query, 9));  // no response bit
  // Eleven bytes are one short of the fixed header, so even a matching id must not be accepted.
  EXPECT_FALSE(isAnswerTo(m.substr(0, 11), 9));
}

TEST(DnsResult, Texts) {
  // The position in this list is the result code: 0 is "Success" and 33 the last one. A text added
  // or moved here shifts the codes of all that follow.
  const char* const texts[] = {
      "Success",
      "Unable to create socket",
      "Unable to connect to server",
      "Unable to send request",
      "No information available for the domain",
      "Unable to fetch response",
      "Unable to fetch response",
      "Unable to fetch response",
      "Invalid domain requested",
      "The DNS server returned an invalid Request ID",
      "The DNS server returned an invalid Response Code",
      "The DNS server returned an invalid Question Count",
      "The DNS server returned a different domain",
      "The DNS server returned an invalid response",
      "Format error in request",
      "The DNS server was unable to process the request due to an internal error",
      "Domain does not exist",
      "Function not implemented",
      "The DNS server has refused to provide information",
      "The DNS server did not respond with an adequate number of bytes",
      "No DNS server is set",
      "Timeout waiting for DNS server to respond",
      "The DNS server returned an invalid Answer Count",
      "DNS query aborted by the user",
      "A TXT record is not in legal format",
      "A name that should not exist, does exist",
      "An RRset that should not exist, does exist",
      "An RRset that should exist does not",
      "The server is not authoritative for the zone",
      "A name used in the Prerequisite or Update Section is not within the zone denoted by the Zone Section",
      "The DNS server refused a TCP connection",
      "An unknown error occurred",
      "The connection was reset by the remote host",
      "There is no Internet connection",
  };
  for (int code = 0; code < int(std::size(texts)); ++code) EXPECT_STREQ(resultText(code), texts[code]) << code;
  EXPECT_STREQ(resultText(34), "Unknown");
  EXPECT_STREQ(resultText(-1), "Unknown");
}

TEST(DnsServers, RegistryTextsAndDhcpOptions) {
  EXPECT_EQ(parseServerList("10.0.0.1 10.0.0.2,10.0.0.3;;\r\n10.0.0.4 bad 300.1.1.1 0.0.0.0"),
            (std::vector<std::uint32_t>{0x0100000A, 0x0200000A, 0x0300000A, 0x0400000A}));
  // A pad byte 0, option 1 with 4 bytes to be skipped by its length, option 6 with 8 bytes for two
  // servers, then the end mark 0xFF.
  const std::string options = std::string("\x00\x01\x04\xFF\xFF\xFF\x00\x06\x08\x0A\x00\x00\x01\x0A\x00\x00\x02\xFF", 18);
  EXPECT_EQ(dhcpNameServers(options), (std::vector<std::uint32_t>{0x0100000A, 0x0200000A}));
  // The option announces 8 bytes and has one, so no address may come out of it.
  EXPECT_TRUE(dhcpNameServers(std::string("\x06\x08\x0A", 3)).empty());
}

TEST(DnsAddress, DottedForms) {
  std::uint32_t a = 0;
  EXPECT_TRUE(parseDottedAddress("192.168.0.1", a));
  // 192 is 0xC0 and lands in the lowest byte, 168 is 0xA8 in the next, and the final 1 is the
  // highest byte.
  EXPECT_EQ(a, 0x0100A8C0u);
  EXPECT_EQ(dottedAddress(a), "192.168.0.1");
  for (const char* bad : {"1.2.3", "1.2.3.4.5", "256.1.1.1", "1.2.3.x", "1..2.3", "01234.1.1.1", ""})
    EXPECT_FALSE(parseDottedAddress(bad, a)) << bad;
}

}  // namespace
}  // namespace rp::dns
