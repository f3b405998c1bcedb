// The HTTP response reader fed in two pieces (the first byte chooses HEAD and where to split), the
// connection closed at the end; then the address and redirection rules on the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "net/http_address.h"
#include "net/http_response.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const fuzz::ExactCopy copy(data + 1, size - 1);
  const std::string_view bytes(reinterpret_cast<const char*>(copy.bytes.get()), copy.size);
  const bool head = data[0] & 1;
  const std::size_t split = copy.size ? (std::size_t(data[0] >> 1) * copy.size / 127) % (copy.size + 1) : 0;

  http::ResponseParser parser(head);
  std::uint64_t delivered = 0;
  auto sink = [&](std::string_view piece) {
    delivered += piece.size();
    return true;
  };
  if (parser.feed(bytes.substr(0, split), sink) && parser.feed(bytes.substr(split), sink)) parser.finishOnClose();
  if (delivered != parser.bodyReceived()) std::abort();
  if (parser.done() && parser.expectedLength() && parser.state() == http::ResponseParser::State::Done &&
      delivered > *parser.expectedLength())
    std::abort();

  const std::size_t cut = bytes.find('\n');
  const std::string_view first = bytes.substr(0, cut);
  const std::string_view second = cut == std::string_view::npos ? std::string_view() : bytes.substr(cut + 1);
  http::parseAddress(first);
  const std::string target = http::redirectTarget(first, second);
  http::parseAddress(target);
  http::parseContentType(second);
  return 0;
}
