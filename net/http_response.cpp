#include "net/http_response.h"

#include "net/http_result.h"

namespace rp::http {
namespace {

std::string lower(std::string_view text) {
  std::string out(text);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

std::string_view trim(std::string_view text) {
  while (!text.empty() && (text.front() == ' ' || text.front() == '\t')) text.remove_prefix(1);
  while (!text.empty() && (text.back() == ' ' || text.back() == '\t' || text.back() == '\r')) text.remove_suffix(1);
  return text;
}

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

}  // namespace

ContentType parseContentType(std::string_view value) {
  ContentType t;
  std::size_t semicolon = value.find(';');
  std::string_view media = trim(value.substr(0, semicolon));
  std::size_t slash = media.find('/');
  t.type = lower(trim(media.substr(0, slash)));
  if (slash != std::string_view::npos) t.subtype = lower(trim(media.substr(slash + 1)));
  // Each round shortens value to the text after the semicolon just handled, because the next
  // position is relative to it. In "text/html; a=b; charset=UTF-8" the second round yields
  // "utf-8". A repeated charset keeps the last value.
  while (semicolon != std::string_view::npos) {
    std::string_view rest = value.substr(semicolon + 1);
    semicolon = rest.find(';');
    std::string_view parameter = trim(rest.substr(0, semicolon));
    value = rest;
    std::size_t equals = parameter.find('=');
    if (equals == std::string_view::npos || lower(trim(parameter.substr(0, equals))) != "charset") continue;
    std::string_view charset = trim(parameter.substr(equals + 1));
    // The length check keeps a lone quote from counting as both the opening and the closing one.
    if (charset.size() >= 2 && charset.front() == '"' && charset.back() == '"')
      charset = charset.substr(1, charset.size() - 2);
    else if (!charset.empty() && charset.front() == '"')
      charset.remove_prefix(1);
    t.charset = lower(charset);
  }
  return t;
}

ResponseParser::ResponseParser(bool headRequest, ResponseLimits limits) : head_(headRequest), limits_(limits) {}

// Returns false in every case, so a caller can record the code and stop in one statement.
bool ResponseParser::fail(int code) {
  state_ = State::Failed;
  error_ = code;
  return false;
}

std::optional<std::string> headerValue(const std::map<std::string, std::string>& headers, std::string_view name) {
  auto it = headers.find(lower(name));
  if (it == headers.end()) return std::nullopt;
  return it->second;
}

std::optional<std::uint64_t> numericValue(const std::optional<std::string>& value) {
  if (!value || value->empty() || (*value)[0] < '0' || (*value)[0] > '9') return std::nullopt;
  std::uint64_t n = 0;
  for (char c : *value) {
    // Reading stops at the first other character, so "12 bytes" gives 12.
    if (c < '0' || c > '9') break;
    if (n > (UINT64_MAX - 9) / 10) return std::nullopt;  // beyond any body this client takes
    n = n * 10 + std::uint64_t(c - '0');
  }
  return n;
}

std::optional<std::string> ResponseParser::header(std::string_view name) const { return headerValue(headers_, name); }

std::optional<std::uint64_t> ResponseParser::numericHeader(std::string_view name) const {
  return numericValue(header(name));
}

// Collects bytes up to the line feed; `complete` tells whether the line ended. A line longer than
// the limit is malformed.
bool ResponseParser::takeLine(std::string_view& data, std::string& line, bool& complete) {
  std::size_t feed = data.find('\n');
  std::size_t take = feed == std::string_view::npos ? data.size() : feed;
  // The limit covers the stored part and the new piece together and is checked before appending,
  // so a line split over many pieces cannot grow past it.
  if (line_.size() + take > limits_.maxLineLength) return fail(kReceiveFailed);
  line_.append(data.substr(0, take));
  complete = feed != std::string_view::npos;
  data.remove_prefix(complete ? take + 1 : take);
  if (complete) {
    // The carriage return is removed only from a complete line, since the line feed may arrive in
    // a later piece. A bare line feed ends a line too.
    if (!line_.empty() && line_.back() == '\r') line_.pop_back();
    line.swap(line_);
    line_.clear();
  }
  return true;
}

bool ResponseParser::statusLine(const std::string& line) {
  std::size_t space = line.find(' ');
  if (space == std::string::npos) return fail(kStatusLineWithoutSpace);
  std::size_t i = space + 1;
  while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) ++i;  // "HTTP/1.1  200" has its number too
  int status = 0, digits = 0;
  while (i < line.size() && line[i] >= '0' && line[i] <= '9' && digits < 4) {
    status = status * 10 + (line[i++] - '0');
    ++digits;
  }
  if (digits == 0 || digits > 3) return fail(kStatusLineWithoutSpace);
  status_ = status;
  headers_.clear();
  headerBytes_ = 0;
  state_ = State::Headers;
  return true;
}

bool ResponseParser::headerLine(const std::string& line) {
  // The two extra bytes stand for the line end that takeLine removed.
  headerBytes_ += line.size() + 2;
  if (headerBytes_ > limits_.maxHeaderBytes) return fail(kReceiveFailed);
  std::size_t colon = line.find(':');
  if (colon == std::string::npos || colon == 0) return fail(kReceiveFailed);
  if (inTrailers_) return true;  // trailer fields are read and dropped
  if (headers_.size() >= limits_.maxHeaderCount) return fail(kReceiveFailed);
  headers_[lower(trim(std::string_view(line).substr(0, colon)))] = std::string(trim(std::string_view(line).substr(colon + 1)));
  return true;
}

// Runs at the empty line after the headers and decides how the body ends. The order matters: HEAD,
// 204 and 304 have no body whatever the headers announce, and chunked coding wins over
// "content-length", which is then not read.
bool ResponseParser::startBody() {
  // An interim answer (100 Continue and the like) is followed by the real response.
  if (status_ >= 100 && status_ < 200 && status_ != 101) {
    state_ = State::StatusLine;
    return true;
  }
  if (auto type = header("content-type")) contentType_ = parseContentType(*type);
  if (head_ || status_ == 204 || status_ == 304) {
    state_ = State::Done;
    return true;
  }
  std::optional<std::string> encoding = header("transfer-encoding");
  if (encoding && lower(*encoding).find("chunked") != std::string::npos) {
    state_ = State::ChunkSize;
    return true;
  }
  if (std::optional<std::uint64_t> length = numericHeader("content-length")) {
    expected_ = *length;
    remaining_ = *length;
    // A length of zero has to finish here, because feed leaves FixedBody only after taking body
    // bytes.
    state_ = *length == 0 ? State::Done : State::FixedBody;
    return true;
  }
  state_ = State::UntilClose;
  return true;
}

bool ResponseParser::chunkSizeLine(const std::string& line) {
  std::string_view text = trim(line);
  if (text.empty()) return true;  // the line end that closes the previous chunk's data
  std::uint64_t size = 0;
  std::size_t i = 0;
  for (; i < text.size(); ++i) {
    int d = hexDigit(text[i]);
    if (d < 0) break;
    // The test looks at the top four bits before the multiplication would push them out. Leading
    // zeros pass, as size is still zero.
    if (size >> 60) return fail(kReceiveFailed);  // more than 16 hexadecimal digits of size
    size = size * 16 + std::uint64_t(d);
  }
  if (i == 0) return fail(kReceiveFailed);
  // Digits may be followed by an extension or a blank: "1A;x=y" gives 26, while "1Ag" fails.
  if (i < text.size() && text[i] != ';' && text[i] != ' ' && text[i] != '\t') return fail(kReceiveFailed);
  if (size == 0) {
    inTrailers_ = true;
    state_ = State::Done;
    return true;
  }
  remaining_ = size;
  state_ = State::ChunkData;
  return true;
}

bool ResponseParser::feed(std::string_view data, const Sink& sink) {
  while (!data.empty()) {
    switch (state_) {
      case State::Done:
        return true;
      case State::Failed:
        return false;
      case State::StatusLine:
      case State::Headers:
      case State::ChunkSize:
      case State::ChunkEnd: {
        std::string line;
        bool complete = false;
        if (!takeLine(data, line, complete)) return false;
        // takeLine has used up the data at this point, so the loop ends and the next call
        // continues the line.
        if (!complete) break;
        if (state_ == State::StatusLine) {
          if (line.empty() && status_ == 0) break;  // stray line ends before the status line
          if (!statusLine(line)) return false;
        } else if (state_ == State::Headers) {
          if (line.empty()) {
            if (!startBody()) return false;
          } else if (!headerLine(line)) {
            return false;
          }
        } else if (state_ == State::ChunkEnd) {
          if (!line.empty()) return fail(kReceiveFailed);
          state_ = State::ChunkSize;
        } else if (!chunkSizeLine(line)) {
          return false;
        }
        break;
      }
      case State::ChunkData:
      case State::FixedBody: {
        // The cast is reached only when remaining_ is no larger than data.size(), so it loses
        // nothing.
        std::size_t take = data.size() < remaining_ ? data.size() : std::size_t(remaining_);
        if (sink && !sink(data.substr(0, take))) return fail(kReceiveFailed);
        received_ += take;
        remaining_ -= take;
        data.remove_prefix(take);
        // A fixed body ends the response, while a chunk must still be followed by an empty line.
        // With a chunk of 5 and the data "hello\r\n", this round takes five bytes and the next one
        // takes the line end.
        if (remaining_ == 0) state_ = state_ == State::FixedBody ? State::Done : State::ChunkEnd;
        break;
      }
      case State::UntilClose:
        if (sink && !sink(data)) return fail(kReceiveFailed);
        received_ += data.size();
        data = {};
        break;
    }
  }
  return state_ != State::Failed;
}

bool ResponseParser::finishOnClose() {
  // The close is the regular end only for a body without chunks or a length. After an earlier
  // failure the first error code is kept.
  if (state_ == State::UntilClose) state_ = State::Done;
  if (state_ == State::Done) return true;
  if (state_ != State::Failed) fail(kReceiveFailed);
  return false;
}

}  // namespace rp::http
