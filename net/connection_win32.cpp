#include "net/connection_win32.h"

namespace rp::net {

Connection::~Connection() {
  if (tls_ && socket_.valid()) tls_->shutdown(socket_);
}

int Connection::startTls(const std::string& host, std::uint32_t idleLimitMs, const std::function<bool()>& waiting) {
  tls_ = std::make_unique<TlsSession>();
  if (int error = tls_->handshake(socket_, host, idleLimitMs, waiting)) {
    // Nothing more goes over a connection that failed its handshake or its certificate check.
    tls_.reset();
    socket_.close();
    return error;
  }
  return 0;
}

bool Connection::sendAll(std::string_view data, int* error) {
  return tls_ ? tls_->sendAll(socket_, data, error) : socket_.sendAll(data, error);
}

bool Connection::waitReadable(std::uint32_t ms) {
  if (tls_ && tls_->hasBufferedData()) return true;
  return socket_.waitReadable(ms);
}

int Connection::receive(char* buffer, int size, int* error) {
  if (tls_) return tls_->receive(socket_, buffer, size, error);
  const int got = recv(socket_.handle(), buffer, size, 0);
  if (got < 0) *error = WSAGetLastError();
  return got < 0 ? -1 : got;
}

}  // namespace rp::net
