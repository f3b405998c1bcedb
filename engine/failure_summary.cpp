/*
 * Formats printf-style paragraphs of unlimited length and holds the one summary shared by the
 * whole run.
 */
#include "engine/failure_summary.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

namespace rp {

void FailureSummary::appendf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // Measuring uses up an argument list, so it works on a copy and args stays fresh for writing.
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    text_.append(buffer.data(), static_cast<size_t>(needed));
  }
  va_end(args);
}

FailureSummary& failureSummary() {
  static FailureSummary summary;
  return summary;
}

}  // namespace rp
