#pragma once
// Text conversions used by the records until the core text module is available.
// Narrow texts are Windows-1252 (the installer's ANSI code page) unless stated otherwise.
#include <string>
#include <string_view>

namespace rp::records_text {

std::string utf8FromWide(std::u16string_view text);        // lone surrogates become "?"
std::u16string wideFromUtf8(std::string_view text);        // invalid sequences become U+FFFD
std::u16string wideFrom1252(std::string_view text);
std::string cp1252FromWide(std::u16string_view text);      // unconvertible characters become "?"
std::string utf8From1252(std::string_view text);
// Narrow path form without a code page: ASCII as it is, otherwise "|" and UTF-8.
std::string narrowPathForm(std::u16string_view text);
// Reads the narrow path form back: "|" and UTF-8, otherwise Windows-1252.
std::u16string fromNarrowPathForm(std::string_view text);
std::u16string lowerCase(std::u16string_view text);
bool isAscii(std::u16string_view text);

}  // namespace rp::records_text
