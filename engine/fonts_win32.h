#pragma once
// Font files (file kind 4): once the file step has written one into the Fonts folder, it is
// registered in the system's font list under its face name, added to the running session, and
// listed in "ProductFonts" for the uninstaller. The run broadcasts the font change once after the
// file loop.
#include <string>
#include <string_view>

#include "payload/archive.h"

namespace rp {

// The system's font list below HKEY_LOCAL_MACHINE.
std::u16string_view fontListKey();

// Registers the font written to `destination`.
void registerFont(const FileRecord& record, const std::u16string& destination);

// Lists the font file in "ProductFonts" (unless its record keeps it out of the uninstall data):
// the file step calls it for every font file it does not skip silently, written or found up to
// date, so that a reinstallation that leaves an unchanged font in place still removes it on
// uninstall.
void listProductFont(const FileRecord& record, const std::u16string& destination);

// One "ProductFonts" pair: the face name and the file name, each in double quotes (a quote inside
// doubled), each followed by a blank.
std::string productFontsEntry(std::string_view faceName, std::string_view fileName);

}  // namespace rp
