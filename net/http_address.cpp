#include "net/http_address.h"

#include "net/percent_encoding.h"

namespace rp::http {
namespace {

// Only text is folded to lower case, so prefix has to be passed in lower case.
bool startsWithNoCase(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char c = text[i];
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    if (c != prefix[i]) return false;
  }
  return true;
}

// The length of the "http:" or "https:" that starts an address (any letter case), else 0.
std::size_t schemeLength(std::string_view url) {
  if (startsWithNoCase(url, "https:")) return 6;
  if (startsWithNoCase(url, "http:")) return 5;
  return 0;
}

// The scheme and "//host[:port]" part of an address, without the path. An address may come
// without its scheme, so only "http:" and "https:" count as one (a colon in the path does not).
std::string_view origin(std::string_view url) {
  std::size_t start = schemeLength(url);
  while (start < url.size() && url[start] == '/') ++start;
  std::size_t end = url.find_first_of("/?", start);
  return url.substr(0, end == std::string_view::npos ? url.size() : end);
}

}  // namespace

std::optional<Address> parseAddress(std::string_view url) {
  Address a;
  const std::size_t scheme = schemeLength(url);
  if (scheme == 6) {
    a.secure = true;
    a.port = 443;
  }
  url.remove_prefix(scheme);
  // A fragment ("#name", as a redirection may carry) stays with the client: it is never sent.
  url = url.substr(0, url.find('#'));
  while (!url.empty() && url.front() == '/') url.remove_prefix(1);
  std::size_t end = url.find_first_of("/?");
  std::string_view host = url.substr(0, end);
  std::string_view rest = end == std::string_view::npos ? std::string_view() : url.substr(end);
  if (std::size_t colon = host.rfind(':'); colon != std::string_view::npos) {
    std::string_view digits = host.substr(colon + 1);
    host = host.substr(0, colon);
    if (digits.size() > 5) return std::nullopt;
    unsigned port = 0;
    for (char c : digits) {
      if (c < '0' || c > '9') return std::nullopt;
      port = port * 10 + unsigned(c - '0');
    }
    // "host:" without a number keeps the scheme's port.
    if (!digits.empty() && (port == 0 || port > 65535)) return std::nullopt;
    if (!digits.empty()) a.port = std::uint16_t(port);
  }
  if (host.empty()) return std::nullopt;
  a.host = std::string(host);
  if (rest.empty()) a.path = "/";
  else if (rest.front() == '?') a.path = "/" + std::string(rest);
  else a.path = std::string(rest);
  return a;
}

std::string encodeAddress(std::string_view url) {
  return percentEncodeWhere(url, [](unsigned char c) {
    return c <= 32 || c >= 127 || std::string_view("\"<>\\^`{|}").find(char(c)) != std::string_view::npos;
  });
}

std::string redirectTarget(std::string_view currentUrl, std::string_view location) {
  std::string target;
  if (schemeLength(location) != 0) {
    target = std::string(location);
  } else if (location.size() >= 2 && location[0] == '/' && location[1] == '/') {
    // "//host/path" names another host under the current scheme.
    const std::size_t scheme = schemeLength(currentUrl);
    target = std::string(scheme ? currentUrl.substr(0, scheme) : std::string_view("http:")) + std::string(location);
  } else if (!location.empty() && location.front() == '/') {
    target = std::string(origin(currentUrl)) + std::string(location);
  } else {
    std::string_view base = origin(currentUrl);
    std::string_view path = currentUrl.substr(base.size());
    if (std::size_t query = path.find('?'); query != std::string_view::npos) path = path.substr(0, query);
    std::size_t slash = path.rfind('/');
    std::string folder = slash == std::string_view::npos ? "/" : std::string(path.substr(0, slash + 1));
    target = std::string(base) + folder + std::string(location);
  }
  if (target.find('%') != std::string::npos) {
    std::string out;
    for (char c : target) {
      if (c == ' ') out += "%20";
      else out += c;
    }
    return out;
  }
  return encodeAddress(target);
}

}  // namespace rp::http
