#pragma once
// Turning a project into an installer: the configuration record and language tables, the archive,
// the payload, and the copy of the runtime that carries it in its ".setup" section.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "builder/build_progress.h"
#include "builder/pe_image.h"
#include "builder/project.h"
#include "payload/language_tables.h"
#include "payload/configuration_record.h"

namespace rp::builder {

struct BuildOutput {
  bool ok = false;
  ProjectError error;                       // what went wrong (field empty for non-project problems)
  Bytes image;                              // the installer (buildInstaller only)
  std::uint64_t imageSize = 0;              // its size in bytes
  std::uint32_t sectionOffset = 0;          // file offset of the ".setup" section
  std::size_t payloadSize = 0;
  std::size_t archiveOffset = 0;            // from the section's start
  std::optional<std::array<std::uint8_t, 8>> key;  // the cipher key when enciphered
  std::vector<std::string> warnings;        // what the author should know (the build still succeeded)
};

// The largest payload an installer that reads its archive from the mapped section (archiveInFile
// off) should carry: the image must be mapped whole, in one piece, beside the runtime's own 64 MB.
// A 32-bit process has 2 GB of address space on 32-bit Windows (about 1 GiB of it free in one
// piece after the system libraries), 4 GB on 64-bit Windows (the runtime is large-address-aware),
// where the format's own limit of 2 GiB applies. Beyond this size the builder warns.
inline constexpr std::size_t kLargestMappedPayload = std::size_t(1) << 30;

// The configuration record and the language tables of `project` (texts converted, defaults and
// coding bits applied). Returns false with `error` naming the field that cannot be stored.
bool makeConfiguration(const Project& project, ConfigurationRecord& record, LanguageTables& languages,
                       ProjectError& error);

// Everything a build would refuse before it reads a file's data: texts the payload cannot store,
// files over the format's limits or without a time stamp. Returns false with `error`.
bool checkProjectForBuild(const Project& project, ProjectError& error);

// Builds the installer from `project` and the bytes of the runtime executable. The same project,
// files and runtime always give the same bytes. `progress` hears of the files read and the archive
// written; it has no part in the result. The files are read a piece at a time and coded as they
// come; this form collects the installer in memory (`image`).
BuildOutput buildInstaller(const Project& project, const Bytes& runtime, const BuildProgress& progress = {});

// The same installer written straight to `path` (through a temporary file beside it, removed when
// the build fails): whatever the files' sizes, the builder holds a bounded number of archive
// blocks, never a whole file or the archive. `image` stays empty.
BuildOutput buildInstallerFile(const Project& project, const Bytes& runtime, const std::filesystem::path& path,
                               const BuildProgress& progress = {});

// Writes `image` to `path` through a temporary file beside it, so that a failed build never
// leaves a partial installer. Returns false and sets `error` on failure.
bool writeInstallerFile(const std::filesystem::path& path, const Bytes& image, std::string& error);

// The runtime to use: `explicitPath` when given, else "ramparton-setup.exe" beside the builder
// program, else in build/windows of the tree the builder was built in.
std::optional<std::filesystem::path> findRuntime(const std::string& explicitPath, const std::string& programPath);

}  // namespace rp::builder
