#pragma once
// Conversions and comparisons that the running system performs (core/text_win32.cpp on Windows,
// a small portable stand-in on other systems). Used by core/text.cpp only.
#include <string>
#include <string_view>

namespace rp::text_system {

// codePage is a real code page number or -1 (ANSI). Empty input never reaches these.
bool narrowToUtf16(std::string_view narrow, int codePage, std::u16string& out);
bool utf16ToNarrow(std::u16string_view text, int codePage, std::string& out, char defaultChar, bool noBestFit);
// Equal-length texts compared ignoring case in the invariant locale.
bool equalIgnoringCase(std::u16string_view a, std::u16string_view b);

}  // namespace rp::text_system
