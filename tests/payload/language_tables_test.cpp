// Language tables: lookup, placeholders, start language and the language page's preselection.
#include <gtest/gtest.h>

#include "payload/language_tables.h"

namespace rp {
namespace {

class LanguageStringTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // The tables are one global object, so they are saved here and put back in TearDown, or later
    // tests would see these strings.
    saved_ = languageTables();
    LanguageTables& t = languageTables();
    // Starting from an empty value also resets current, so each test begins in language 0.
    t = LanguageTables{};
    t.names = {u"English", u"Fran\u00e7ais"};
    // The outer index is the string number, the inner one the language, in the order of names.
    t.strings = {{u"Setup <product>", u"Installation de <product>"},
                 {u"<PRODUCT>: <Description> (<OS>) <product>", u"x"},
                 {u"caf\u00e9 \u20ac \u4e2d", u"y"}};
    t.productName = u"App";
    t.productDescription = u"Tool";
    t.windowsFolder = u"C:\\windows";
    t.loaded = true;
  }
  void TearDown() override { languageTables() = saved_; }
  LanguageTables saved_;
};

TEST_F(LanguageStringTest, PlaceholdersIgnoreCaseAndEveryOccurrence) {
  EXPECT_EQ(languageString(0), u"Setup App");
  EXPECT_EQ(languageString(1), u"App: Tool (C:\\windows) App");
  languageTables().current = 1;
  EXPECT_EQ(languageString(0), u"Installation de App");
  // In order: a product name holding the later placeholders gets them filled in; a description
  // holding "<product>" keeps it.
  languageTables().current = 0;
  languageTables().productName = u"App <Description> <os>";
  languageTables().productDescription = u"for <product>";
  // Traced: <product> gives "Setup App <Description> <os>", then the description gives "Setup App
  // for <product> <os>", then the folder goes in. The product step is over by then, so the new
  // <product> stays.
  EXPECT_EQ(languageString(0), u"Setup App for <product> C:\\windows");
}

TEST_F(LanguageStringTest, OutOfRangeNumbersAndLanguagesAreEmpty) {
  EXPECT_EQ(languageString(3), u"");
  EXPECT_EQ(languageString(-1), u"");
  EXPECT_EQ(languageString(10000), u"");
  // String 2 now exists in language 0 only. Asked for in language 1 it is empty, with no fallback
  // to the first language.
  languageTables().strings[2].resize(1);
  languageTables().current = 1;
  EXPECT_EQ(languageString(2), u"");
}

TEST_F(LanguageStringTest, NarrowFormUsesCodePage1252) {
  // Code page 1252 has the euro sign at 0x80; the Chinese character has no place in it and becomes
  // "?".
  EXPECT_EQ(languageStringNarrow(2), "caf\xE9 \x80 ?");
}

TEST(Languages, LineBreaksBecomeCrLf) {
  EXPECT_EQ(normaliseLineBreaks(u"a\nb"), u"a\r\nb");
  EXPECT_EQ(normaliseLineBreaks(u"a\rb"), u"a\r\nb");
  EXPECT_EQ(normaliseLineBreaks(u"a\r\nb"), u"a\r\nb");
  // A CR and an LF next to each other are one break in either order, while two equal characters
  // are two breaks.
  EXPECT_EQ(normaliseLineBreaks(u"a\n\rb"), u"a\r\nb");
  EXPECT_EQ(normaliseLineBreaks(u"\n\n"), u"\r\n\r\n");
  EXPECT_EQ(normaliseLineBreaks(u"\r\n\r"), u"\r\n\r\n");
}

TEST(Languages, StartLanguageIsTheLastEnglish) {
  // With no "English" in the list the result is index 0.
  EXPECT_EQ(startLanguage({u"Deutsch", u"Fran\u00e7ais"}), 0u);
  EXPECT_EQ(startLanguage({u"English", u"Deutsch", u"English"}), 2u);
  EXPECT_EQ(startLanguage({u"Deutsch", u"english"}), 0u);  // exact comparison
}

TEST(Languages, PreselectionByNativeNamePrefix) {
  const std::vector<std::u16string> names = {u"Deutsch", u"English (US)", u"Fran\u00e7ais"};
  // The list name must begin the native name, ignoring case even for accented letters; surrounding
  // spaces do not count.
  EXPECT_EQ(preselectLanguage(names, u"fran\u00c7ais (France)"), 2u);
  EXPECT_EQ(preselectLanguage(names, u"  Deutsch  "), 0u);
  // Without a match the English entry is taken, and without one of those the first. An empty
  // native name goes the same way.
  EXPECT_EQ(preselectLanguage(names, u"Nederlands"), 1u);
  EXPECT_EQ(preselectLanguage({u"Deutsch", u"Fran\u00e7ais"}, u"Nederlands"), 0u);
  EXPECT_EQ(preselectLanguage(names, u""), 1u);
}

}  // namespace
}  // namespace rp
