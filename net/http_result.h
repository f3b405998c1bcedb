#pragma once
// Result codes of the HTTP client besides the HTTP status codes themselves.
namespace rp::http {

inline constexpr int kReceiveFailed = 1001;     // receiving failed, the connection closed early, or the
                                                // response is malformed (header line, chunk size, limits)
inline constexpr int kStatusLineWithoutSpace = 1002;
inline constexpr int kEmptyAddress = 1004;      // empty address or host
inline constexpr int kNotConnected = 1005;      // the connection attempt failed (socket error kept)
inline constexpr int kCancelled = 1006;         // the progress callback asked to stop
inline constexpr int kInactivity = 1007;        // no data for the inactivity limit
inline constexpr int kHostNotResolved = 1008;
inline constexpr int kNoSocket = 1009;
inline constexpr int kSendFailed = 1012;
inline constexpr int kConnectionReset = 1014;   // reset while data was still expected

// Request flags.
inline constexpr unsigned kPost = 0x001;
inline constexpr unsigned kNoTemporaryRedirects = 0x002;  // 302, 303, 307; a reset ends the data
inline constexpr unsigned kNoPermanentRedirects = 0x004;  // 301, 308
inline constexpr unsigned kHead = 0x020;
inline constexpr unsigned kRewindOutput = 0x040;
inline constexpr unsigned kOwnRequestLine = 0x200;        // the request line starts the extra block

}  // namespace rp::http
