#pragma once
// A small HTTP server on 127.0.0.1 for the tests of the HTTP client, the notification worker and
// the crash-report submission: every request is recorded byte for byte and answered with the
// bytes a handler chooses (or a reset, or silence).
#include <winsock2.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rp::test {

struct ReceivedRequest {
  std::string method, path;
  std::string raw;  // request line, headers and body as received
  std::string body;
};

struct Reply {
  std::string bytes;        // sent as they are
  bool keepOpen = false;    // leave the connection open after the bytes (until the client closes)
  bool reset = false;       // end with a connection reset instead of a close
};

class LoopbackHttpServer {
 public:
  using Handler = std::function<Reply(const ReceivedRequest&)>;
  explicit LoopbackHttpServer(Handler handler);
  ~LoopbackHttpServer();
  LoopbackHttpServer(const LoopbackHttpServer&) = delete;
  LoopbackHttpServer& operator=(const LoopbackHttpServer&) = delete;

  bool listening() const { return port_ != 0; }
  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:<port>" + path.
  std::string url(const std::string& path) const;
  std::vector<ReceivedRequest> requests() const;
  // Waits until at least `count` requests arrived; false after `ms`.
  bool waitForRequests(std::size_t count, unsigned ms) const;

 private:
  void acceptLoop();
  void serve(SOCKET connection);

  Handler handler_;
  SOCKET listener_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  std::atomic<bool> stopping_{false};
  std::thread acceptor_;
  mutable std::mutex lock_;
  mutable std::condition_variable arrived_;
  std::vector<ReceivedRequest> requests_;
  std::vector<SOCKET> connections_;
  std::vector<std::thread> workers_;
};

// A reply with a status line, headers and a body with its Content-Length.
Reply httpReply(int status, const std::string& reason, const std::string& body, const std::string& headers = {});

}  // namespace rp::test
