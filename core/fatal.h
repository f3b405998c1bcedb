#pragma once
// The core library's fatal-error hook.
//
// The application installs one callback for narrow messages and/or one for UTF-16 messages at start
// (the installer installs only the narrow one, fatalMessage in startup/fatal_message_win32.h). A fatal error
// formats its message (at most 4,095 characters), calls the UTF-16 callback if one is installed,
// otherwise converts the message to narrow text (ANSI code page, "?" for what does not convert) and
// calls the narrow callback, and then ends the process with exit code 1. A fatal error raised while
// another is being reported only ends the process.
//
// A callback normally ends the process itself. Tests may install a callback that throws; the
// exception then leaves fatalError (and the re-entry guard is released).
#include <string>
#include <string_view>

namespace rp {

using FatalNarrowCallback = void (*)(const std::string& message);
using FatalWideCallback = void (*)(const std::u16string& message);

void setFatalCallbacks(FatalNarrowCallback narrow, FatalWideCallback wide);
FatalNarrowCallback fatalNarrowCallback();
FatalWideCallback fatalWideCallback();

inline constexpr std::size_t kFatalMessageLimit = 4095;

// Report an unrecoverable condition and end the process with exit code 1.
[[noreturn]] void fatalError(std::string_view message);     // narrow, ANSI code page
[[noreturn]] void fatalError(std::u16string_view message);  // UTF-16
[[noreturn]] void fatalErrorf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// A broken internal invariant: "Internal Fatal Error\r\nModule: %s\r\nLine: %d".
[[noreturn]] void internalFatal(const char* module, int line);
#define RP_CORE_ASSERT(cond) \
  do { if (!(cond)) ::rp::internalFatal("lk_core", __LINE__); } while (0)

}  // namespace rp
