#pragma once
// DNS messages of the resolver (RFC 1035): the A query and the reading of its answer, and the
// result codes with their texts.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace rp::dns {

// Result codes (text by resultText).
enum Result : int {
  kSuccess = 0, kNoSocket = 1, kConnectFailed = 2, kSendFailed = 3, kNoInformation = 4,
  kFetchFailed = 5, kFetchLengthFailed = 6, kFetchFailed7 = 7, kInvalidDomain = 8, kInvalidId = 9,
  kInvalidResponseCode = 10, kInvalidQuestionCount = 11, kDifferentDomain = 12, kInvalidResponse = 13,
  kFormatError = 14, kServerFailure = 15, kNameError = 16, kNotImplemented = 17, kRefused = 18,
  kShortResponse = 19, kNoServer = 20, kTimeout = 21, kInvalidAnswerCount = 22, kAborted = 23,
  kBadTxt = 24, kNameExists = 25, kRrsetExists = 26, kRrsetMissing = 27, kNotAuthoritative = 28,
  kNotInZone = 29, kTcpRefused = 30, kUnknownError = 31, kConnectionReset = 32, kNoInternet = 33,
};
const char* resultText(int code);

// Checks the name (4 to 255 characters, labels of 1 to 63) and writes the query: header with the
// id, recursion desired, one question for type A, class IN. kInvalidDomain when the name fails.
int buildQuery(std::uint16_t id, std::string_view name, std::string& message);

struct Answer {
  int result = kSuccess;
  bool truncated = false;
  std::uint32_t address = 0;  // the first A record with a non-zero address, in network order as read
  std::vector<std::uint32_t> addresses;  // every A record of the answer section
};

// Whether a UDP datagram can be the answer to query `id` at all: 12 bytes or more, the response
// bit set, the same id. Other datagrams are ignored by the resolver.
bool isAnswerTo(std::string_view message, std::uint16_t id);

// Reads an answer to the query for `name` (already known to be the answer to it). The response
// code, the question count (1) and name (the one asked, ignoring case) are checked, then the
// answer records. A truncated answer reports truncated and nothing else, whatever its response code says. Malformed names
// (bad label length, compression pointers that loop or point outside the message) give
// kInvalidResponse; records running past the end give kInvalidAnswerCount.
Answer readAnswer(std::string_view message, std::string_view name);

// IPv4 address in dotted form of an address as read from a message (first byte first).
std::string dottedAddress(std::uint32_t address);
// Parses "a.b.c.d" (each 0..255, exactly four parts); false otherwise.
bool parseDottedAddress(std::string_view text, std::uint32_t& address);

// Addresses of DNS servers in a registry text: several, separated by any of " ,;\r\n".
std::vector<std::uint32_t> parseServerList(std::string_view text);
// Name servers (DHCP option 6) from a block of DHCP options (code, length, data; 0 pads, 255 ends).
std::vector<std::uint32_t> dhcpNameServers(std::string_view options);

}  // namespace rp::dns
