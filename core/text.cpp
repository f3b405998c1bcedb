#include "core/text.h"

#include "core/text_system.h"

namespace rp {
namespace {

constexpr char16_t kReplacement = 0xFFFD;

// Bytes 0x80..0x9F of Windows-1252; the five unassigned bytes map to the C1 control of the same value.
constexpr char16_t k1252High[32] = {
    0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};

// Returns the 1252 byte for one unit, or -1 when there is none. Below 0x80 and from 0xA0 to 0xFF
// the values agree; otherwise the table index gives the byte: U+20AC at index 0 becomes 0x80,
// U+0178 at index 31 becomes 0x9F.
int unitTo1252(char16_t u) {
  if (u < 0x80 || (u >= 0xA0 && u <= 0xFF)) return u;
  for (int i = 0; i < 32; ++i)
    if (k1252High[i] == u) return 0x80 + i;
  return -1;
}

// The lead byte takes the top bits and each following byte six more. U+20AC uses the three-byte
// branch: 0xE0 | 2, 0x80 | 0x02, 0x80 | 0x2C, which is E2 82 AC. Surrogates are not checked here;
// utf16ToUtf8 replaces unpaired ones first.
void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += char(c);
  } else if (c < 0x800) {
    out += char(0xC0 | (c >> 6));
    out += char(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += char(0xE0 | (c >> 12));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  } else {
    out += char(0xF0 | (c >> 18));
    out += char(0x80 | ((c >> 12) & 0x3F));
    out += char(0x80 | ((c >> 6) & 0x3F));
    out += char(0x80 | (c & 0x3F));
  }
}

void appendUtf16(std::u16string& out, char32_t c) {
  if (c < 0x10000) {
    out += char16_t(c);
  } else {
    // The 20 bits left after the subtraction split into two halves of ten: U+1F600 leaves 0xF600,
    // which gives 0xD83D and 0xDE00.
    c -= 0x10000;
    out += char16_t(0xD800 + (c >> 10));
    out += char16_t(0xDC00 + (c & 0x3FF));
  }
}

bool allAscii(std::u16string_view text) {
  for (char16_t u : text)
    if (u >= 0x80) return false;
  return true;
}

}  // namespace

std::u16string utf8ToUtf16(std::string_view s) {
  std::u16string out;
  out.reserve(s.size());
  std::size_t i = 0;
  while (i < s.size()) {
    unsigned char b = s[i];
    if (b < 0x80) {
      out += char16_t(b);
      ++i;
      continue;
    }
    int extra;
    // min is the smallest value that needs this sequence length. A smaller result is an overlong
    // form and is refused, such as C0 80, which decodes to 0.
    char32_t c, min;
    if ((b & 0xE0) == 0xC0) { extra = 1; c = b & 0x1F; min = 0x80; }
    else if ((b & 0xF0) == 0xE0) { extra = 2; c = b & 0x0F; min = 0x800; }
    else if ((b & 0xF8) == 0xF0) { extra = 3; c = b & 0x07; min = 0x10000; }
    else { out += kReplacement; ++i; continue; }
    bool ok = true;
    for (int k = 1; k <= extra; ++k) {
      if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) { ok = false; break; }
      c = (c << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    if (!ok || c < min || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += kReplacement;
      // Only the lead byte is skipped, so the bytes after it are examined again on their own: E2
      // 82 41 gives two U+FFFD and then "A".
      ++i;
      continue;
    }
    appendUtf16(out, c);
    i += extra + 1;
  }
  return out;
}

std::string utf16ToUtf8(std::u16string_view s) {
  std::string out;
  out.reserve(s.size());
  for (std::size_t i = 0; i < s.size(); ++i) {
    char32_t c = s[i];
    // A high surrogate counts only with a low one right after it: D83D DE00 gives 0x10000 + 0xF400
    // + 0x200 = 0x1F600.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < s.size() && s[i + 1] >= 0xDC00 && s[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (s[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      c = kReplacement;
    }
    appendUtf8(out, c);
  }
  return out;
}

std::u16string cp1252ToUtf16(std::string_view narrow) {
  std::u16string out;
  out.reserve(narrow.size());
  for (char ch : narrow) {
    unsigned char b = ch;
    out += (b >= 0x80 && b < 0xA0) ? k1252High[b - 0x80] : char16_t(b);
  }
  return out;
}

std::string utf16ToCp1252(std::u16string_view text, char defaultChar, bool* lossless) {
  std::string out;
  out.reserve(text.size());
  bool all = true;
  for (char16_t u : text) {
    int b = unitTo1252(u);
    if (b < 0) { all = false; out += defaultChar; }
    else out += char(b);
  }
  if (lossless) *lossless = all;
  return out;
}

