#pragma once
// Text conversions of the core library.
//
// std::string holds bytes or narrow text (code page 1252 / the ANSI code page / UTF-8 where a format
// says so, and the narrow path form); std::u16string holds UTF-16 text. Conversions never throw:
// the bool forms report failure and leave the destination empty, the value forms return empty text
// on failure.
//
// Code pages: the portable code converts UTF-8 (65001), UTF-16 LE/BE (1200/1201) and Windows-1252
// (1252; 20127 is read as 1252, while text is written to 20127 by the system) itself, identically
// on every build. Code page -1 means the ANSI code page of the running system: on Windows it and
// every other code page go through the system conversion services (core/text_win32.cpp); the host
// build treats the ANSI code page as 1252 and fails other code pages.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace rp {

inline constexpr int kAnsiCodePage = -1;  // the running system's ANSI code page
inline constexpr int kCodePage1252 = 1252;
inline constexpr int kCodePageUtf8 = 65001;
inline constexpr int kCodePageUtf16LE = 1200;
inline constexpr int kCodePageUtf16BE = 1201;

// UTF-8 <-> UTF-16. Malformed UTF-8 bytes and unpaired surrogates become U+FFFD (UTF-16 side) or
// EF BF BD (UTF-8 side), so these never fail.
std::u16string utf8ToUtf16(std::string_view utf8);
std::string utf16ToUtf8(std::u16string_view text);

// Windows-1252 <-> UTF-16, portable. Every byte converts (the five bytes without a character in
// 1252 map to U+0081, U+008D, U+008F, U+0090, U+009D as the system does). Units without a 1252 byte
// become defaultChar; *lossless (when given) tells whether every unit converted.
std::u16string cp1252ToUtf16(std::string_view narrow);
std::string utf16ToCp1252(std::u16string_view text, char defaultChar = '?', bool* lossless = nullptr);

// Narrow text in a code page -> UTF-16. 1200 copies the bytes as UTF-16 LE, 1201 swaps each pair.
// Fails (out empty) when the code page is not supported or the text does not convert; an empty
// input gives an empty output and success.
bool narrowToUtf16(std::string_view narrow, int codePage, std::u16string& out);
std::u16string narrowToUtf16(std::string_view narrow, int codePage = kAnsiCodePage);

// UTF-16 -> narrow text in a code page. Units that have no character in the code page become
// defaultChar ("?" as callers pass it; not used for UTF-8). Composites are checked: a letter and
// its combining mark become the precomposed character where the code page has one (for 1252 by
// the portable table). noBestFit: on Windows, forbid the system's best-fit substitutions (the
// portable 1252 table never substitutes).
bool utf16ToNarrow(std::u16string_view text, int codePage, std::string& out, char defaultChar = '?',
                   bool noBestFit = false);
std::string utf16ToNarrow(std::u16string_view text, int codePage = kAnsiCodePage, char defaultChar = '?');

// The narrow path form: the lossless 8-bit form of UTF-16 text.
//  - only units below 128: the same characters, one byte each;
//  - else, when a code page is given (not -1) and the text converts there and back unchanged: that
//    conversion;
//  - else "|" followed by the UTF-8 form (the bar is not doubled when the UTF-8 text begins with one).
std::string toNarrowPath(std::u16string_view text, int codePage = kAnsiCodePage);
// Reading it back: "|" + UTF-8, otherwise text in the ANSI code page.
std::u16string fromNarrowPath(std::string_view narrow);

// Comparison ignoring case, as the system does it in the invariant locale (ignore case, string
// sort). On Windows this is CompareStringW; the host build folds the cases of the Latin, Greek,
// Cyrillic and Armenian letters and of the full-width Latin letters.
bool equalsIgnoreCase(std::u16string_view a, std::u16string_view b);
// True when text begins (ends) with probe, ignoring case; an empty probe always matches.
bool startsWithIgnoreCase(std::u16string_view text, std::u16string_view probe);
bool endsWithIgnoreCase(std::u16string_view text, std::u16string_view probe);

// The text without the blanks (space, tab, carriage return, line feed) at either end.
std::u16string trimBlanks(std::u16string_view text);
std::string trimBlanks(std::string_view text);

// ASCII helpers for literals in portable code: u16 from ASCII/Latin-1 bytes, one unit per byte.
std::u16string latin1ToUtf16(std::string_view bytes);

}  // namespace rp

#if defined(_WIN32)
// Views between char16_t and wchar_t text for system calls (wchar_t is 16 bits on Windows).
namespace rp {
static_assert(sizeof(wchar_t) == sizeof(char16_t), "wchar_t must be 16 bits on Windows");
inline const wchar_t* asWide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline wchar_t* asWide(std::u16string& s) { return reinterpret_cast<wchar_t*>(s.data()); }
inline const wchar_t* asWide(const char16_t* s) { return reinterpret_cast<const wchar_t*>(s); }
inline std::wstring_view asWideView(std::u16string_view s) {
  return {reinterpret_cast<const wchar_t*>(s.data()), s.size()};
}
inline std::u16string fromWide(const wchar_t* s) {
  return s ? std::u16string(reinterpret_cast<const char16_t*>(s)) : std::u16string();
}
inline std::u16string fromWide(const wchar_t* s, std::size_t n) {
  return s ? std::u16string(reinterpret_cast<const char16_t*>(s), n) : std::u16string();
}
inline std::u16string fromWide(std::wstring_view s) { return fromWide(s.data(), s.size()); }
// Lower case as the system maps it in the invariant locale (LCMapStringW).
std::u16string lowerCaseInvariant(std::u16string_view text);
}  // namespace rp
#endif
