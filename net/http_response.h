#pragma once
// Incremental reader of an HTTP/1.1 response: status line, header lines, and the body in its three
// forms (chunked, fixed length, until the connection closes). Bytes are fed as they arrive; body
// bytes go straight to the caller's sink, so a body of any size needs no memory here. The header
// part is bounded (see ResponseLimits); a response beyond the limits is malformed.
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace rp::http {

struct ResponseLimits {
  std::size_t maxLineLength = 8192;       // status line, one header line, one chunk-size line
  std::size_t maxHeaderBytes = 65536;     // all header lines of one response together
  std::size_t maxHeaderCount = 256;
};

struct ContentType {
  std::string type, subtype, charset;  // lower case
};

class ResponseParser {
 public:
  using Sink = std::function<bool(std::string_view body)>;  // false: stop (the sink failed)
  enum class State { StatusLine, Headers, ChunkSize, ChunkData, ChunkEnd, FixedBody, UntilClose, Done, Failed };

  explicit ResponseParser(bool headRequest = false, ResponseLimits limits = {});

  // Feeds received bytes. Returns false once the response is malformed (error() tells the code).
  // Bytes after the end of the response are ignored.
  bool feed(std::string_view data, const Sink& sink);
  // The connection closed: completes a body that runs until the close; true when the response is
  // complete. Otherwise error() is set (receiving ended early).
  bool finishOnClose();

  State state() const { return state_; }
  bool done() const { return state_ == State::Done; }
  bool headersComplete() const { return state_ != State::StatusLine && state_ != State::Headers; }
  int error() const { return error_; }
  int status() const { return status_; }
  // Header values by lower-case name, trimmed (a repeated header keeps its last value).
  const std::map<std::string, std::string>& headers() const { return headers_; }
  std::optional<std::string> header(std::string_view name) const;
  // The value as a number, none when it does not start with a digit.
  std::optional<std::uint64_t> numericHeader(std::string_view name) const;
  const ContentType& contentType() const { return contentType_; }
  // The body length announced by "content-length" (none for chunked and close-delimited bodies).
  std::optional<std::uint64_t> expectedLength() const { return expected_; }
  std::uint64_t bodyReceived() const { return received_; }

 private:
  bool fail(int code);
  bool takeLine(std::string_view& data, std::string& line, bool& complete);
  bool statusLine(const std::string& line);
  bool headerLine(const std::string& line);
  bool startBody();
  bool chunkSizeLine(const std::string& line);

  bool head_;
  ResponseLimits limits_;
  State state_ = State::StatusLine;
  int error_ = 0;
  int status_ = 0;
  std::string line_;
  bool lineHasCr_ = false;
  std::size_t headerBytes_ = 0;
  std::map<std::string, std::string> headers_;
  ContentType contentType_;
  std::optional<std::uint64_t> expected_;
  std::uint64_t remaining_ = 0;  // of the fixed body or the current chunk
  std::uint64_t received_ = 0;
  bool inTrailers_ = false;
};

// A value of a header table by name (compared in lower case), and a value as a number (none when
// it does not start with a digit or does not fit).
std::optional<std::string> headerValue(const std::map<std::string, std::string>& headers, std::string_view name);
std::optional<std::uint64_t> numericValue(const std::optional<std::string>& value);

// "type/subtype; charset=..." split and lower-cased, quotes around the charset removed.
ContentType parseContentType(std::string_view value);

}  // namespace rp::http
