#pragma once
// Language tables: the numbered UI texts of the payload in one or more languages.
//
// The configuration reader (payload/configuration_reader.h) fills the process-wide tables at the
// end of the configuration stream; every text the installer shows is looked up here by number.
#include <cstdint>
#include <string>
#include <vector>

namespace rp {

// Limits of the stored tables.
inline constexpr int kMaxLanguages = 200;
inline constexpr int kMaxLanguageStrings = 10000;

struct LanguageTables {
  // One UTF-16 name per language, in payload order.
  std::vector<std::u16string> names;
  // strings[number][language]: one UTF-16 text per language for every string number, in the
  // language order of `names`. Line breaks are already normalised to CR LF.
  std::vector<std::vector<std::u16string>> strings;
  // Index into `names`; 0 at start, the last "English" after reading.
  std::uint32_t current = 0;

  // Values of the placeholders "<product>", "<description>" and "<os>". The configuration reader
  // sets the product name and description; the Windows folder comes from the reading context.
  std::u16string productName;
  std::u16string productDescription;
  std::u16string windowsFolder;

  // True once the tables were read from a payload (or "[Strings]" of the uninstall data file).
  bool loaded = false;

  int languageCount() const { return static_cast<int>(names.size()); }
  int stringCount() const { return static_cast<int>(strings.size()); }

  // Text of `number` in the current language without placeholder replacement; empty when the
  // number or the current language lies outside the table.
  const std::u16string& raw(int number) const;
};

// The process-wide tables (one owner: this module).
LanguageTables& languageTables();

// Text of `number` in the current language with the placeholders replaced; empty when the number is
// outside the table or the current language outside the entry.
std::u16string languageString(int number);
// The same converted to narrow text in the system's ANSI code page, "?" for what does not convert.
std::string languageStringNarrow(int number);

// Replaces, in this order and ignoring case, every "<product>", "<description>" and "<os>" by the
// values held in the process-wide tables.
std::u16string replacePlaceholders(const std::u16string& text);
std::u16string replacePlaceholders(const std::u16string& text, const LanguageTables& tables);

// Lone LF, lone CR and LF CR become CR LF; CR LF stays.
std::u16string normaliseLineBreaks(const std::u16string& text);

// Index of the language that becomes current after reading: the last name equal to "English"
// exactly, else 0.
std::uint32_t startLanguage(const std::vector<std::u16string>& names);

// Preselection of the language page: the first name that begins with `nativeName` (cut before its
// first "(" and trimmed of white space), ignoring case; else the entry "English"; else 0.
std::uint32_t preselectLanguage(const std::vector<std::u16string>& names, const std::u16string& nativeName);

}  // namespace rp
