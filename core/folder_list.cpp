#include "core/folder_list.h"

#include "core/text.h"

namespace rp {
namespace {

std::u16string_view withoutTrailingBackslash(std::u16string_view folder) {
  if (folder.size() > 1 && (folder.back() == u'\\' || folder.back() == u'/')) folder.remove_suffix(1);
  return folder;
}

bool namesFolder(std::u16string_view entry, std::u16string_view folder) {
  return !entry.empty() && equalsIgnoreCase(withoutTrailingBackslash(entry), withoutTrailingBackslash(folder));
}

// Position and length of the first entry naming `folder`; npos when none does.
size_t findEntry(std::u16string_view list, std::u16string_view folder, size_t& length) {
  size_t start = 0;
  for (;;) {
    size_t end = list.find(u';', start);
    const size_t stop = end == std::u16string_view::npos ? list.size() : end;
    if (namesFolder(list.substr(start, stop - start), folder)) {
      length = stop - start;
      return start;
    }
    if (end == std::u16string_view::npos) return std::u16string_view::npos;
    start = end + 1;
  }
}

}  // namespace

bool folderListContains(std::u16string_view list, std::u16string_view folder) {
  size_t length = 0;
  return findEntry(list, folder, length) != std::u16string_view::npos;
}

std::u16string folderListWith(std::u16string_view list, std::u16string_view folder, bool* changed) {
  std::u16string out(list);
  const bool add = !folder.empty() && !folderListContains(list, folder);
  if (add) {
    if (!out.empty() && out.back() != u';') out += u';';
    out += folder;
  }
  if (changed) *changed = add;
  return out;
}

std::u16string folderListWithout(std::u16string_view list, std::u16string_view folder, bool* changed) {
  std::u16string out(list);
  size_t length = 0;
  const size_t at = folder.empty() ? std::u16string_view::npos : findEntry(list, folder, length);
  if (changed) *changed = at != std::u16string_view::npos;
  if (at == std::u16string_view::npos) return out;
  if (at + length < out.size()) out.erase(at, length + 1);   // the entry and the ";" after it
  else if (at > 0) out.erase(at - 1, length + 1);            // a last entry and the ";" before it
  else out.clear();                                          // the only entry
  return out;
}

}  // namespace rp
