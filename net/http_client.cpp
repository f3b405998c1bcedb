#include "net/http_client.h"

#include "net/http_address.h"
#include "net/http_result.h"

namespace rp::http {
namespace {

bool startsWithNoCase(std::string_view line, std::string_view prefix) {
  if (line.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    char a = line[i], b = prefix[i];
    if (a >= 'A' && a <= 'Z') a = char(a - 'A' + 'a');
    if (b >= 'A' && b <= 'Z') b = char(b - 'A' + 'a');
    if (a != b) return false;
  }
  return true;
}

}  // namespace

std::string withoutBody(std::string_view extra) {
  std::size_t end = extra.find("\r\n\r\n");
  // Two bytes past the match keep the line end of the last header, so that line is copied whole.
  std::string_view headers = extra.substr(0, end == std::string_view::npos ? extra.size() : end + 2);
  std::string out;
  while (!headers.empty()) {
    std::size_t lineEnd = headers.find("\r\n");
    std::string_view line = headers.substr(0, lineEnd == std::string_view::npos ? headers.size() : lineEnd + 2);
    headers.remove_prefix(line.size());
    if (startsWithNoCase(line, "content-length:") || startsWithNoCase(line, "content-type:")) continue;
    out.append(line);
  }
  // This is the empty line that closes the headers. With no lines left the result stays empty, and
  // requestText writes the closing line itself.
  if (!out.empty()) out += "\r\n";
  return out;
}

std::optional<std::string> Client::header(std::string_view name) const { return headerValue(headers_, name); }

std::optional<std::uint64_t> Client::numericHeader(std::string_view name) const { return numericValue(header(name)); }

bool Client::followed(int status, unsigned flags) const {
  if (status == 301 || status == 308) return !(flags & kNoPermanentRedirects);
  if (status == 302 || status == 303 || status == 307) return !(flags & kNoTemporaryRedirects);
  return false;
}

int Client::request(std::string_view url, unsigned flags, const Output& output, std::string_view extra,
                    const Progress& progress) {
  const int result = request(url, flags, output.write, extra, progress);
  if ((flags & kRewindOutput) && result >= 200 && result <= 299 && output.rewind) output.rewind();
  return result;
}

int Client::request(std::string_view url, unsigned flags, const Sink& output, std::string_view extra,
                    const Progress& progress) {
  std::string current(url);
  std::string currentExtra(extra);
  bool retriedServerError = false;
  int result = kEmptyAddress;
  for (int made = 0; made < settings_.maxRequests; ++made) {
    const bool last = made + 1 == settings_.maxRequests;
    // The body of an answer that is followed or retried is not the caller's (a redirection
    // without a location is not followed: it is the answer).
    auto discard = [&](int status, const std::string& location) {
      return !last && ((followed(status, flags) && !location.empty()) || (status == 500 && !retriedServerError));
    };
    result = requestOnce(current, flags, output, currentExtra, progress, discard);
    if (result == 500 && !retriedServerError && !last) {
      retriedServerError = true;
      continue;
    }
    if (last || !followed(result, flags)) return result;
    std::optional<std::string> location = header("location");
    if (!location || location->empty()) return result;
    current = redirectTarget(current, *location);
    if (result == 303 && (flags & kPost)) {
      flags &= ~kPost;
      currentExtra = withoutBody(currentExtra);
    }
  }
  return result;
}

}  // namespace rp::http
