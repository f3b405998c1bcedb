#pragma once
// The "FileVersion" text of an existing file's version resource.
#include <string>

namespace rp {

// Reads the "FileVersion" string of the file's version resource under the first translation
// that the resource lists (language 0x0409, code page 1252 when it lists none) and normalises
// it: commas become dots, and blanks, tabs, carriage returns and line feeds are removed.
// `path` is in the narrow path form. Empty when the file has no readable version resource or no
// "FileVersion" under that translation.
std::string ReadFileVersion(const std::string& path);

}  // namespace rp
