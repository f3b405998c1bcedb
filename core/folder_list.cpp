/*
 * Searches and edits a list of folders separated by semicolons as plain text, ignoring letter
 * case. A folder is looked for with a semicolon after it, or at the end of the list where none
 * follows. Both editing functions build a new string and report through the optional `changed`
 * whether it differs.
 */
#include "core/folder_list.h"

#include "core/text.h"

namespace rp {
namespace {

// Position of the first occurrence of `probe` in `text`, letter case ignored; npos when none.
size_t findIgnoringCase(std::u16string_view text, std::u16string_view probe) {
  if (probe.empty() || probe.size() > text.size()) return std::u16string_view::npos;
  for (size_t at = 0; at + probe.size() <= text.size(); ++at)
    if (equalsIgnoreCase(text.substr(at, probe.size()), probe)) return at;
  return std::u16string_view::npos;
}

}  // namespace

bool folderListContains(std::u16string_view list, std::u16string_view folder) {
  if (folder.empty()) return false;
  const std::u16string entry = std::u16string(folder) + u";";
  return findIgnoringCase(list, entry) != std::u16string_view::npos || endsWithIgnoreCase(list, folder);
}

std::u16string folderListWith(std::u16string_view list, std::u16string_view folder, bool* changed) {
  std::u16string out(list);
  const bool add = !folder.empty() && !folderListContains(list, folder);
  if (add) {
    // "A" and "A;" both become "A;B", and an empty list becomes "B".
    if (!out.empty() && out.back() != u';') out += u';';
    out += folder;
  }
  if (changed) *changed = add;
  return out;
}

std::u16string folderListWithout(std::u16string_view list, std::u16string_view folder, bool* changed) {
  std::u16string out(list);
  if (changed) *changed = false;
  if (folder.empty()) return out;
  const std::u16string entry = std::u16string(folder) + u";";
  if (const size_t at = findIgnoringCase(list, entry); at != std::u16string_view::npos) {
    // The semicolon goes with its folder: "A;B;C" without "B" is "A;C".
    out.erase(at, entry.size());
  } else if (list.size() > folder.size() && endsWithIgnoreCase(list, folder) &&
             list[list.size() - folder.size() - 1] == u';') {
    // The last folder has no semicolon after it, so the one before it goes: "A;B" becomes "A".
    out.erase(list.size() - folder.size() - 1);
  } else {
    return out;
  }
  // A removal never empties the list: "A;" without "A" comes back as it was, with `changed` still
  // false.
  if (out.empty()) return std::u16string(list);
  if (changed) *changed = true;
  return out;
}

}  // namespace rp
