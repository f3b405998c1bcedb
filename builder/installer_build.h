#pragma once
// Turning a project into an installer: the configuration record and language tables, the archive,
// the payload, and the copy of the runtime that carries it in its ".setup" section.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "builder/build_progress.h"
#include "builder/pe_image.h"
#include "builder/project.h"
#include "payload/language_tables.h"
#include "payload/configuration_record.h"

namespace rp::builder {

struct BuildOutput {
  bool ok = false;
  ProjectError error;                       // what went wrong (field empty for non-project problems)
  Bytes image;                              // the installer
  std::uint32_t sectionOffset = 0;          // file offset of the ".setup" section
  std::size_t payloadSize = 0;
  std::size_t archiveOffset = 0;            // from the section's start
  std::optional<std::array<std::uint8_t, 8>> key;  // the cipher key when enciphered
};

// The configuration record and the language tables of `project` (texts converted, defaults and
// coding bits applied). Returns false with `error` naming the field that cannot be stored.
bool makeConfiguration(const Project& project, ConfigurationRecord& record, LanguageTables& languages,
                       ProjectError& error);

// Builds the installer from `project` and the bytes of the runtime executable. The same project,
// files and runtime always give the same bytes. `progress` hears of the files read and the archive
// written; it has no part in the result.
BuildOutput buildInstaller(const Project& project, const Bytes& runtime, const BuildProgress& progress = {});

// Writes `image` to `path` through a temporary file beside it, so that a failed build never
// leaves a partial installer. Returns false and sets `error` on failure.
bool writeInstallerFile(const std::filesystem::path& path, const Bytes& image, std::string& error);

// The runtime to use: `explicitPath` when given, else "ramparton-setup.exe" beside the builder
// program, else in build/windows of the tree the builder was built in.
std::optional<std::filesystem::path> findRuntime(const std::string& explicitPath, const std::string& programPath);

}  // namespace rp::builder
