#pragma once
// Shared files: the system's reference counts ("SharedDLLs") of the reference-counted files of
// this installation, and the "SharedFiles" text of the uninstall entry.
#include <string>

namespace rp {

// Raises the count of each reference-counted file the previous installation did not count yet.
void countSharedFiles();
// The "SharedFiles" text of the uninstall entry: the previous installation's, extended by
// countSharedFiles with each reference-counted file as "\"path\"" (";" between entries).
std::string sharedFilesText();

}  // namespace rp
