// The system's code page conversions and invariant-locale comparison.
#include <windows.h>

#include "core/text.h"
#include "core/text_system.h"

namespace rp::text_system {

bool narrowToUtf16(std::string_view narrow, int codePage, std::u16string& out) {
  UINT cp = codePage == kAnsiCodePage ? CP_ACP : UINT(codePage);
  DWORD flags = MB_PRECOMPOSED;
  int n = MultiByteToWideChar(cp, flags, narrow.data(), int(narrow.size()), nullptr, 0);
  // Some code pages accept no flags and fail with this error, so the size is asked for again
  // without them. The conversion below must use the same flags, or its length might not equal n.
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = MultiByteToWideChar(cp, flags, narrow.data(), int(narrow.size()), nullptr, 0);
  }
  // Zero can only mean failure here, because callers do not pass empty text.
  if (n <= 0) return false;
  out.resize(n);
  int got = MultiByteToWideChar(cp, flags, narrow.data(), int(narrow.size()), asWide(out), n);
  // A length that differs from the measured one is treated as failure, not as shortened text.
  if (got != n) {
    out.clear();
    return false;
  }
  return true;
}

bool utf16ToNarrow(std::u16string_view text, int codePage, std::string& out, char defaultChar, bool noBestFit) {
  UINT cp = codePage == kAnsiCodePage ? CP_ACP : UINT(codePage);
  bool unicodeTarget = cp == CP_UTF7 || cp == CP_UTF8;
  DWORD flags = unicodeTarget ? 0 : (WC_COMPOSITECHECK | (noBestFit ? WC_NO_BEST_FIT_CHARS : 0));
  char def[2] = {defaultChar, 0};
  // The system rejects a default character for UTF-7 and UTF-8, so none is passed for them.
  const char* defPtr = unicodeTarget ? nullptr : def;
  const wchar_t* src = reinterpret_cast<const wchar_t*>(text.data());
  int n = WideCharToMultiByte(cp, flags, src, int(text.size()), nullptr, 0, defPtr, nullptr);
  if (n == 0 && GetLastError() == ERROR_INVALID_FLAGS) {
    flags = 0;
    n = WideCharToMultiByte(cp, flags, src, int(text.size()), nullptr, 0, defPtr, nullptr);
  }
  if (n <= 0) return false;
  out.resize(n);
  int got = WideCharToMultiByte(cp, flags, src, int(text.size()), out.data(), n, defPtr, nullptr);
  if (got <= 0) {
    out.clear();
    return false;
  }
  out.resize(got);
  return true;
}

bool equalIgnoringCase(std::u16string_view a, std::u16string_view b) {
  // A failed comparison returns 0, which is not CSTR_EQUAL, so it counts as unequal.
  return CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE | SORT_STRINGSORT,
                        reinterpret_cast<const wchar_t*>(a.data()), int(a.size()),
                        reinterpret_cast<const wchar_t*>(b.data()), int(b.size())) == CSTR_EQUAL;
}

}  // namespace rp::text_system

namespace rp {

std::u16string lowerCaseInvariant(std::u16string_view text) {
  // Starting from a copy gives out the length of text before the mapping writes into it. Empty
  // text skips the call, which does not accept a zero length.
  std::u16string out(text);
  if (!out.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, reinterpret_cast<const wchar_t*>(text.data()),
                 static_cast<int>(text.size()), reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  return out;
}

}  // namespace rp
