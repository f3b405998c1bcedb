/*
 * Converts between UTF-16 strings, Windows wide strings and narrow code-page text, and turns
 * system error codes into messages. The narrow path and fatal message functions build on toUtf16
 * and fromUtf16, which return an empty string when the system call fails, so callers cannot tell a
 * failure from empty input by the result alone.
 */
#pragma once
// Small conversions used by the registry, process and system-facts code until the shared text
// module provides them.
#include <windows.h>

#include <string>
#include <string_view>

namespace rp::local {

// The pointer belongs to s and is valid only while s lives unchanged.
inline const wchar_t* wide(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
inline std::u16string fromWide(const wchar_t* s, size_t n) {
  return std::u16string(reinterpret_cast<const char16_t*>(s), n);
}
inline std::u16string fromWide(const wchar_t* s) { return s ? fromWide(s, wcslen(s)) : std::u16string(); }

inline std::u16string toUtf16(std::string_view text, UINT codePage) {
  if (text.empty()) return {};
  // The first call only measures. The explicit input length means the text needs no terminator and
  // n counts none.
  int n = MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), nullptr, 0);
  if (n <= 0) return {};
  std::u16string out(size_t(n), u'\0');
  MultiByteToWideChar(codePage, 0, text.data(), int(text.size()), reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

inline std::string fromUtf16(std::u16string_view text, UINT codePage) {
  if (text.empty()) return {};
  const wchar_t* w = reinterpret_cast<const wchar_t*>(text.data());
  // For UTF-8 and UTF-7 the system call fails if a default character is passed, so these get null.
  const bool utf = codePage == CP_UTF8 || codePage == CP_UTF7;
  const char* fallback = utf ? nullptr : "?";
  int n = WideCharToMultiByte(codePage, 0, w, int(text.size()), nullptr, 0, fallback, nullptr);
  if (n <= 0) return {};
  std::string out(size_t(n), '\0');
  WideCharToMultiByte(codePage, 0, w, int(text.size()), out.data(), n, fallback, nullptr);
  return out;
}

// Narrow path form: "|" + UTF-8, otherwise the ANSI code page.
inline std::u16string fromNarrowPath(std::string_view text) {
  if (!text.empty() && text[0] == '|') return toUtf16(text.substr(1), CP_UTF8);
  return toUtf16(text, CP_ACP);
}
inline std::string toNarrowPath(std::u16string_view text) {
  bool ascii = true;
  for (char16_t c : text)
    if (c >= 128) ascii = false;
  if (ascii) return std::string(text.begin(), text.end());
  std::string ansi = fromUtf16(text, CP_ACP);
  // The ANSI form is used only if it converts back to the same text; a character replaced by "?"
  // or a lookalike would name another file. Otherwise the path is written as "|" and UTF-8.
  if (toUtf16(ansi, CP_ACP) == text) return ansi;
  std::string utf8 = fromUtf16(text, CP_UTF8);
  return (!utf8.empty() && utf8[0] == '|') ? utf8 : "|" + utf8;
}

inline std::u16string systemErrorText(DWORD error) {
  if (error == 0) return {};
  if (error == 86) return u"Incorrect password.";
  wchar_t* buffer = nullptr;
  // The system allocates the text and stores its address in buffer, hence the cast and LocalFree.
  // No arguments are supplied, so inserts must be ignored.
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT),
                           reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text = n ? fromWide(buffer, n) : std::u16string();
  if (buffer) LocalFree(buffer);
  // "Access is denied.\r\n" becomes "Access is denied".
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' ' || text.back() == u'.'))
    text.pop_back();
  return text;
}

// Ends the process with a fatal message (the shared fatal-error hook replaces this).
[[noreturn]] inline void fatal(const std::string& narrowText) {
  std::u16string text = toUtf16(narrowText, CP_ACP);
  MessageBoxW(nullptr, wide(text), L"Error", MB_OK | MB_ICONERROR);
  ExitProcess(1);
}

}  // namespace rp::local
