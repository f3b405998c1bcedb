#pragma once
// The loopback server of the TLS tests (tests/net/tls_server.py), started by the ctest fixture,
// which passes its folder in RP_TLS_DIR. Its listeners: "good" (certificate for localhost from the
// trusted test root), "good12" (the same, at most TLS 1.2), "wronghost", "untrusted",
// "unknownissuer", "stalled" (never answers) and "plain" (HTTP).
#include <cstdint>
#include <map>
#include <optional>
#include <string>

namespace rp::test {

class TlsTestServer {
 public:
  // The running server, or none when the tests run without the fixture.
  static std::optional<TlsTestServer> fromEnvironment();

  std::uint16_t port(const std::string& listener) const;
  // "https://localhost:<port>" (or "http://" for the plain listener) + path.
  std::string url(const std::string& listener, const std::string& path) const;
  // The request that POST /record/NAME delivered, byte for byte; none when nothing arrived.
  std::optional<std::string> received(const std::string& name) const;

 private:
  std::string folder_;  // Windows form
  std::map<std::string, std::uint16_t> ports_;
};

// The body of the server's "/big" answer.
std::string tlsServerBigBody();

}  // namespace rp::test
