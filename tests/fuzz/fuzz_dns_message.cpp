// DNS answers read for a question name (the first byte gives the name's length, taken from the
// input), and the server-list and DHCP-option readers on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/dns_message.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::size_t nameLength = data[0] % 64;
  if (size < 1 + nameLength) return 0;
  const std::string name(reinterpret_cast<const char*>(data + 1), nameLength);
  const fuzz::ExactCopy copy(data + 1 + nameLength, size - 1 - nameLength);
  const std::string_view message(reinterpret_cast<const char*>(copy.bytes.get()), copy.size);

  dns::isAnswerTo(message, 1);
  const dns::Answer answer = dns::readAnswer(message, name);
  if (answer.result == dns::kSuccess && !answer.truncated && answer.address == 0) std::abort();
  if (answer.addresses.size() > message.size() / 14 + 1) std::abort();
  std::string query;
  if (dns::buildQuery(7, name, query) == dns::kSuccess && query.size() != 12 + name.size() + 2 + 4) std::abort();
  dns::parseServerList(message);
  dns::dhcpNameServers(message);
  std::uint32_t address = 0;
  if (dns::parseDottedAddress(name, address) && dns::dottedAddress(address).size() > 15) std::abort();
  return 0;
}
