#pragma once
// The builder's default English string table: a text for every string number the installer and
// the uninstaller show, with the placeholders ("<product>", "<description>", "<os>", "<file>",
// "<a>") and the printf arguments each use expects.
#include <map>
#include <string>

namespace rp::builder {

inline constexpr char kDefaultLanguageName[] = "English";

// Number -> UTF-8 text. Numbers without an entry are stored as empty texts.
const std::map<int, std::string>& defaultEnglishStrings();

// Highest string number the installer uses, plus one: the smallest string count a payload gets.
int defaultStringCount();

// The printf conversions ("%s", "%d", "%c", in order) a string number's text must carry, so that
// overrides can be checked; empty for texts shown as they are.
std::string expectedConversions(int number);

// The printf conversions found in `text`, in order ("%%" is not one).
std::string conversionsIn(const std::string& text);

}  // namespace rp::builder