namespace {
// Letters followed by a combining mark, as the system's composite check joins them for code page
// 1252: each mark with the letters that have a precomposed form there, and those forms.
struct Composition {
  char16_t mark;
  const char16_t* letters;
  const char16_t* composed;
};
constexpr Composition kCompositions[] = {
    {0x0300, u"AEIOUaeiou", u"\u00C0\u00C8\u00CC\u00D2\u00D9\u00E0\u00E8\u00EC\u00F2\u00F9"},
    {0x0301, u"AEIOUYaeiouy", u"\u00C1\u00C9\u00CD\u00D3\u00DA\u00DD\u00E1\u00E9\u00ED\u00F3\u00FA\u00FD"},
    {0x0302, u"AEIOUaeiou", u"\u00C2\u00CA\u00CE\u00D4\u00DB\u00E2\u00EA\u00EE\u00F4\u00FB"},
    {0x0303, u"ANOano", u"\u00C3\u00D1\u00D5\u00E3\u00F1\u00F5"},
    {0x0308, u"AEIOUYaeiouy", u"\u00C4\u00CB\u00CF\u00D6\u00DC\u0178\u00E4\u00EB\u00EF\u00F6\u00FC\u00FF"},
    {0x030A, u"Aa", u"\u00C5\u00E5"},
    {0x030C, u"SZsz", u"\u0160\u017D\u0161\u017E"},
    {0x0327, u"Cc", u"\u00C7\u00E7"},
};

char16_t composed1252(char16_t letter, char16_t mark) {
  for (const Composition& c : kCompositions) {
    if (c.mark != mark) continue;
    for (std::size_t i = 0; c.letters[i]; ++i)
      if (c.letters[i] == letter) return c.composed[i];
  }
  return 0;
}

// The text with every letter + combining mark pair that 1252 holds as one character joined.
std::u16string composedFor1252(std::u16string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char16_t joined = i + 1 < text.size() ? composed1252(text[i], text[i + 1]) : 0;
    out += joined ? joined : text[i];
    if (joined) ++i;
  }
  return out;
}
}  // namespace

std::u16string latin1ToUtf16(std::string_view bytes) {
  std::u16string out;
  out.reserve(bytes.size());
  for (char ch : bytes) out += char16_t(static_cast<unsigned char>(ch));
  return out;
}

bool narrowToUtf16(std::string_view narrow, int codePage, std::u16string& out) {
  out.clear();
  if (narrow.empty()) return true;
  switch (codePage) {
    case kCodePageUtf16LE:
    case kCodePageUtf16BE: {
      std::size_t n = narrow.size() / 2;
      out.resize(n);
      for (std::size_t i = 0; i < n; ++i) {
        unsigned char a = narrow[2 * i], b = narrow[2 * i + 1];
        // The bytes 41 00 give U+0041 as little-endian and U+4100 as big-endian.
        out[i] = codePage == kCodePageUtf16LE ? char16_t(a | (b << 8)) : char16_t(b | (a << 8));
      }
      return true;
    }
    case 20127:
    case kCodePage1252:
      out = cp1252ToUtf16(narrow);
      return true;
    case kCodePageUtf8:
      out = utf8ToUtf16(narrow);
      return true;
    // kAnsiCodePage (-1) matches no case above, so it is handled here too. Clearing out on failure
    // keeps the result empty whatever the callee left in it.
    default:
      if (!text_system::narrowToUtf16(narrow, codePage, out)) {
        out.clear();
        return false;
      }
      return true;
  }
}

std::u16string narrowToUtf16(std::string_view narrow, int codePage) {
  std::u16string out;
  // The result can be ignored because the bool form leaves out empty when it fails.
  narrowToUtf16(narrow, codePage, out);
  return out;
}

bool utf16ToNarrow(std::u16string_view text, int codePage, std::string& out, char defaultChar, bool noBestFit) {
  out.clear();
  if (text.empty()) return true;
  switch (codePage) {
    case kCodePageUtf16LE:
    case kCodePageUtf16BE:
      out.resize(text.size() * 2);
      for (std::size_t i = 0; i < text.size(); ++i) {
        char lo = char(text[i] & 0xFF), hi = char(text[i] >> 8);
        out[2 * i] = codePage == kCodePageUtf16LE ? lo : hi;
        out[2 * i + 1] = codePage == kCodePageUtf16LE ? hi : lo;
      }
      return true;
    case kCodePage1252:
      out = utf16ToCp1252(composedFor1252(text), defaultChar);  // with the composite check
      return true;
    case kCodePageUtf8:
      out = utf16ToUtf8(text);
      return true;
    default:
      if (!text_system::utf16ToNarrow(text, codePage, out, defaultChar, noBestFit)) {
        out.clear();
        return false;
      }
      return true;
  }
}

std::string utf16ToNarrow(std::u16string_view text, int codePage, char defaultChar) {
  std::string out;
  utf16ToNarrow(text, codePage, out, defaultChar);
  return out;
}

