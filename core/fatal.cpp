/*
 * Reports an unrecoverable error through a registered callback and ends the process with code 1.
 * The entry points cut the message to the limit and pass it to report, which prefers the wide
 * callback, converts the text if needed and does not return to its caller.
 */
#include "core/fatal.h"

#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "core/text.h"

namespace rp {
namespace {

FatalNarrowCallback gNarrow = nullptr;
FatalWideCallback gWide = nullptr;
bool gReporting = false;

struct ReportingGuard {
  ReportingGuard() { gReporting = true; }
  // Runs only when a callback leaves by an exception, since _Exit skips destructors; a later error
  // can then be reported again.
  ~ReportingGuard() { gReporting = false; }
};

[[noreturn]] void endProcess() { std::_Exit(1); }

[[noreturn]] void report(std::u16string wide, std::string narrow, bool haveWide) {
  // A fatal error raised inside a callback ends the process here instead of recursing.
  if (gReporting) endProcess();
  ReportingGuard guard;
  if (gWide) {
    if (!haveWide) wide = narrowToUtf16(narrow, kAnsiCodePage);
    if (wide.size() > kFatalMessageLimit) wide.resize(kFatalMessageLimit);
    gWide(wide);
  } else if (gNarrow) {
    if (haveWide) narrow = utf16ToNarrow(wide, kAnsiCodePage, '?');
    // Conversion can change the length, so the limit is applied again.
    if (narrow.size() > kFatalMessageLimit) narrow.resize(kFatalMessageLimit);
    gNarrow(narrow);
  }
  endProcess();
}

}  // namespace

void setFatalCallbacks(FatalNarrowCallback narrow, FatalWideCallback wide) {
  gNarrow = narrow;
  gWide = wide;
}
FatalNarrowCallback fatalNarrowCallback() { return gNarrow; }
FatalWideCallback fatalWideCallback() { return gWide; }

void fatalError(std::string_view message) {
  std::string narrow(message.substr(0, kFatalMessageLimit));
  report({}, std::move(narrow), false);
}

void fatalError(std::u16string_view message) {
  std::u16string wide(message.substr(0, kFatalMessageLimit));
  report(std::move(wide), {}, true);
}

void fatalErrorf(const char* format, ...) {
  char buffer[kFatalMessageLimit + 1];
  va_list args;
  va_start(args, format);
  // Longer text is cut to the buffer and still terminated.
  std::vsnprintf(buffer, sizeof buffer, format, args);
  va_end(args);
  fatalError(std::string_view(buffer));
}

void internalFatal(const char* module, int line) {
  fatalErrorf("Internal Fatal Error\r\nModule: %s\r\nLine: %d", module, line);
}

}  // namespace rp
