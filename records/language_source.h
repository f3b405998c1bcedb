#pragma once
// The numbered language strings that the records write ([Strings], log texts, failure entries).
// Without a source of its own (the uninstaller sets one over the strings of "Uninstall.DAT") the
// records use the installer's language tables.
#include <functional>
#include <string>

namespace rp {

using LanguageTextSource = std::function<std::u16string(int number)>;

// An empty source returns to the language tables.
void setRecordsLanguageSource(LanguageTextSource source);
// Text of `number` in the current language with its placeholders replaced.
std::u16string recordsLanguageString(int number);
// The same in the ANSI code page, "?" for what does not convert.
std::string recordsLanguageStringNarrow(int number);

}  // namespace rp
