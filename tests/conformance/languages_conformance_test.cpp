// Language tables read from reference streams: start language, line breaks, lookups and
// placeholders, and the corrupt-installer text taken from them.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payload/language_tables.h"
#include "payload/configuration_reader.h"
#include "payload/payload_header.h"
#include "tests/conformance/reference_payload_encoder.h"

namespace rp::conformance {
namespace {

// Encodes `c`, reads the bytes back with their own checksum and returns the resulting tables. The
// Windows folder is fixed because the placeholder tests expect <os> to become C:\WINDOWS. The
// check on the result is non-fatal, so after a failed read the caller still gets whatever the
// reader left in `tables`.
LanguageTables readTables(ReferenceConfiguration c, int* code = nullptr) {
  ConfigurationContext context;
  context.windowsFolder = u"C:\\WINDOWS";
  ConfigurationRecord record;
  LanguageTables tables;
  const std::string stream = encodeConfigurationStream(c).bytes;
  const int rc = readConfiguration(stream, referenceChecksum(stream), context, record, tables);
  if (code != nullptr) *code = rc;
  EXPECT_EQ(rc, 0);
  return tables;
}

// `strings` is indexed [number][language] and needs one text per name in every row. The encoder
// writes the texts back to back without row marks, so a short row would shift all the texts after
// it.
ReferenceConfiguration withLanguages(std::vector<std::u16string> names, std::vector<std::vector<std::u16string>> strings) {
  ReferenceConfiguration c;
  c.product = u"Prod";
  c.description = u"Desc";
  c.languages = std::move(names);
  c.strings = std::move(strings);
  return c;
}

// Installs `tables` as the process-wide tables for one test and restores the previous ones.
class ProcessTables {
 public:
  // The initialiser list copies the shared tables before the body overwrites them; the destructor
  // depends on that order.
  explicit ProcessTables(LanguageTables tables) : saved_(languageTables()) { languageTables() = std::move(tables); }
  ~ProcessTables() { languageTables() = saved_; }

