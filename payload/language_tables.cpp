/*
 * Looks up numbered texts in one process-wide set of tables, fills in their placeholders, and
 * picks a language index from a list of names. A lookup runs from raw() through
 * replacePlaceholders() and, for narrow text, on to a code page conversion. A number or language
 * outside the table gives an empty text instead of an error, so callers can ask before the tables
 * are filled.
 */
#include "payload/language_tables.h"

#include "core/text.h"

namespace rp {

namespace {
bool equalAtIgnoringCase(const std::u16string& text, std::size_t at, std::u16string_view probe) {
  return startsWithIgnoreCase(std::u16string_view(text).substr(at), probe);
}

std::u16string replaceAll(const std::u16string& text, std::u16string_view what, const std::u16string& with) {
  std::u16string out;
  out.reserve(text.size());
  std::size_t i = 0;
  while (i < text.size()) {
    // The first character is compared exactly, which suits probes that start with "<". `what` must
    // not be empty. Inserted text is not searched again in the same pass.
    if (text[i] == what[0] && equalAtIgnoringCase(text, i, what)) {
      out += with;
      i += what.size();
    } else {
      out += text[i++];
    }
  }
  return out;
}

bool isSpace(char16_t c) { return c == u' ' || c == u'\t' || c == u'\r' || c == u'\n' || c == 0xA0; }
}  // namespace

const std::u16string& LanguageTables::raw(int number) const {
  static const std::u16string empty;
  if (number < 0 || static_cast<std::size_t>(number) >= strings.size()) return empty;
  const auto& entry = strings[static_cast<std::size_t>(number)];
  if (current >= entry.size()) return empty;
  // The reference points into the table, so it holds only until `strings` is changed.
  return entry[current];
}

LanguageTables& languageTables() {
  static LanguageTables tables;
  return tables;
}

std::u16string replacePlaceholders(const std::u16string& text, const LanguageTables& tables) {
  if (text.find(u'<') == std::u16string::npos) return text;
  // The passes build on each other: an "<os>" inside the product name is still replaced, but a
  // "<product>" inside the description stays as written.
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
  return utf16ToNarrow(languageString(number), kAnsiCodePage, '?');
}

std::u16string normaliseLineBreaks(const std::u16string& text) {
  if (text.find_first_of(u"\r\n") == std::u16string::npos) return text;
  std::u16string out;
  out.reserve(text.size() + 8);
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t c = text[i];
    if (c == u'\r') {
      out += u"\r\n";
      // CR CR LF gives two breaks: the first CR stands alone, the second takes the LF with it.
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
    if (names[i] == u"English") current = static_cast<std::uint32_t>(i);
  }
  return current;
}

std::uint32_t preselectLanguage(const std::vector<std::u16string>& names, const std::u16string& nativeName) {
  // Without a "(" the whole name is kept. "Deutsch (Schweiz)" is cut and trimmed to "Deutsch".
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
  // An empty probe is a prefix of every name, so it goes straight to the "English" search.
  int found = probe.empty() ? -1 : findPrefix(probe);
  if (found < 0) found = findPrefix(u"English");
  return found < 0 ? 0 : static_cast<std::uint32_t>(found);
}

}  // namespace rp
