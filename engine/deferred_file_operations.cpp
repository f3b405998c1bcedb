#include "engine/deferred_file_operations.h"

#include "core/path.h"

namespace rp {

std::u16string stripPendingPrefix(std::u16string_view name) {
  size_t i = 0;
  while (i < name.size() && (name[i] == u'\\' || name[i] == u'?' || name[i] == u'!')) ++i;
  return std::u16string(name.substr(i));
}

PendingRenameCleanup cleanPendingRenameList(std::vector<std::u16string> list,
                                            const std::function<bool(const std::u16string&)>& inSet) {
  PendingRenameCleanup out;
  if (list.size() % 2 != 0) list.emplace_back();
  for (size_t i = 0; i + 1 < list.size(); i += 2) {
    const std::u16string& source = list[i];
    const std::u16string& destination = list[i + 1];
    if (!destination.empty()) {
      std::u16string target = stripPendingPrefix(destination);
      if (inSet(target)) {
        out.dropped.push_back({true, target});
        out.recycle.push_back(stripPendingPrefix(source));
        out.changed = true;
        continue;
      }
    } else {
      std::u16string deleted = stripPendingPrefix(source);
      if (deleted.empty() || inSet(deleted)) {
        if (!deleted.empty()) out.dropped.push_back({false, deleted});
        out.changed = true;
        continue;
      }
    }
    out.list.push_back(source);
    out.list.push_back(destination);
  }
  return out;
}

std::string addWininitRename(std::string text, std::string_view destination, std::string_view source) {
  std::string line = std::string(destination) + "=" + std::string(source);
  size_t section = text.find("[rename]");
  if (section == std::string::npos) {
    if (!text.empty() && text.back() != '\n') text += "\r\n";
    text += "[rename]\r\n" + line;
  } else {
    // 8 is the length of "[rename]", so the new line becomes the first entry of the section.
    text.insert(section + 8, "\r\n" + line);
  }
  return text;
}

}  // namespace rp
