#include "engine/fonts_win32.h"

#include <windows.h>

#include "config/system_facts.h"
#include "core/file.h"
#include "payload/language_tables.h"
#include "records/install_log.h"
#include "ui/progress_page_win32.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/install_state.h"
#include "payload/archive.h"

namespace rp {
namespace {

std::string quoted(std::string_view text) {
  std::string out = "\"";
  for (char c : text) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::u16string fileNamePart(const std::u16string& path) {
  const size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The name the font list and "ProductFonts" hold: the file's archive name, which is its path
// relative to the Fonts folder ("face.ttf", or "sub\\face.ttf" for a file in a subfolder). A file
// that a destination override put elsewhere is named by its file name.
std::u16string fontFileName(const std::u16string& destination) {
  std::u16string folder = installState().fontsFolder.wide;
  while (!folder.empty() && (folder.back() == u'\\' || folder.back() == u'/')) folder.pop_back();
  if (!folder.empty() && destination.size() > folder.size() + 1 && destination[folder.size()] == u'\\' &&
      equalsIgnoreCase(std::u16string_view(destination).substr(0, folder.size()), folder))
    return destination.substr(folder.size() + 1);
  return fileNamePart(destination);
}

std::u16string replaced(std::u16string text, std::u16string_view placeholder, std::u16string_view value) {
  for (size_t at = text.find(placeholder); at != std::u16string::npos; at = text.find(placeholder, at + value.size()))
    text.replace(at, placeholder.size(), value);
  return text;
}

}  // namespace

std::u16string_view fontListKey() {
  return isNTFamily() ? std::u16string_view(u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts")
                                : std::u16string_view(u"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts");
}

std::string productFontsEntry(std::string_view faceName, std::string_view fileName) {
  return quoted(faceName) + " " + quoted(fileName) + " ";
}

void listProductFont(const FileRecord& record, const std::u16string& destination) {
  if (record.flags & file_flags::kNoUninstallRecord) return;
  installState().fontList += productFontsEntry(record.info, toNarrowPath(fontFileName(destination)));
}

void registerFont(const FileRecord& record, const std::u16string& destination) {
  const std::u16string archiveName = fromNarrowPath(record.name);
  setStatusLine(replaced(languageString(77), u"<file>", archiveName));
  // The font list names files of the Fonts folder relative to it, not by their full paths.
  const std::u16string fileName = fontFileName(destination);
  const std::u16string face = utf8ToUtf16(record.info);
  // The font list entry first, then the running system: a file the system cannot load now is
  // still the product's font, listed like the others and removed with them.
  RegistryKey fonts;
  if (face.empty() || !fonts.openKey(HKEY_LOCAL_MACHINE, fontListKey(), 0, kRegistryWrite) ||
      !fonts.writeText(face, fileName))
    logText(u"Failed to register font \"" + face + u"\": " + utf8ToUtf16(lastErrorText()) +
                         u"\r\n");
  AddFontResourceW(asWide(destination));
  installState().fontsChanged = true;
}


}  // namespace rp
