#pragma once
// Addresses of the HTTP client: splitting an address into host, port and path, following a
// "location" header, and the encoding of redirected addresses.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace rp::http {

struct Address {
  bool secure = false;   // "https:"
  std::string host;
  std::uint16_t port = 80;
  std::string path = "/";
};

// "http:" selects port 80, "https:" port 443 (the scheme may be missing: port 80). Leading slashes
// are removed; the host runs up to the first "/" (or "?"); ":number" after the host sets the port
// (a colon without a number keeps the scheme's port). A fragment ("#...") is dropped. None when the
// host is empty or the port is not a number from 1 to 65535.
std::optional<Address> parseAddress(std::string_view url);

// The address a "location" header leads to from `current`: an absolute address as it is, one
// beginning with "//" on that host under the current scheme, one beginning with "/" on the current
// host, any other relative to the current path's folder. Spaces
// become "%20" when the result already holds a "%"; otherwise the whole address is URL-encoded
// (reserved characters of an address are kept).
std::string redirectTarget(std::string_view currentUrl, std::string_view location);

// URL encoding of a whole address: bytes below 33, from 127 up and " < > \ ^ ` { | } as %XX.
std::string encodeAddress(std::string_view url);

}  // namespace rp::http
