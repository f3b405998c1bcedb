#pragma once
// Text work behind the deferred file operations: editing the pending rename list and the
// "wininit.ini" [rename] section. No system calls here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

// Strips the leading "\", "?" and "!" characters of a pending-rename name ("\??\C:\x", "!\??\C:\x").
std::u16string stripPendingPrefix(std::u16string_view name);

// One dropped pair: the destination of a pending move, or the (non-empty) source of a pending
// deletion.
struct DroppedPendingRename {
  bool move = false;
  std::u16string name;
  bool operator==(const DroppedPendingRename&) const = default;
};

struct PendingRenameCleanup {
  std::vector<std::u16string> list;          // the list to write back (pairs)
  std::vector<DroppedPendingRename> dropped; // in list order, for the run log
  std::vector<std::u16string> recycle;       // temporary move sources to send to the recycle bin
  bool changed = false;
};

// Walks the (source, destination) pairs of the pending rename list. `inSet` is asked with the
// stripped name (prefix removed, not yet lower-cased); it lower-cases as its set needs.
// A pending move onto a file of the set is dropped and its source recycled; a pending deletion
// is kept only when its source is not empty and not in the set. An odd list gets an empty
// destination first.
PendingRenameCleanup cleanPendingRenameList(std::vector<std::u16string> list,
                                            const std::function<bool(const std::u16string&)>& inSet);

// Adds "destination=source" to the [rename] section of a wininit.ini text: directly after the
// "[rename]" text when the section exists, else a new section at the end.
std::string addWininitRename(std::string text, std::string_view destination, std::string_view source);

}  // namespace rp
