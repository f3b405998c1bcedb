// One request of the HTTP client over a Winsock connection (with TLS for "https:" addresses).
#include "net/connection_win32.h"

#include <windows.h>

#include "net/http_address.h"
#include "net/http_client.h"
#include "net/http_request.h"
#include "net/http_result.h"

namespace rp::http {
namespace {

constexpr std::size_t kReceivePiece = 16384;
// Length of one wait for data; between waits the receive loop checks for inactivity and for a
// cancel.
constexpr std::uint32_t kIdleStepMs = 20;
constexpr std::uint64_t kProgressIntervalMs = 200;

class ProgressReporter {
 public:
  explicit ProgressReporter(const Progress& progress) : progress_(progress) {}
  // Reports a stage at once; true when the caller cancelled.
  bool stage(int position, const char* text) {
    text_ = text;
    position_ = position;
    last_ = net::tickMs();
    return progress_ && progress_(position, kProgressRange, text_);
  }
  // Reports again at most every 200 ms: the body position once the body is downloading, before
  // that the current stage's own position (so the position never goes back).
  bool body(std::uint64_t received, std::optional<std::uint64_t> expected) {
    if (!progress_) return false;
    const std::uint64_t now = net::tickMs();
    if (now - last_ < kProgressIntervalMs) return false;
    last_ = now;
    int position = position_;
    if (position_ == kDownloading && expected && *expected > 0)
      position += int(8750.0 * double(received < *expected ? received : *expected) / double(*expected));
    return progress_(position, kProgressRange, text_);
  }

  static constexpr int kDownloading = 1250;

 private:
  const Progress& progress_;
  std::string text_;
  int position_ = 0;
  std::uint64_t last_ = 0;
};

}  // namespace

int Client::requestOnce(const std::string& url, unsigned flags, const Sink& output, std::string_view extra,
                        const Progress& progress,
                        const std::function<bool(int status, const std::string& location)>& discardBody) {
  headers_.clear();
  contentType_ = {};
  socketError_ = 0;
  std::optional<Address> address = url.empty() ? std::nullopt : parseAddress(url);
  if (!address) return kEmptyAddress;
  ProgressReporter report(progress);

  if (report.stage(0, "Resolving...")) return kCancelled;
  dns::Resolution resolved = dns::systemResolver().resolve(address->host, 0, settings_.resolver);
  if (resolved.result != dns::kSuccess) return kHostNotResolved;

  if (report.stage(200, "Connecting...")) return kCancelled;
  net::Connection connection;
  if (!connection.create()) {
    socketError_ = WSAGetLastError();
    return kNoSocket;
  }
  if (int error = connection.connect(resolved.address, address->port, settings_.socketTimeoutMs)) {
    socketError_ = error;
    return kNotConnected;
  }
  connection.setTimeouts(settings_.socketTimeoutMs);
  if (address->secure) {
    // The handshake waits like the answer does: in steps with progress and cancel, and a server
    // that sends nothing for the inactivity limit is 1007 as over plain HTTP. A failed handshake
    // or certificate check is a failed connection; its error stays available.
    const int error = connection.startTls(address->host, settings_.inactivityLimitMs,
                                          [&] { return report.body(0, std::nullopt); });
    if (error) {
      socketError_ = error;
      if (error == WSAECANCELLED) return kCancelled;
      return error == WSAETIMEDOUT ? kInactivity : kNotConnected;
    }
  }

  if (report.stage(500, "Querying...")) return kCancelled;
  std::string host = address->host;
  if (address->port != (address->secure ? 443 : 80)) host += ":" + std::to_string(address->port);
  if (!connection.sendAll(requestText(flags, address->path, host, extra), &socketError_)) return kSendFailed;

  if (report.stage(750, "Receiving status...")) return kCancelled;
  ResponseParser parser((flags & kHead) != 0, settings_.limits);
  bool reportedHeaders = false, reportedBody = false;
  const Sink sink = [&](std::string_view body) {
    if (discardBody(parser.status(), parser.header("location").value_or(std::string()))) return true;
    return output ? output(body) : true;
  };
  auto finish = [&](int result) {
    headers_ = parser.headers();
    contentType_ = parser.contentType();
    return result;
  };
  std::uint64_t lastData = net::tickMs();
  char buffer[kReceivePiece];
  while (!parser.done()) {
    if (!connection.waitReadable(kIdleStepMs)) {
      if (net::tickMs() - lastData >= settings_.inactivityLimitMs) return finish(kInactivity);
      if (report.body(parser.bodyReceived(), parser.expectedLength())) return finish(kCancelled);
      continue;
    }
    int error = 0;
    const int got = connection.receive(buffer, int(sizeof buffer), &error);
    if (got == net::Connection::kNoDataYet) {
      lastData = net::tickMs();
      if (report.body(parser.bodyReceived(), parser.expectedLength())) return finish(kCancelled);
      continue;
    }
    if (got == 0) return finish(parser.finishOnClose() ? parser.status() : kReceiveFailed);
    if (got < 0) {
      socketError_ = error;
      if (socketError_ == WSAETIMEDOUT) return finish(kInactivity);
      if (socketError_ == WSAECONNRESET || socketError_ == WSAECONNABORTED) {
        if ((flags & kNoTemporaryRedirects) && parser.headersComplete()) {
          parser.finishOnClose();
          return finish(parser.status());
        }
        return finish(kConnectionReset);
      }
      return finish(kReceiveFailed);
    }
    lastData = net::tickMs();
    if (!parser.feed(std::string_view(buffer, std::size_t(got)), sink)) return finish(parser.error());
    if (!reportedHeaders && parser.state() != ResponseParser::State::StatusLine) {
      reportedHeaders = true;
      if (report.stage(1000, "Receiving headers...")) return finish(kCancelled);
    }
    if (!reportedBody && parser.headersComplete()) {
      reportedBody = true;
      if (report.stage(ProgressReporter::kDownloading, "Downloading...")) return finish(kCancelled);
    }
    if (report.body(parser.bodyReceived(), parser.expectedLength())) return finish(kCancelled);
  }
  return finish(parser.status());
}

}  // namespace rp::http