std::string toNarrowPath(std::u16string_view text, int codePage) {
  // Every unit is below 0x80 here, so narrowing it to a char loses nothing. Empty text also
  // returns here.
  if (allAscii(text)) return std::string(text.begin(), text.end());
  if (codePage != kAnsiCodePage) {
    std::string narrow;
    std::u16string back;
    // The round trip detects loss: in 1252, U+4E2D becomes '?', reads back as U+003F and differs
    // from text, so the UTF-8 form below is used.
    if (utf16ToNarrow(text, codePage, narrow, '?', true) && narrowToUtf16(narrow, codePage, back) && back == text)
      return narrow;
  }
  std::string utf8 = utf16ToUtf8(text);
  if (!utf8.empty() && utf8[0] == '|') return utf8;
  return "|" + utf8;
}

std::u16string fromNarrowPath(std::string_view narrow) {
  if (!narrow.empty() && narrow[0] == '|') return utf8ToUtf16(narrow.substr(1));
  return narrowToUtf16(narrow, kAnsiCodePage);
}

bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b) {
  if (a.size() != b.size()) return false;
  // Settles identical texts, two empty ones included, without the system comparison, so empty
  // input does not reach it.
  if (a == b) return true;
  return text_system::equalIgnoringCase(a, b);
}

bool startsWithIgnoreCase(std::u16string_view text, std::u16string_view probe) {
  if (probe.size() > text.size()) return false;
  return equalsIgnoreCase(text.substr(0, probe.size()), probe);
}

bool endsWithIgnoreCase(std::u16string_view text, std::u16string_view probe) {
  // Without this check the subtraction below would wrap around for a probe longer than the text.
  if (probe.size() > text.size()) return false;
  return equalsIgnoreCase(text.substr(text.size() - probe.size()), probe);
}

namespace {
// The two bounds move inward and never cross. " x\t" ends with begin 1 and end 2; text made only
// of blanks ends with begin == end and gives an empty result.
template <typename Text, typename View>
Text trimmedBlanks(View text) {
  auto blank = [](auto c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; };
  std::size_t begin = 0, end = text.size();
  while (begin < end && blank(text[begin])) ++begin;
  while (end > begin && blank(text[end - 1])) --end;
  return Text(text.substr(begin, end - begin));
}
}  // namespace

std::u16string trimBlanks(std::u16string_view text) { return trimmedBlanks<std::u16string>(text); }
std::string trimBlanks(std::string_view text) { return trimmedBlanks<std::string>(text); }

#if !defined(_WIN32)
// Stand-in for the system services on hosts without them: the ANSI code page is 1252, other code
// pages are not available, and case folding covers the common alphabets.
namespace text_system {
namespace {
// Maps a unit to its capital by range; units outside the ranges come back unchanged. Where
// capitals are even, clearing the lowest bit is enough (0x101 to 0x100); where they are odd, an
// even unit drops by one (0x13A to 0x139).
char16_t upper(char16_t u) {
  if (u >= 'a' && u <= 'z') return u - 32;
  if (u < 0x80) return u;
  // 0xF7 is the division sign; shifting it would make it equal to the multiplication sign, 0xD7.
  if ((u >= 0xE0 && u <= 0xFE && u != 0xF7)) return u - 32;
  if (u == 0xFF) return 0x178;
  if (u >= 0x100 && u <= 0x137 && u != 0x131) return u & ~1;
  if (u >= 0x139 && u <= 0x148) return (u & 1) ? u : u - 1;
  if (u >= 0x14A && u <= 0x177) return u & ~1;
  if (u >= 0x179 && u <= 0x17E) return (u & 1) ? u : u - 1;
  if (u >= 0x3B1 && u <= 0x3CB && u != 0x3C2) return u - 32;
  // Final sigma folds to the same capital as 0x3C3, so both small forms compare equal.
  if (u == 0x3C2) return 0x3A3;
  if (u >= 0x430 && u <= 0x44F) return u - 32;
  if (u >= 0x450 && u <= 0x45F) return u - 80;
  if (u >= 0x460 && u <= 0x4FF) return u & ~1;
  if (u >= 0x561 && u <= 0x586) return u - 48;
  if (u >= 0xFF41 && u <= 0xFF5A) return u - 32;
  return u;
}
}  // namespace

bool narrowToUtf16(std::string_view narrow, int codePage, std::u16string& out) {
  if (codePage != kAnsiCodePage) return false;
  out = cp1252ToUtf16(narrow);
  return true;
}

bool utf16ToNarrow(std::u16string_view text, int codePage, std::string& out, char defaultChar, bool) {
  if (codePage != kAnsiCodePage) return false;
  out = utf16ToCp1252(text, defaultChar);
  return true;
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // Indexes b by the length of a, so the lengths must match; equalsIgnoreCase checks that before
  // calling.
  for (std::size_t i = 0; i < a.size(); ++i)
    if (upper(a[i]) != upper(b[i])) return false;
  return true;
}

}  // namespace text_system
#endif

}  // namespace rp
