#pragma once
// Gathering the files of a project from the build machine: folder walks and time stamps.
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/project.h"

namespace rp::builder {

struct FolderEntry {
  std::filesystem::path source;
  std::string relativeName;  // UTF-8, components joined with "\"
};

// Lists the regular files below `folder` (into subfolders when `recursive`), sorted by their
// relative names byte for byte so that the archive order never depends on the file system.
// Returns false and sets `error` when the folder cannot be read.
bool listFolder(const std::filesystem::path& folder, bool recursive, std::vector<FolderEntry>& out,
                std::string& error);

// The last write time of a file as a UTC stamp (whole seconds); nothing when it cannot be read.
std::optional<StampValue> fileStamp(const std::filesystem::path& file);

// Reads a whole file; false when it cannot be read.
bool readWholeFile(const std::filesystem::path& file, std::vector<std::uint8_t>& out);

// UTF-8 form of a path, "\" between components when `backslashes`.
std::string pathText(const std::filesystem::path& p, bool backslashes = false);

// True when `name` matches the wildcard `pattern` ("*" any run, "?" one character), ignoring ASCII
// case. Used by the include and exclude lists of folder entries.
bool wildcardMatch(const std::string& pattern, const std::string& name);

}  // namespace rp::builder
