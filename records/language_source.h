#pragma once
// The numbered language strings that the records write ([Strings], log texts, failure entries).
// The run that owns the records installs the source; until then every text is empty.
#include <functional>
#include <string>

namespace rp {

using LanguageTextSource = std::function<std::u16string(int number)>;

void setRecordsLanguageSource(LanguageTextSource source);
// Text of `number` in the current language with its placeholders replaced; empty without a source.
std::u16string recordsLanguageString(int number);
// The same in the ANSI code page, "?" for what does not convert.
std::string recordsLanguageStringNarrow(int number);

}  // namespace rp
