/*
 * Looks up strings of the current language, fills in their placeholders, converts them for narrow
 * use, and picks the language to start with. A lookup goes from the shared tables through the raw
 * entry to the placeholder passes; a number or language with no entry yields an empty string. Case
 * is ignored by a small fold that covers ASCII and Latin-1 capitals. The tables are one object
 * shared by the process, so a change to its names or current language shows in the next lookup.
 */
#include "config/languages.h"

namespace rp {

namespace {
char16_t foldCase(char16_t c) {
  if (c >= u'A' && c <= u'Z') return static_cast<char16_t>(c + 32);
  // Latin-1 capitals lie 32 below their small letters, as 0xC4 and 0xE4 do. 0xD7 is the
  // multiplication sign and has no small form.
  if (c >= 0xC0 && c <= 0xDE && c != 0xD7) return static_cast<char16_t>(c + 32);
  return c;
}

bool equalAtIgnoringCase(const std::u16string& text, std::size_t at, std::u16string_view probe) {
  // The subtraction is unsigned, so the start position must not exceed the text's length.
  if (text.size() - at < probe.size()) return false;
  for (std::size_t i = 0; i < probe.size(); ++i) {
    if (foldCase(text[at + i]) != foldCase(probe[i])) return false;
  }
  return true;
}

// The searched text must not be empty, since the position would then stop advancing. Inserted text
// is not searched again in the same pass.
std::u16string replaceAll(const std::u16string& text, std::u16string_view what, const std::u16string& with) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    if (equalAtIgnoringCase(text, i, what)) {
      out += with;
      i += what.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }

// Windows-1252 for the units 0x80..0x9F; 0 where the code page has no character.
constexpr char16_t kCp1252High[32] = {0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
                                      0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0,      0x017D, 0,
                                      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
                                      0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char toCp1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return static_cast<char>(c);
  for (int i = 0; i < 32; ++i) {
    // For example, 0x2122 sits at index 25 and becomes 0x99. Units without a place end as a
    // question mark, so a surrogate pair gives two of them.
    if (kCp1252High[i] == c && c != 0) return static_cast<char>(0x80 + i);
  }
  return '?';
}
}  // namespace

const std::u16string& LanguageTables::raw(int number) const {
  static const std::u16string empty;
  if (number < 0 || static_cast<std::size_t>(number) >= strings.size()) return empty;
  const auto& entry = strings[static_cast<std::size_t>(number)];
  if (current >= entry.size()) return empty;
  return entry[current];
}

LanguageTables& languageTables() {
  static LanguageTables tables;
  return tables;
}

std::u16string replacePlaceholders(const std::u16string& text, const LanguageTables& tables) {
  if (text.find(u'<') == std::u16string::npos) return text;
  // The passes run one after another, so a product name that itself holds the description or os
  // placeholder has it filled in by a later pass.
  std::u16string out = replaceAll(text, u"<product>", tables.productName);
  out = replaceAll(out, u"<description>", tables.productDescription);
  return replaceAll(out, u"<os>", tables.windowsFolder);
}

std::u16string replacePlaceholders(const std::u16string& text) { return replacePlaceholders(text, languageTables()); }

std::u16string languageString(int number) {
  const LanguageTables& tables = languageTables();
  return replacePlaceholders(tables.raw(number), tables);
}

std::string languageStringNarrow(int number) {
  std::u16string text = languageString(number);
  std::string narrow;
  narrow.reserve(text.size());
  for (char16_t c : text) narrow += toCp1252(c);
  return narrow;
}

std::u16string normaliseLineBreaks(const std::u16string& text) {
  if (text.find_first_of(u"\r\n") == std::u16string::npos) return text;
  std::u16string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;  // CR LF stays one break
    } else if (c == u'\n') {
      out += u"\r\n";
      if (i + 1 < text.size() && text[i + 1] == u'\r') ++i;  // LF CR is one break
    } else {
      out += c;
    }
  }
  return out;
}

std::uint32_t startLanguage(const std::vector<std::u16string>& names) {
  std::uint32_t current = 0;
  for (std::size_t i = 0; i < names.size(); ++i) {
    // The last exact match wins, and case counts here. Without a match the first language is
    // taken.
    if (names[i] == u"English") current = static_cast<std::uint32_t>(i);
  }
  return current;
}

std::uint32_t preselectLanguage(const std::vector<std::u16string>& names, const std::u16string& nativeName) {
  // Drops the bracketed part, so "Deutsch (Schweiz)" is searched as "Deutsch" and matches a name
  // that begins with it.
  std::u16string probe = nativeName.substr(0, nativeName.find(u'('));
  std::size_t begin = 0, end = probe.size();
  while (begin < end && isSpace(probe[begin])) ++begin;
  while (end > begin && isSpace(probe[end - 1])) --end;
  probe = probe.substr(begin, end - begin);
  auto findPrefix = [&](std::u16string_view prefix) -> int {
    for (std::size_t i = 0; i < names.size(); ++i) {
      if (equalAtIgnoringCase(names[i], 0, prefix)) return static_cast<int>(i);
    }
    return -1;
  };
  int found = probe.empty() ? -1 : findPrefix(probe);
  if (found < 0) found = findPrefix(u"English");
  return found < 0 ? 0 : static_cast<std::uint32_t>(found);
}

}  // namespace rp
