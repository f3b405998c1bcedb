#include "net/http_request.h"

#include "net/http_result.h"

namespace rp::http {

std::string requestText(unsigned flags, std::string_view path, std::string_view host, std::string_view extra) {
  std::string text;
  if (flags & kOwnRequestLine) {
    std::size_t end = extra.find("\r\n");
    std::size_t take = end == std::string_view::npos ? extra.size() : end + 2;
    text.append(extra.substr(0, take));
    extra.remove_prefix(take);
  } else {
    text += (flags & kPost) ? "POST " : (flags & kHead) ? "HEAD " : "GET ";
    text.append(path.empty() ? std::string_view("/") : path);
    text += " HTTP/1.1\r\n";
  }
  text += "Host: ";
  text.append(host);
  text += "\r\n";
  // Only the header lines count: a body that happens to hold the text keeps the client's line.
  const std::string_view headerLines = extra.substr(0, extra.find("\r\n\r\n"));
  if (headerLines.find("User-Agent:") == std::string_view::npos) {
    text += kUserAgentLine;
    text += "Accept-Encoding: identity\r\n";
  }
  if (extra.empty()) text += "\r\n";
  else text.append(extra);
  return text;
}

void FormData::add(std::string_view name, std::string_view value) {
  fields_ += "--AaB03x\r\nContent-Disposition: form-data; name=\"";
  fields_.append(name);
  fields_ += "\"\r\n\r\n";
  fields_.append(value);
  fields_ += "\r\n";
}

// The closing boundary goes onto a copy, so more fields can still be added afterwards.
std::string FormData::body() const { return fields_ + "--AaB03x--\r\n"; }

std::string FormData::headerBlockWithBody() const {
  std::string content = body();
  return "Content-Type: multipart/form-data; boundary=AaB03x\r\nContent-Length: " + std::to_string(content.size()) +
         "\r\n\r\n" + content;
}

}  // namespace rp::http