 private:
  LanguageTables saved_;
};

// The last name that equals "English" exactly wins, so English, Deutsch, English starts at 2. Case
// and a trailing space count as differences, and without a match the start is 0.
TEST(LanguagesConformance, StartLanguage) {
  struct Case {
    std::vector<std::u16string> names;
    std::uint32_t current;
  } cases[] = {
      {{u"Deutsch", u"Fran\u00e7ais"}, 0},
      {{u"English", u"Deutsch", u"English"}, 2},
      {{u"Deutsch", u"English"}, 1},
      {{u"english", u"ENGLISH", u"English "}, 0},
      {{u"English"}, 0},
  };
  for (const Case& k : cases) {
    const LanguageTables t = readTables(withLanguages(k.names, {std::vector<std::u16string>(k.names.size(), u"x")}));
    EXPECT_EQ(t.names, k.names);
    EXPECT_EQ(t.current, k.current);
    EXPECT_TRUE(t.loaded);
  }
}

TEST(LanguagesConformance, StringsByNumberThenLanguage) {
  const LanguageTables t = readTables(withLanguages({u"A", u"B"}, {{u"a0", u"b0"}, {u"a1", u"b1"}, {u"a2", u"b2"}}));
  ASSERT_EQ(t.stringCount(), 3);
  for (int n = 0; n < 3; ++n) {
    const std::u16string digit(1, static_cast<char16_t>(u'0' + n));
    EXPECT_EQ(t.strings[static_cast<std::size_t>(n)][0], u"a" + digit);
    EXPECT_EQ(t.strings[static_cast<std::size_t>(n)][1], u"b" + digit);
  }
}

// Breaks are paired from the left: CR and LF in either order make one break, two equal characters
// make two. "\n\r\n" is therefore the pair "\n\r" plus a lone "\n", giving two breaks.
TEST(LanguagesConformance, LineBreaksAreNormalised) {
  struct Case {
    std::u16string stored, shown;
  } cases[] = {
      {u"a\nb", u"a\r\nb"},       {u"a\rb", u"a\r\nb"},         {u"a\n\rb", u"a\r\nb"},
      {u"a\r\nb", u"a\r\nb"},     {u"\n\n", u"\r\n\r\n"},       {u"\r\r", u"\r\n\r\n"},
      {u"\n\r\n", u"\r\n\r\n"},   {u"x\r\n\r", u"x\r\n\r\n"},   {u"\r", u"\r\n"},
      {u"plain", u"plain"},       {u"", u""},
  };
  for (const Case& k : cases) {
    const LanguageTables t = readTables(withLanguages({u"English"}, {{k.stored}}));
    EXPECT_EQ(t.strings[0][0], k.shown);
  }
}

TEST(LanguagesConformance, LanguageStringLookupAndPlaceholders) {
  // With 10000 rows the highest valid number is 9999, so the lookups of 10000 and -1 below fall
  // just outside each end.
  std::vector<std::vector<std::u16string>> strings(10000, {u"en", u"de"});
  strings[0] = {u"Setup of <product>", u"Installation von <PRODUCT>"};
  strings[1] = {u"<Product> - <DESCRIPTION> on <os>, <product> again", u"x"};
  strings[2] = {u"<produc> <product", u"x"};
  strings[9999] = {u"last", u"letzte"};
  ReferenceConfiguration c = withLanguages({u"English", u"Deutsch"}, strings);
  c.product = u"P<os>";  // placeholders are replaced in order: <product> first, <os> after it
  ProcessTables scope(readTables(c));
  // <product> first becomes "P<os>", then the <os> it brought in becomes C:\WINDOWS, giving
  // "PC:\WINDOWS". The reverse order would leave "<os>" in the text.
  EXPECT_EQ(languageString(0), u"Setup of P" u"C:\\WINDOWS");
  EXPECT_EQ(languageString(1), u"P" u"C:\\WINDOWS - Desc on C:\\WINDOWS, P" u"C:\\WINDOWS again");
  EXPECT_EQ(languageString(2), u"<produc> <product");
  EXPECT_EQ(languageString(9999), u"last");
  EXPECT_EQ(languageString(10000), u"");
  EXPECT_EQ(languageString(-1), u"");
  // Changing the index takes effect on the next lookup without reading the stream again.
  languageTables().current = 1;
  EXPECT_EQ(languageString(0), u"Installation von P" u"C:\\WINDOWS");
  EXPECT_EQ(languageString(9999), u"letzte");
  languageTables().current = 2;  // outside the entry
  EXPECT_EQ(languageString(0), u"");
}

TEST(LanguagesConformance, NarrowLanguageString) {
  ProcessTables scope(readTables(withLanguages({u"English"}, {{u"caf\u00e9 \u20ac \u4e2d"}})));
  // The expected bytes are Windows-1252: U+00E9 is E9, U+20AC is 80, and a character with no place
  // in that code page becomes "?".
  EXPECT_EQ(languageStringNarrow(0), "caf\xE9 \x80 ?");
}

// The native name is matched without its bracketed part, outer spaces or case, and may be a prefix
// of the list entry. Without a match "English" is chosen if listed, otherwise entry 0.
TEST(LanguagesConformance, LanguagePagePreselection) {
  const std::vector<std::u16string> names = {u"Deutsch", u"English", u"Fran\u00e7ais", u"Espa\u00f1ol"};
  struct Case {
    std::u16string native;
    std::uint32_t expected;
  } cases[] = {
      {u"Deutsch", 0},
      {u"deutsch (Schweiz)", 0},
      {u"  FRAN\u00c7AIS   (France)", 2},
      {u"Espa\u00f1ol (Espa\u00f1a, alfabetizaci\u00f3n internacional)", 3},
      {u"Nederlands", 1},
      {u"Deutschland", 1},  // the list entry must begin with the whole native name
  };
  for (const Case& k : cases) EXPECT_EQ(preselectLanguage(names, k.native), k.expected);
  EXPECT_EQ(preselectLanguage({u"Deutsch", u"Fran\u00e7ais"}, u"Nederlands"), 0u);
  EXPECT_EQ(preselectLanguage({u"Deutsch", u"Fran\u00e7ais"}, u"Fran"), 1u);
}

TEST(LanguagesConformance, CorruptInstallerTextFromStringThirteen) {
  std::vector<std::vector<std::u16string>> strings(14, {u""});
  strings[13] = {u"Broken <product>: %d"};
  {
    ProcessTables scope(readTables(withLanguages({u"English"}, strings)));
    EXPECT_EQ(corruptInstallerMessage(62), u"Broken Prod: 62");
  }
  // Only the code is formatted in: other "%" forms in the payload's text are never taken as
  // arguments.
  strings[13] = {u"%s%n%x %d 100%% %d"};
  {
    ProcessTables scope(readTables(withLanguages({u"English"}, strings)));
    const std::u16string text = corruptInstallerMessage(62);
    EXPECT_NE(text.find(u"62"), std::u16string::npos);
    EXPECT_EQ(text.find(u"62"), text.rfind(u"62"));
  }
  strings[13] = {u""};
  {
    ProcessTables scope(readTables(withLanguages({u"English"}, strings)));
    const std::string expected = corruptInstallerDefaultText(62);
    EXPECT_EQ(corruptInstallerMessage(62), std::u16string(expected.begin(), expected.end()));
  }
  // A wrong end marker behind the tables is reported with the tables' own text; a wrong count
  // leaves nothing loaded, so the built-in text is shown.
  strings[13] = {u"<product> damaged: %d"};
  {
    ReferenceConfiguration c = withLanguages({u"English"}, strings);
    c.endMarker = 0xD3E82B96u;
    ProcessTables scope{LanguageTables{}};
    const std::string stream = encodeConfigurationStream(c).bytes;
    ConfigurationContext context;
    ConfigurationRecord record;
    EXPECT_EQ(readConfiguration(stream, referenceChecksum(stream), context, record, languageTables()), 32);
    EXPECT_EQ(corruptInstallerMessage(32), u"Prod damaged: 32");
  }
  for (const auto& damage : {std::function<void(ReferenceConfiguration&)>([](ReferenceConfiguration& c) { c.languageCount = 0; }),
                             std::function<void(ReferenceConfiguration&)>([](ReferenceConfiguration& c) { c.stringCount = 10001; })}) {
    ReferenceConfiguration c = withLanguages({u"English"}, strings);
    damage(c);
    ProcessTables scope{LanguageTables{}};
    const std::string stream = encodeConfigurationStream(c).bytes;
    ConfigurationContext context;
    ConfigurationRecord record;
    const int code = readConfiguration(stream, referenceChecksum(stream), context, record, languageTables());
    EXPECT_TRUE(code == 30 || code == 31) << code;
    const std::string expected = corruptInstallerDefaultText(code);
    EXPECT_EQ(corruptInstallerMessage(code), std::u16string(expected.begin(), expected.end()));
  }
  {
    ProcessTables scope{LanguageTables{}};
    const std::string expected = corruptInstallerDefaultText(20);
    EXPECT_EQ(corruptInstallerMessage(20), std::u16string(expected.begin(), expected.end()));
  }
}

}  // namespace
}  // namespace rp::conformance
