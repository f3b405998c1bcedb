/*
 * Fetches a file's version resource into memory, finds the string table of its first translation
 * and returns the cleaned "FileVersion" text. The pointers that VerQueryValueA hands out lead into
 * `block`, so the text is copied before that buffer goes away. A failure on the way yields an
 * empty string.
 */
#include "core/file_version_win32.h"

#include <windows.h>

#include <cstdio>
#include <cstring>
#include <vector>

#include "core/text.h"

namespace rp {

std::string ReadFileVersion(const std::string& path) {
  if (path.empty()) return std::string();
  std::u16string widePath = fromNarrowPath(path);
  const wchar_t* wide = asWide(widePath);

  DWORD handle = 0;
  DWORD size = GetFileVersionInfoSizeW(wide, &handle);
  if (size == 0 || size > 0x7FFFFFFF) return std::string();
  std::vector<unsigned char> block(size);
  if (!GetFileVersionInfoW(wide, 0, size, block.data())) return std::string();

  // First translation: language, then code page; 0x0409 / 1252 when none is listed.
  unsigned language = 0x0409;
  unsigned codePage = 0x04E4;
  void* translation = nullptr;
  UINT translationLength = 0;
  if (VerQueryValueA(block.data(), "\\VarFileInfo\\Translation", &translation,
                     &translationLength) &&
      translation && translationLength >= 4) {
    // One translation is two 16-bit words, 4 bytes; further pairs are ignored.
    WORD pair[2];
    std::memcpy(pair, translation, sizeof pair);
    language = pair[0];
    codePage = pair[1];
  }
  char valuePath[64];
  // Language 0x0409 with code page 1252 gives "\StringFileInfo\040904E4\FileVersion".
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
