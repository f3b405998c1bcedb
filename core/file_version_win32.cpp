#include "core/file_version_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

namespace rp {

namespace {

// The narrow path form back to UTF-16: "|" followed by UTF-8, otherwise the ANSI code page.
std::wstring widePath(const std::string& path) {
  UINT codePage = CP_ACP;
  const char* text = path.c_str();
  int length = int(path.size());
  if (!path.empty() && path[0] == '|') {
    codePage = CP_UTF8;
    ++text;
    --length;
  }
  if (length <= 0) return std::wstring();
  int units = MultiByteToWideChar(codePage, 0, text, length, nullptr, 0);
  if (units <= 0) return std::wstring();
  std::wstring wide(size_t(units), L'\0');
  MultiByteToWideChar(codePage, 0, text, length, wide.data(), units);
  return wide;
}

}  // namespace

std::string ReadFileVersion(const std::string& path) {
  std::wstring wide = widePath(path);
  if (wide.empty()) return std::string();

  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &handle);
  if (size == 0 || size > 0x7FFFFFFF) return std::string();
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(wide.c_str(), 0, size, block.data())) return std::string();

  // First translation: language, then code page; 0x0409 / 1252 when none is listed.
  unsigned language = 0x0409;
  unsigned codePage = 0x04E4;
  void* translation = nullptr;
  UINT translationLength = 0;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation,
                     &translationLength) &&
      translation && translationLength >= 4) {
    WORD pair[2];
    std::memcpy(pair, translation, sizeof pair);
    language = pair[0];
    codePage = pair[1];
  }
  char valuePath[64];
  std::snprintf(valuePath, sizeof valuePath, "\\StringFileInfo\\%04X%04X\\FileVersion", language,
                codePage);

  void* value = nullptr;
  UINT valueLength = 0;
  if (!VerQueryValueA(block.data(), valuePath, &value, &valueLength) || !value)
    return std::string();
  // The reported length counts the terminating zero; never read past the first zero.
  const char* text = static_cast<const char*>(value);
  std::string version(text, strnlen(text, valueLength));

  std::string normalised;
  normalised.reserve(version.size());
  for (char c : version) {
    if (c == ',') c = '.';
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n') continue;
    normalised += c;
  }
  return normalised;
}

}  // namespace rp
