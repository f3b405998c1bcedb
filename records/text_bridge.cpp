/*
 * Converts between UTF-16, UTF-8 and Windows-1252 with its own tables and bit arithmetic instead
 * of system calls. The conversions between narrow encodings go through UTF-16, and the narrow path
 * form is built on top of them with a leading "|" as the sign for UTF-8. Input that cannot be
 * converted is replaced and never reported, so callers get no failure result.
 */
#include "records/text_bridge.h"

#include <cwctype>

namespace rp::records_text {
namespace {

// Windows-1252 characters 0x80..0x9F; 0 marks the five unassigned bytes, which map to the
// control character of the same value, as the system's conversion does.
constexpr char16_t kHigh1252[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178};

char16_t from1252(unsigned char c) {
  // Byte 0x80 becomes 0x20AC, while the unassigned 0x81 falls through and stays 0x81.
  if (c >= 0x80 && c <= 0x9F && kHigh1252[c - 0x80] != 0) return kHigh1252[c - 0x80];
  return c;
}

int to1252(char16_t c) {
  if (c < 0x80 || (c >= 0xA0 && c <= 0xFF)) return c;
  // Characters below 0x80 have already returned, so a NUL cannot match one of the 0 markers.
  for (int i = 0; i < 32; ++i)
    if (kHigh1252[i] == c) return 0x80 + i;
  // Control characters survive only at the unassigned bytes: 0x81 stays 0x81, but 0x80 gives -1
  // because that byte stands for 0x20AC.
  if (c >= 0x80 && c <= 0x9F && kHigh1252[c - 0x80] == 0) return c;
  return -1;
}

void appendUtf8(std::string& out, char32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

std::string utf8FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF) {
      // Each half carries ten bits: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600.
      char32_t cp = 0x10000 + ((char32_t(c) - 0xD800) << 10) + (char32_t(text[i + 1]) - 0xDC00);
      appendUtf8(out, cp);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      out += '?';
    } else {
      appendUtf8(out, c);
    }
  }
  return out;
}

std::u16string wideFromUtf8(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t len;
    if (c < 0x80) {
      cp = c;
      len = 1;
    } else if ((c & 0xE0) == 0xC0) {
      cp = c & 0x1F;
      len = 2;
    } else if ((c & 0xF0) == 0xE0) {
      cp = c & 0x0F;
      len = 3;
    } else if ((c & 0xF8) == 0xF0) {
      cp = c & 0x07;
      len = 4;
    } else {
      out += char16_t(0xFFFD);
      ++i;
      continue;
    }
    // Checked before the loop reads on, so a sequence cut off by the end of the text is never read
    // past it.
    bool ok = i + len <= text.size();
    for (size_t k = 1; ok && k < len; ++k) {
      unsigned char cc = static_cast<unsigned char>(text[i + k]);
      if ((cc & 0xC0) != 0x80) ok = false;
      else cp = (cp << 6) | (cc & 0x3F);
    }
    // Smallest code point for each length, indexed by `len`. It rejects overlong forms: C0 80
    // decodes to 0, below the 0x80 that two bytes require.
    static constexpr char32_t kMin[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (ok && (cp < kMin[len] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF))) ok = false;
    if (!ok) {
      out += char16_t(0xFFFD);
      // Moves on by one byte only, so a valid character after a broken lead byte is kept: E2 41
      // gives U+FFFD and "A".
      ++i;
      continue;
    }
    if (cp >= 0x10000) {
      // The reverse of the pairing in utf8FromWide: 0x1F600 leaves 0xF600, which splits into D83D
      // and DE00.
      cp -= 0x10000;
      out += char16_t(0xD800 + (cp >> 10));
      out += char16_t(0xDC00 + (cp & 0x3FF));
    } else {
      out += char16_t(cp);
    }
    i += len;
  }
  return out;
}

std::u16string wideFrom1252(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  for (char c : text) out += from1252(static_cast<unsigned char>(c));
  return out;
}

std::string cp1252FromWide(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    char16_t c = text[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
        text[i + 1] <= 0xDFFF)
      ++i;  // one character outside the code page: one "?"
    // `c` still holds the first half of a skipped pair; no surrogate is in the table, so it gives
    // "?".
    int b = to1252(c);
    out += b < 0 ? '?' : static_cast<char>(b);
  }
  return out;
}

std::string utf8From1252(std::string_view text) { return utf8FromWide(wideFrom1252(text)); }

bool isAscii(std::u16string_view text) {
  for (char16_t c : text)
    if (c >= 0x80) return false;
  return true;
}

std::string narrowPathForm(std::u16string_view text) {
  // ASCII bytes mean the same in UTF-8 and Windows-1252, so they need no marker.
  if (isAscii(text)) return std::string(text.begin(), text.end());
  std::string utf8 = utf8FromWide(text);
  if (!utf8.empty() && utf8[0] == '|') return utf8;
  return "|" + utf8;
}

std::u16string fromNarrowPathForm(std::string_view text) {
  if (!text.empty() && text[0] == '|') return wideFromUtf8(text.substr(1));
  return wideFrom1252(text);
}

// Maps each unit by itself, so the length never changes. From 0x100 to 0x17F capitals are mostly
// even and take the next odd number (0x100 to 0x101); in 0x139..0x148 and 0x179..0x17E they are
// odd (0x139 to 0x13A). Whatever the listed ranges leave over depends on the C locale through
// iswupper.
std::u16string lowerCase(std::u16string_view text) {
  std::u16string out(text);
  for (char16_t& c : out) {
    if (c >= u'A' && c <= u'Z') c = c + 32;
    else if (c >= 0xC0 && c <= 0xDE && c != 0xD7) c = c + 32;
    else if (c >= 0x100 && c <= 0x17F && c != 0x130 && c != 0x138 && c != 0x149 && c != 0x178)
      c = ((c >= 0x139 && c <= 0x148) || (c >= 0x179 && c <= 0x17E)) ? ((c & 1) ? c + 1 : c)
                                                                       : (c | 1);
    else if (c == 0x178) c = 0xFF;
    else if (c >= 0x391 && c <= 0x3AB && c != 0x3A2) c = c + 32;
    else if (c >= 0x410 && c <= 0x42F) c = c + 32;
    else if (c >= 0x400 && c <= 0x40F) c = c + 80;
    else if (c > 0x7F && std::iswupper(c)) c = static_cast<char16_t>(std::towlower(c));
  }
  return out;
}

}  // namespace rp::records_text
