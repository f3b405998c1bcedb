#include "tests/support/tls_test_server_win32.h"

#include <cstdlib>
#include <fstream>
#include <sstream>

namespace rp::test {
namespace {

std::optional<std::string> readWhole(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  std::ostringstream bytes;
  bytes << in.rdbuf();
  return bytes.str();
}

}  // namespace

std::optional<TlsTestServer> TlsTestServer::fromEnvironment() {
  const char* unixFolder = std::getenv("RP_TLS_DIR");
  if (!unixFolder || !*unixFolder) return std::nullopt;
  TlsTestServer server;
  server.folder_ = std::string("Z:") + unixFolder;
  for (char& c : server.folder_)
    if (c == '/') c = '\\';
  std::optional<std::string> ports = readWhole(server.folder_ + "\\ports");
  if (!ports) return std::nullopt;
  std::istringstream lines(*ports);
  std::string name;
  unsigned port = 0;
  while (lines >> name >> port) server.ports_[name] = std::uint16_t(port);
  return server;
}

std::uint16_t TlsTestServer::port(const std::string& listener) const {
  auto it = ports_.find(listener);
  return it == ports_.end() ? 0 : it->second;
}

std::string TlsTestServer::url(const std::string& listener, const std::string& path) const {
  return (listener == "plain" ? "http://localhost:" : "https://localhost:") + std::to_string(port(listener)) + path;
}

std::optional<std::string> TlsTestServer::received(const std::string& name) const {
  return readWhole(folder_ + "\\" + name + ".req");
}

std::string tlsServerBigBody() {
  std::string body(300000, '\0');
  for (std::size_t i = 0; i < body.size(); ++i) body[i] = char((i * 7 + 3) % 251);
  return body;
}

}  // namespace rp::test
