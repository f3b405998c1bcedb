#include "tests/support/loopback_http_server_win32.h"

#include <ws2tcpip.h>
#include <windows.h>

#include <chrono>

namespace rp::test {
namespace {

bool startWinsock() {
  static const bool started = [] {
    WSADATA data;
    return WSAStartup(MAKEWORD(2, 2), &data) == 0;
  }();
  return started;
}

std::size_t contentLength(const std::string& head) {
  std::string lower = head;
  for (char& c : lower) c = char(tolower(static_cast<unsigned char>(c)));
  // Lowercasing keeps positions, so an offset found here is valid in head too; 17 is the length of
  // the searched text. Without this header the body counts as empty.
  std::size_t at = lower.find("\r\ncontent-length:");
  if (at == std::string::npos) return 0;
  return std::size_t(std::strtoul(head.c_str() + at + 17, nullptr, 10));
}

}  // namespace

Reply httpReply(int status, const std::string& reason, const std::string& body, const std::string& headers) {
  Reply r;
  // Each line in headers must bring its own "\r\n", because Content-Length follows directly.
  r.bytes = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\n" + headers +
            "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
  return r;
}

LoopbackHttpServer::LoopbackHttpServer(Handler handler) : handler_(std::move(handler)) {
  if (!startWinsock()) return;
  listener_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
  sockaddr_in address = {};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // Port 0 lets the system pick a free port, which getsockname reads back below. After a failed
  // bind or listen port_ stays 0, so listening() is false.
  address.sin_port = 0;
  if (bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 || listen(listener_, 16) != 0) return;
  int size = sizeof address;
  getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &size);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { acceptLoop(); });
}

LoopbackHttpServer::~LoopbackHttpServer() {
  stopping_ = true;
  // The acceptor ends first, so no connection or worker is added afterwards. Shutting the sockets
  // down then wakes workers blocked in recv, and they are joined outside lock_ because serve takes
  // it to record a request.
  if (acceptor_.joinable()) acceptor_.join();
  if (listener_ != INVALID_SOCKET) closesocket(listener_);
  {
    std::lock_guard<std::mutex> guard(lock_);
    for (SOCKET s : connections_) shutdown(s, SD_BOTH);
  }
  for (std::thread& t : workers_) t.join();
}

std::string LoopbackHttpServer::url(const std::string& path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + path;
}

std::vector<ReceivedRequest> LoopbackHttpServer::requests() const {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

bool LoopbackHttpServer::waitForRequests(std::size_t count, unsigned ms) const {
  std::unique_lock<std::mutex> guard(lock_);
  // The count is tested before waiting, so requests that came earlier are included. A request is
  // recorded before its reply is sent, so the client may not have the answer yet.
  return arrived_.wait_for(guard, std::chrono::milliseconds(ms), [&] { return requests_.size() >= count; });
}

void LoopbackHttpServer::acceptLoop() {
  while (!stopping_) {
    // Polled, so the loop sees the stop flag: under Wine closing the listener does not wake accept.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(listener_, &set);
    timeval wait = {0, 50000};
    if (select(0, &set, nullptr, nullptr, &wait) <= 0) continue;
    // The listener does not block: a connection that its client gave up before it was taken
    // (a cancelled request) must not leave accept waiting for the next one.
    u_long nonBlocking = 1;
    ioctlsocket(listener_, FIONBIO, &nonBlocking);
    SOCKET connection = accept(listener_, nullptr, nullptr);
    if (connection == INVALID_SOCKET) {
      if (WSAGetLastError() == WSAEWOULDBLOCK) continue;
      return;
    }
    u_long blocking = 0;
    ioctlsocket(connection, FIONBIO, &blocking);
    std::lock_guard<std::mutex> guard(lock_);
    connections_.push_back(connection);
    workers_.emplace_back([this, connection] { serve(connection); });
  }
}

void LoopbackHttpServer::serve(SOCKET connection) {
  std::string data;
  char buffer[16384];
  for (;;) {
    std::size_t end = data.find("\r\n\r\n");
    if (end != std::string::npos && data.size() >= end + 4 + contentLength(data.substr(0, end + 2))) break;
    // Polled, so a client that connected and never sent its request does not hold up the stop.
    fd_set set;
    FD_ZERO(&set);
    FD_SET(connection, &set);
    timeval wait = {0, 50000};
    if (select(0, &set, nullptr, nullptr, &wait) <= 0 && !stopping_) continue;
    int got = stopping_ ? 0 : recv(connection, buffer, 4096, 0);
    if (got <= 0) {
      closesocket(connection);
      return;
    }
    data.append(buffer, std::size_t(got));
  }
  const std::size_t headEnd = data.find("\r\n\r\n");
  ReceivedRequest request;
  request.raw = data;
  request.body = data.substr(headEnd + 4, contentLength(data.substr(0, headEnd + 2)));
  std::size_t space = data.find(' ');
  request.method = data.substr(0, space);
  std::size_t pathEnd = data.find(' ', space + 1);
  request.path = data.substr(space + 1, pathEnd - space - 1);
  Reply reply = handler_(request);
  {
    std::lock_guard<std::mutex> guard(lock_);
    requests_.push_back(request);
  }
  arrived_.notify_all();
  if (!reply.bytes.empty()) send(connection, reply.bytes.data(), int(reply.bytes.size()), 0);
  if (reply.reset) {
    // Closing with request bytes still unread makes the system reset the connection; the pause
    // lets the client read what was sent first.
    Sleep(300);
    linger hard = {1, 0};
    setsockopt(connection, SOL_SOCKET, SO_LINGER, reinterpret_cast<const char*>(&hard), sizeof hard);
  } else if (reply.keepOpen) {
    while (!stopping_) {
      fd_set set;
      FD_ZERO(&set);
      FD_SET(connection, &set);
      timeval wait = {0, 50000};
      if (select(0, &set, nullptr, nullptr, &wait) > 0 && recv(connection, buffer, sizeof buffer, 0) <= 0) break;
    }
  } else {
    shutdown(connection, SD_SEND);
    // Let the client read to the end before the socket goes away; a client that keeps the
    // connection for later requests (WinINet does) is not waited for long.
    DWORD drainMs = 1000;
    setsockopt(connection, SOL_SOCKET, SO_RCVTIMEO, reinterpret_cast<const char*>(&drainMs), sizeof drainMs);
    while (recv(connection, buffer, sizeof buffer, 0) > 0) {
    }
  }
  closesocket(connection);
}

}  // namespace rp::test
