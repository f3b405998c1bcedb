#pragma once
// Folder lists in the form of the system search path: folders separated by ";". A folder is
// listed when the text holds it followed by ";", or ends with it (letter case ignored). Adding and
// removing one folder change nothing else in the text: other entries, empty entries and their
// separators stay exactly as they were, whatever the length of the text.
#include <string>
#include <string_view>

namespace rp {

// True when the list holds folder + ";" or ends with the folder (letter case ignored).
bool folderListContains(std::u16string_view list, std::u16string_view folder);

// The list with `folder` appended ("a;b" + "c" -> "a;b;c"; "a;" + "c" -> "a;c"), or unchanged
// when it is already listed. `changed` tells which.
std::u16string folderListWith(std::u16string_view list, std::u16string_view folder, bool* changed = nullptr);

// The list without the first occurrence of folder + ";", or else without a last entry naming the
// folder together with the ";" before it ("a;c;b" -> "a;b", "c;b" -> "b", "a;c" -> "a").
// Unchanged when the folder is not listed so, and when nothing else would be left: an emptied
// search path would leave the system unable to find its own programs.
std::u16string folderListWithout(std::u16string_view list, std::u16string_view folder, bool* changed = nullptr);

}  // namespace rp
