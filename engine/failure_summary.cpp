#include "engine/failure_summary.h"

#include <cstdarg>
#include <cstdio>
#include <vector>

#include "core/text.h"
#include "payload/language_tables.h"

namespace rp {

void FailureSummary::append(std::string_view ansiText) { text_ += narrowToUtf16(ansiText, kAnsiCodePage); }

void FailureSummary::appendf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  va_copy(copy, args);
  int needed = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (needed > 0) {
    std::vector<char> buffer(static_cast<size_t>(needed) + 1);
    std::vsnprintf(buffer.data(), buffer.size(), format, args);
    append(std::string_view(buffer.data(), static_cast<size_t>(needed)));
  }
  va_end(args);
}

void FailureSummary::appendEntry(std::u16string_view object, std::string_view errorText) {
  text_ += languageString(31);
  text_ += u' ';
  text_ += object;
  text_ += u"\r\n";
  append(errorText);
  text_ += u"\r\n\r\n";
}

std::string FailureSummary::text() const {
  std::string narrow;
  utf16ToNarrow(text_, kAnsiCodePage, narrow, '?', true);  // "?", not a look-alike letter
  return narrow;
}

FailureSummary& failureSummary() {
  static FailureSummary summary;
  return summary;
}

}  // namespace rp
