#pragma once
// The HTTP/1.1 client over sockets, with TLS for "https:" addresses (Windows back end in
// http_client_win32.cpp and net/connection_win32.h): one request with its redirections, the body
// streamed to the caller's sink, progress and cancel through a callback. Results are HTTP status
// codes or the codes of net/http_result.h.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "net/http_response.h"
#include "net/resolver.h"

namespace rp::http {

struct ClientSettings {
  std::uint32_t inactivityLimitMs = 60000;  // no data for this long: kInactivity
  std::uint32_t socketTimeoutMs = 30000;    // connect and send limit of the socket
  int maxRequests = 10;                     // requests of one call, redirections included
  ResponseLimits limits;
  dns::ResolverSettings resolver;
};

inline constexpr int kProgressRange = 10000;
// Position (of kProgressRange) and text; returns true to cancel.
using Progress = std::function<bool(int position, int range, const std::string& text)>;
using Sink = ResponseParser::Sink;

// The caller's output: `write` takes the body as it arrives; `rewind` goes back to the start of
// what was written (request flag kRewindOutput) and returns false when it cannot.
struct Output {
  Sink write;
  std::function<bool()> rewind;
};

class Client {
 public:
  Client() = default;
  explicit Client(ClientSettings settings) : settings_(std::move(settings)) {}

  // Sends the request (flags of net/http_result.h) with the extra header block (which carries the
  // body), follows redirections and delivers the final body to `output`.
  int request(std::string_view url, unsigned flags, const Sink& output, std::string_view extra = {},
              const Progress& progress = {});
  // The same into an output that can be rewound: with kRewindOutput, a transfer that ends with a
  // success status (200 to 299) rewinds it.
  int request(std::string_view url, unsigned flags, const Output& output, std::string_view extra = {},
              const Progress& progress = {});

  std::optional<std::string> header(std::string_view name) const;
  std::optional<std::uint64_t> numericHeader(std::string_view name) const;
  const ContentType& contentType() const { return contentType_; }
  int lastSocketError() const { return socketError_; }
  ClientSettings& settings() { return settings_; }

 private:
  int requestOnce(const std::string& url, unsigned flags, const Sink& output, std::string_view extra,
                  const Progress& progress,
                  const std::function<bool(int status, const std::string& location)>& discardBody);
  bool followed(int status, unsigned flags) const;

  ClientSettings settings_;
  std::map<std::string, std::string> headers_;
  ContentType contentType_;
  int socketError_ = 0;
};

// The extra block of a POST turned into a GET (303): the header lines without Content-Length and
// Content-Type, and no body.
std::string withoutBody(std::string_view extra);

}  // namespace rp::http
