#include "core/text.h"

#include <gtest/gtest.h>

namespace rp {
namespace {

TEST(Utf8, RoundTripsEveryPlane) {
  std::u16string text = u"a\u00E9\u20AC\U0001F600z";
  std::string utf8 = utf16ToUtf8(text);
  EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z");
  EXPECT_EQ(utf8ToUtf16(utf8), text);
}

TEST(Utf8, MalformedInputBecomesReplacementCharacters) {
  // In these cases each byte that cannot be decoded gives its own U+FFFD: two for C0 AF, three for
  // ED A0 80, and the valid x after them survives.
  EXPECT_EQ(utf8ToUtf16("a\xC3"), u"a\uFFFD");             // truncated sequence
  EXPECT_EQ(utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD");      // overlong
  EXPECT_EQ(utf8ToUtf16("\xED\xA0\x80x"), u"\uFFFD\uFFFD\uFFFDx");  // encoded surrogate
  EXPECT_EQ(utf16ToUtf8(std::u16string(1, char16_t(0xD800))), "\xEF\xBF\xBD");
}

TEST(CodePage1252, ConvertsBothWays) {
  std::string narrow = "\x80\x81\x9F\xE9\xFF";
  // 0x81 has no character in the standard 1252 table; it maps to U+0081 and back, which keeps the
  // round trip lossless.
  std::u16string wide = cp1252ToUtf16(narrow);
  EXPECT_EQ(wide, u"\u20AC\u0081\u0178\u00E9\u00FF");
  bool lossless = false;
  EXPECT_EQ(utf16ToCp1252(wide, '?', &lossless), narrow);
  EXPECT_TRUE(lossless);
  EXPECT_EQ(utf16ToCp1252(u"a\u0105b", '?', &lossless), "a?b");
  EXPECT_FALSE(lossless);
}

// Writing code page 1252 checks composites as the system does: a letter followed by a combining
// mark becomes the precomposed character when 1252 has one; other marks stay separate characters.
TEST(CodePage1252, CompositesBecomePrecomposedCharacters) {
  const struct {
    std::u16string text;
    std::string narrow;
  } cases[] = {
      {u"Cafe\u0301", "Caf\xE9"},
      {u"A\u0308u\u0300n\u0303c\u0327", "\xC4\xF9\xF1\xE7"},
      {u"S\u030Cz\u030CY\u0308", "\x8A\x9E\x9F"},
      {u"x\u0301", "x?"},            // no precomposed form: the mark stays and does not convert
      {u"\u0301e", "?e"},            // a mark before its letter is not joined
      {u"e\u0301\u0301", "\xE9?"},  // one mark per letter
  };
  for (const auto& c : cases) {
    std::string narrow;
    ASSERT_TRUE(utf16ToNarrow(c.text, kCodePage1252, narrow));
    EXPECT_EQ(narrow, c.narrow);
  }
}

TEST(CodePages, Utf16CopiesAndSwaps) {
  std::string le("A\0\xAC\x20", 4);
  EXPECT_EQ(narrowToUtf16(le, kCodePageUtf16LE), u"A\u20AC");
  std::string be("\0A\x20\xAC", 4);
  EXPECT_EQ(narrowToUtf16(be, kCodePageUtf16BE), u"A\u20AC");
  EXPECT_EQ(utf16ToNarrow(u"A\u20AC", kCodePageUtf16BE), be);
  EXPECT_EQ(narrowToUtf16("\x80", 20127), u"\u20AC");  // 20127 is read as 1252
  // ... but written as US-ASCII by the system: no byte of 0x80 or more comes out.
  std::string ascii;
#if defined(_WIN32)
  ASSERT_TRUE(utf16ToNarrow(u"A\u00E9\u20AC", 20127, ascii));
  EXPECT_EQ(ascii.size(), 3u);
  EXPECT_EQ(ascii[0], 'A');
  for (char c : ascii) EXPECT_LT(static_cast<unsigned char>(c), 0x80u);
#else
  EXPECT_FALSE(utf16ToNarrow(u"A\u00E9", 20127, ascii));  // no system code pages on the host
  EXPECT_TRUE(ascii.empty());
#endif
}

TEST(NarrowPath, FollowsTheAsciiCodePageUtf8Order) {
  struct Case {
    std::u16string text;
    int codePage;
    std::string narrow;
  } cases[] = {
      {u"C:\\Program Files\\App", kAnsiCodePage, "C:\\Program Files\\App"},
      {u"C:\\Caf\u00E9", kCodePage1252, "C:\\Caf\xE9"},
      {u"C:\\Caf\u00E9", kAnsiCodePage, "|C:\\Caf\xC3\xA9"},
      {u"C:\\\u0416", kCodePage1252, "|C:\\\xD0\x96"},
      {u"|\u00E9", kAnsiCodePage, "|\xC3\xA9"},  // the bar is not doubled
      {u"", kAnsiCodePage, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(toNarrowPath(c.text, c.codePage), c.narrow);
    if (c.narrow.rfind("|", 0) == 0 && c.text.rfind(u"|", 0) != 0) { EXPECT_EQ(fromNarrowPath(c.narrow), c.text); }
  }
  EXPECT_EQ(fromNarrowPath("plain"), u"plain");
}

TEST(IgnoreCase, ComparesLettersOfSeveralAlphabets) {
  EXPECT_TRUE(equalsIgnoreCase(u"SILENT", u"silent"));
  EXPECT_TRUE(equalsIgnoreCase(u"\u00C9T\u00C9", u"\u00E9t\u00E9"));
  EXPECT_TRUE(equalsIgnoreCase(u"\u0416\u0430", u"\u0436\u0410"));
  EXPECT_FALSE(equalsIgnoreCase(u"silent", u"silen"));
  EXPECT_FALSE(equalsIgnoreCase(u"abc", u"abd"));
  EXPECT_TRUE(startsWithIgnoreCase(u"b1:\"x", u"B1:\""));
  EXPECT_FALSE(startsWithIgnoreCase(u"b", u"B1"));
  EXPECT_TRUE(startsWithIgnoreCase(u"anything", u""));
  EXPECT_TRUE(endsWithIgnoreCase(u"setup.EXE", u".exe"));
  EXPECT_FALSE(endsWithIgnoreCase(u"exe", u".exe"));
}

}  // namespace
}  // namespace rp
