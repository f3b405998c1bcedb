#pragma once
// `list` and `extract`: the files of a built installer, read with the runtime's own readers and
// every checksum verified, without running it.
#include <filesystem>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "builder/installer_listing.h"

namespace rp::builder {

// Where a file of the archive is written below the output folder: files of the installation
// folder at the top, the others in a folder named after their destination ("_shared", "_fonts",
// "_system", "_uninstall", "_other" for a destination override). Components joined with "/".
// Nothing when the name could leave the folder or cannot be a file name on Windows: empty
// components, "." and "..", a drive or stream colon, a leading separator, device names (CON, NUL,
// COM1, LPT1, ... with or without an extension), trailing dots or blanks, control characters
// and <>"|?*.
std::optional<std::string> extractionName(const FileRecord& record);

// The fault to report for a damaged installer: the first corrupt code the runtime would stop
// with, else the first problem found.
std::string damageText(const Inspection& inspection);

// One line per file: size, time stamp (UTC), attributes and name.
void printFileList(const Inspection& inspection, std::ostream& out);

struct ExtractResult {
  bool ok = false;
  std::string error;      // why nothing (or not everything) was written
  bool damaged = false;   // the error is the installer's damage (damageText) found while writing
  std::size_t written = 0;
};

// Writes every file of a verified inspection below `folder` with its time stamp and read-only
// attribute. Refuses, before writing anything, names that extractionName rejects, two names that
// differ only in letter case, and existing files unless `overwrite`.
ExtractResult extractFiles(const Inspection& inspection, const std::filesystem::path& folder, bool overwrite);

// The same for the installer `installer` whose inspection (read without the data) is `inspection`:
// after the same checks the archive is read a second time and each file written as its data is
// decoded, its checksum checked on the way. A file whose data then fails is removed again and the
// damage reported (`damaged`); the files before it stay.
ExtractResult extractFiles(ArchiveSource& installer, const Inspection& inspection,
                           const std::filesystem::path& folder, bool overwrite);

}  // namespace rp::builder
