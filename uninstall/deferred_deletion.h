#pragma once
// Text work behind the deferred file operations and self-removal: editing the pending rename
// list, the "wininit.ini" [rename] section and the self-removal batch. No system calls here.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace rp {

// Strips the leading "\", "?" and "!" characters of a pending-rename name ("\??\C:\x", "!\??\C:\x").
std::u16string stripPendingPrefix(std::u16string_view name);

struct PendingRenameCleanup {
  std::vector<std::u16string> list;           // the list to write back (pairs)
  std::vector<std::u16string> removedMoves;   // destinations whose pending move was dropped
  std::vector<std::u16string> removedDeletes; // sources whose pending deletion was dropped (non-empty)
  std::vector<std::u16string> recycle;        // temporary move sources to send to the recycle bin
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

// The self-removal batch text (before its code-page treatment): retries deleting the program,
// waits, removes the uninstall subfolder and each parent part up to the install folder, the
// install folder (only when empty) and the batch file itself.
std::u16string selfRemovalBatchText(std::u16string_view programPath, std::u16string_view installFolder,
                                    std::u16string_view uninstallSubdir, std::u16string_view batchPath);

}  // namespace rp
