#pragma once
// Reading a project file (JSON, documented in docs/builder.md) into the builder's model.
#include <filesystem>
#include <optional>
#include <string>
#include <variant>

#include "builder/project.h"

namespace rp::builder {

struct ProjectResult {
  std::optional<Project> project;
  ProjectError error;  // set when project is empty
  bool ok() const { return project.has_value(); }
};

// Reads and checks the project file at `path`; relative paths inside it are taken from the file's
// folder. The file list is collected (folders walked, source files checked) and the default
// English strings are merged in, so a returned project is complete.
ProjectResult loadProjectFile(const std::filesystem::path& path);

// The same for JSON text held in memory (tests, tools). `displayName` names the text in errors;
// `baseFolder` resolves relative paths.
ProjectResult parseProjectText(const std::string& jsonText, const std::string& displayName,
                               const std::filesystem::path& baseFolder);

}  // namespace rp::builder
