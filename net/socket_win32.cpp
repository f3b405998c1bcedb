/*
 * Wraps Winsock for IPv4 TCP and UDP. A socket's handle comes from create(), which makes sure that
 * Winsock is started, or from the constructor that takes one. For TCP, connect() turns on
 * non-blocking mode just for the handshake, so that select() can limit the wait, and sets blocking
 * mode again before it returns, on failure too; sendAll() relies on that.
 */
#include "net/socket_win32.h"

#include <windows.h>

namespace rp::net {

bool startSockets() {
  // A failed start is remembered as well: later calls return false without trying again.
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

// The 64-bit count does not wrap after 49.7 days as a 32-bit one would, so deadlines can be
// compared directly.
std::uint64_t tickMs() { return GetTickCount64(); }

sockaddr_in socketAddress(std::uint32_t address, std::uint16_t port) {
  sockaddr_in a = {};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = address;  // the lowest byte is the first byte in memory
  return a;
}

bool Socket::create(int type) {
  close();
  if (!startSockets()) return false;
  socket_ = ::socket(AF_INET, type, type == SOCK_STREAM ? IPPROTO_TCP : IPPROTO_UDP);
  return socket_ != INVALID_SOCKET;
}

void Socket::close() {
  if (socket_ != INVALID_SOCKET) closesocket(socket_);
  socket_ = INVALID_SOCKET;
}

void Socket::setTimeouts(std::uint32_t ms) {
  DWORD value = ms;
  setsockopt(socket_, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
  setsockopt(socket_, SOL_SOCKET, SO_SNDTIMEO, reinterpret_cast<const char*>(&value), sizeof value);
}

int Socket::connect(std::uint32_t address, std::uint16_t port, std::uint32_t limitMs) {
  u_long nonBlocking = 1;
  ioctlsocket(socket_, FIONBIO, &nonBlocking);
  sockaddr_in target = socketAddress(address, port);
  int result = 0;
  if (::connect(socket_, reinterpret_cast<const sockaddr*>(&target), sizeof target) != 0) {
    int error = WSAGetLastError();
    if (error != WSAEWOULDBLOCK && error != WSAEINPROGRESS) {
      result = error;
    } else {
      fd_set writable, failed;
      FD_ZERO(&writable);
      FD_ZERO(&failed);
      FD_SET(socket_, &writable);
      // Winsock reports a failed connect in the exception set, not as writable.
      FD_SET(socket_, &failed);
      timeval wait = {long(limitMs / 1000), long((limitMs % 1000) * 1000)};
      int ready = select(0, nullptr, &writable, &failed, &wait);
      if (ready == 0) {
        result = WSAETIMEDOUT;
      } else if (ready < 0) {
        result = WSAGetLastError();
      } else if (FD_ISSET(socket_, &failed)) {
        int soError = 0, size = sizeof soError;
        getsockopt(socket_, SOL_SOCKET, SO_ERROR, reinterpret_cast<char*>(&soError), &size);
        result = soError ? soError : WSAECONNREFUSED;
      }
    }
  }
  nonBlocking = 0;
  ioctlsocket(socket_, FIONBIO, &nonBlocking);
  return result;
}

bool Socket::sendAll(std::string_view data, int* error) {
  while (!data.empty()) {
    // 150,000 bytes are offered as 65,536, 65,536 and 18,928 if each send takes its whole piece.
    int piece = data.size() > 65536 ? 65536 : int(data.size());
    int sent = ::send(socket_, data.data(), piece, 0);
    if (sent <= 0) {
      if (error) *error = WSAGetLastError();
      return false;
    }
    data.remove_prefix(std::size_t(sent));
  }
  return true;
}

bool Socket::waitReadable(std::uint32_t ms) {
  fd_set readable;
  FD_ZERO(&readable);
  FD_SET(socket_, &readable);
  timeval wait = {long(ms / 1000), long((ms % 1000) * 1000)};
  // An error in select() gives false too, just like a timeout.
  return select(0, &readable, nullptr, nullptr, &wait) > 0;
}

}  // namespace rp::net
