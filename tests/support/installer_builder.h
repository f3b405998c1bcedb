#pragma once
// Building real installers inside a test, with the builder library: a small project described in
// C++ (or as JSON text), its files written to a temporary folder, the installer written beside
// them. Also the byte patching helpers that make damaged payloads for the corrupt-installer tests.
//
//   rp::test::InstallerProject p("E2E Files Demo");          // product name, unique per test
//   p.file("readme.txt", "hello").file("bin\\tool.exe", bytes, {{"kind", "versioned"}});
//   p.json()["options"]["chooseFolder"] = false;             // any project-file field
//   rp::test::BuiltInstaller setup = p.build();              // ASSERT_TRUE(setup.ok) << setup.error;
//   // start setup.path with the runtime's command line ...
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "builder/project.h"
#include "payload/payload_header.h"
#include "tests/support/temp_folder.h"

namespace rp::test {

// The runtime the installers are made from (build/windows/ramparton-setup.exe).
std::filesystem::path runtimeExecutable();

struct BuiltInstaller {
  bool ok = false;
  std::string error;                 // the builder's message when not ok
  std::filesystem::path path;        // the installer
  std::uint32_t sectionOffset = 0;   // file offset of the ".setup" section
  std::size_t payloadSize = 0;
  std::size_t archiveOffset = 0;     // from the section's start
  PayloadHeader header;              // as written
  // File offsets of the parts, for patching.
  std::size_t configurationBlockFileOffset() const { return sectionOffset + header.configurationBlockOffset; }
  std::size_t archiveFileOffset() const { return sectionOffset + archiveOffset; }
};

class InstallerProject {
 public:
  // The product name goes into "product.name"; files and the installer live in a fresh temporary
  // folder owned by this object.
  explicit InstallerProject(const std::string& productName);

  // The project file being built (see docs/builder.md); change any field.
  nlohmann::json& json() { return json_; }
  // Adds a file to "files" with `contents`; `properties` are further fields of the entry
  // ("kind", "destination", "time", ...). The archive name is `name`.
  InstallerProject& file(const std::string& name, const std::string& contents,
                         const nlohmann::json& properties = nlohmann::json::object());
  // Writes a source file into the project folder without listing it (for "folders" entries).
  std::filesystem::path sourceFile(const std::string& relative, const std::string& contents);

  // Test-only payload changes that the project file cannot express.
  std::string payloadVersion = "38.0";

  // Builds into `output` (default: "<product>.exe" in the project folder).
  BuiltInstaller build(const std::filesystem::path& output = {}) const;
  // The parsed model, for checks.
  builder::Project project() const;

  const std::filesystem::path& folder() const { return folder_->path(); }

 private:
  std::unique_ptr<TempFolder> folder_;
  nlohmann::json json_;
  std::string productName_;
};

// Builds from project-file text; relative paths are taken from `baseFolder`.
BuiltInstaller buildInstallerFromJson(const std::string& jsonText, const std::filesystem::path& baseFolder,
                                      const std::filesystem::path& output);

// ---- damaging installers -------------------------------------------------------------------
std::vector<std::uint8_t> readFileBytes(const std::filesystem::path& path);
bool writeFileBytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// Overwrites bytes at a file offset (the file keeps its size).
bool patchFile(const std::filesystem::path& path, std::size_t offset, const std::vector<std::uint8_t>& bytes);
bool patchFileU32(const std::filesystem::path& path, std::size_t offset, std::uint32_t value);
// XORs one byte with 0xFF.
bool flipFileByte(const std::filesystem::path& path, std::size_t offset);
// Appends bytes at the end of the file.
bool appendToFile(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
// File offset of header field `n` (1-based, as in the header layout) of a built installer:
// 1 magic, 2 version, 3 ProductFlags2, 4 block size, 5 configuration checksum, 6 stub checksum,
// 7 payload size, 8 file count, 9 archive size, 10 archive checksum, 11 file size table.
std::size_t headerFieldOffset(const BuiltInstaller& installer, int field);
// Renames the ".setup" section (8 name bytes) of an installer, e.g. to ".setupx" or ".SETUP".
bool renameSetupSection(const std::filesystem::path& path, const std::string& newName);

}  // namespace rp::test
