#pragma once
// The sockets of the HTTP client and the resolver: Winsock started once per process, and one RAII
// socket with the few operations both need (non-blocking connect with a limit, waiting for data).
#include <winsock2.h>
#include <ws2tcpip.h>

#include <cstdint>
#include <string_view>

namespace rp::net {

// Starts Winsock 2.2 the first time; false when it cannot be started.
bool startSockets();

class Socket {
 public:
  Socket() = default;
  explicit Socket(SOCKET s) : socket_(s) {}
  ~Socket() { close(); }
  Socket(const Socket&) = delete;
  Socket& operator=(const Socket&) = delete;
  Socket(Socket&& other) noexcept : socket_(other.socket_) { other.socket_ = INVALID_SOCKET; }

  // Creates a TCP or UDP socket; false when none could be created.
  bool create(int type);
  void close();
  bool valid() const { return socket_ != INVALID_SOCKET; }
  SOCKET handle() const { return socket_; }

  // Connects to the IPv4 address (first byte lowest) and port within `limitMs`. Returns 0 or the
  // socket error (WSAETIMEDOUT when the limit passed).
  int connect(std::uint32_t address, std::uint16_t port, std::uint32_t limitMs);
  // Sends everything; false with the socket error in *error.
  bool sendAll(std::string_view data, int* error);
  // Waits up to `ms` for data (or the close); true when a read will not block.
  bool waitReadable(std::uint32_t ms);
  // Socket send and receive timeouts.
  void setTimeouts(std::uint32_t ms);

 private:
  SOCKET socket_ = INVALID_SOCKET;
};

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port);
std::uint64_t tickMs();

}  // namespace rp::net
