#pragma once
// The comma-separated line form used by "Uninstall.DAT" ([AutoClose], [ConditionalDelete]) and by
// the registry entry records.
#include <string>
#include <string_view>
#include <vector>

namespace rp {

// Joins fields with ","; a field is quoted when it holds a comma, double quote, tab, CR, LF, ";"
// or "|", starts with a space, apostrophe or "#", or ends with a space; quotes inside are doubled.
// A record of one empty field is written as two double quotes. No line end is added.
std::string writeCsvLine(const std::vector<std::string>& fields);

// Splits one line into fields; quoted fields lose their quotes and doubled quotes become one.
// An empty line gives no fields. With trimBlanks, spaces and tabs before a field are skipped and
// the blanks around unquoted text (also text after a closing quote) are dropped; quoted text keeps
// its own blanks.
std::vector<std::string> splitCsvLine(std::string_view line, bool trimBlanks = false);

}  // namespace rp
