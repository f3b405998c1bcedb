#pragma once
// Folder lists in the form of the system search path: folders separated by ";". Adding and
// removing one folder change nothing else in the text: other entries, empty entries and their
// separators stay exactly as they were, whatever the length of the text.
#include <string>
#include <string_view>

namespace rp {

// True when one entry of the list names `folder`: letter case and one trailing backslash on either
// side are ignored.
bool folderListContains(std::u16string_view list, std::u16string_view folder);

// The list with `folder` appended ("a;b" + "c" -> "a;b;c"; "a;" + "c" -> "a;c"), or unchanged
// when it is already listed. `changed` tells which.
std::u16string folderListWith(std::u16string_view list, std::u16string_view folder, bool* changed = nullptr);

// The list without the first entry naming `folder`, together with one separator next to it
// ("a;c;b" -> "a;b", "c;b" -> "b", "a;c" -> "a"). Unchanged when the folder is not listed.
std::u16string folderListWithout(std::u16string_view list, std::u16string_view folder, bool* changed = nullptr);

}  // namespace rp
