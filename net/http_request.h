#pragma once
// The request text the HTTP client sends.
#include <string>
#include <string_view>

namespace rp::http {

inline constexpr const char* kUserAgentLine = "User-Agent: Linden-K 16.1\r\n";

// Request line ("POST", "HEAD" or "GET", the path, " HTTP/1.1"; or the caller's own line at the
// start of the extra block with kOwnRequestLine), "Host:", the user agent and "Accept-Encoding:
// identity" unless the extra block's header lines name their own "User-Agent:" (its body does not
// count), then the extra block, which ends
// the headers with an empty line and carries the body. Without an extra block the headers are
// ended here.
std::string requestText(unsigned flags, std::string_view path, std::string_view host, std::string_view extra);

// One multipart/form-data body (boundary "AaB03x") and the header block that announces it.
class FormData {
 public:
  void add(std::string_view name, std::string_view value);
  // The body: every field, then "--AaB03x--\r\n".
  std::string body() const;
  // "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: N\r\n\r\n" + body.
  std::string headerBlockWithBody() const;

 private:
  std::string fields_;
};

}  // namespace rp::http
