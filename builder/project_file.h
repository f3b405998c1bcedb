#pragma once
// Reading a project file (JSON, documented in docs/builder.md) into the builder's model.
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <variant>
#include <vector>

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

// How the reader takes one field: "string", "boolean", "integer" (with its range; decimal or
// "0x" text also accepted), "number", "color" ("#RRGGBB" or an integer), "file" (a path on the
// build machine), "object", "array", "choice" (one of `names` or `numbers`, an integer in
// `range`, or with `nameList` a list of names), or "any" (read by a rule of its own).
// `defaultValue` is the JSON text of the value an omitted field takes, when the builder gives it
// one itself (not an empty text, not one the installer fills in).
struct ProjectField {
  std::string kind;
  std::optional<std::pair<long long, long long>> range;
  std::vector<std::string> names;
  std::vector<long long> numbers;
  bool nameList = false;
  std::string defaultValue;
  friend bool operator==(const ProjectField&, const ProjectField&) = default;
};

// Every field the reader asks for while reading `jsonText`, by path: "product.name",
// "files[].source" (list elements as "[]"), "languages[].strings.{n}" (string numbers). A project
// that sets every field once gives the reader's whole field table (docs/project.schema.json is
// made from it). `error` is set when the text is not a valid project.
std::map<std::string, ProjectField> projectFieldsRead(const std::string& jsonText,
                                                     const std::filesystem::path& baseFolder, ProjectError& error);

}  // namespace rp::builder
