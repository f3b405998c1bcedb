/*
 * Hands out numbered language strings from one replaceable process-wide source, and asks
 * languageString while that source is empty.
 */
#include "records/language_source.h"

#include "payload/language_tables.h"
#include "core/text.h"

namespace rp {
namespace {
LanguageTextSource& source() {
  // Built on first use, so it is ready whenever it is called.
  static LanguageTextSource s;
  return s;
}
}  // namespace

void setRecordsLanguageSource(LanguageTextSource s) { source() = std::move(s); }

std::u16string recordsLanguageString(int number) { return source() ? source()(number) : languageString(number); }

std::string recordsLanguageStringNarrow(int number) {
  return utf16ToNarrow(recordsLanguageString(number), kAnsiCodePage, '?');
}

}  // namespace rp
