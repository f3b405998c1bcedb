#pragma once
// The connection of one HTTP request: a TCP socket, with the TLS session of an "https:" address
// over it. The client reads and writes through it the same way with and without TLS.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/socket_win32.h"
#include "net/tls_win32.h"

namespace rp::net {

class Connection {
 public:
  // receive(): bytes came, but no data for the caller yet (a part of a TLS record).
  static constexpr int kNoDataYet = TlsSession::kNoDataYet;

  Connection() = default;
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  // Creates the TCP socket; false when none could be created.
  bool create() { return socket_.create(SOCK_STREAM); }
  // Connects within `limitMs`. 0 or the socket error.
  int connect(std::uint32_t address, std::uint16_t port, std::uint32_t limitMs) {
    return socket_.connect(address, port, limitMs);
  }
  // Runs the TLS handshake for `host` over the connected socket and checks the server's
  // certificate (see TlsSession::handshake for the limit, `waiting` and the failures). After a
  // failure the socket is closed: nothing more goes over it.
  int startTls(const std::string& host, std::uint32_t idleLimitMs, const std::function<bool()>& waiting);
  // Socket send and receive timeouts.
  void setTimeouts(std::uint32_t ms) { socket_.setTimeouts(ms); }
  // Sends everything; false with the error in *error.
  bool sendAll(std::string_view data, int* error);
  // Waits up to `ms`; true when receive() will not block.
  bool waitReadable(std::uint32_t ms);
  // Up to `size` bytes: >0 bytes, 0 when the server closed, kNoDataYet, or -1 with the socket
  // error (or the TLS failure) in *error.
  int receive(char* buffer, int size, int* error);

 private:
  Socket socket_;
  std::unique_ptr<TlsSession> tls_;
};

}  // namespace rp::net
