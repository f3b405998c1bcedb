/*
 * Turns a JSON description held in memory into a real installer on disk, and offers byte-level
 * edits to damage it. InstallerProject gathers entries and source files in its temporary folder;
 * build() parses the JSON, applies payloadVersion and hands the model to buildProject, which
 * buildInstallerFromJson uses too. The offsets recorded in BuiltInstaller feed headerFieldOffset,
 * whose result suits the patch helpers. Apart from appendToFile, the edits load the whole file,
 * change it in memory and write it back.
 */
#include "tests/support/installer_builder.h"

#include <fstream>

#include "builder/file_collection.h"
#include "builder/installer_build.h"
#include "builder/pe_image.h"
#include "builder/project_file.h"
#include "tests/support/test_paths.h"

namespace rp::test {

namespace fs = std::filesystem;

// Looks in binaryDir() first, then in the source tree. The fallback is returned without a check,
// so a missing runtime surfaces as the "cannot read the runtime" error of buildProject.
fs::path runtimeExecutable() {
  fs::path p = fs::path(binaryDir()) / "ramparton-setup.exe";
  std::error_code ec;
  if (!fs::is_regular_file(p, ec)) p = fs::path(sourceDir()) / "build" / "windows" / "ramparton-setup.exe";
  return p;
}

namespace {

BuiltInstaller buildProject(builder::Project project, const fs::path& output) {
  BuiltInstaller result;
  builder::Bytes runtime;
  const fs::path runtimePath = runtimeExecutable();
  if (!builder::readWholeFile(runtimePath, runtime)) {
    result.error = "cannot read the runtime " + builder::pathText(runtimePath);
    return result;
  }
  const builder::BuildOutput out = builder::buildInstaller(project, runtime);
  if (!out.ok) {
    result.error = out.error.text();
    return result;
  }
  std::string error;
  if (!builder::writeInstallerFile(output, out.image, error)) {
    result.error = error;
    return result;
  }
  result.path = output;
  result.sectionOffset = out.sectionOffset;
  result.payloadSize = out.payloadSize;
  result.archiveOffset = out.archiveOffset;
  // Reads the header back from the image in memory, which fills result.header for the offset
  // helpers and catches a header the reader rejects. The path is already set by now, so callers
  // must test ok and not the path.
  const int code = readPayloadHeader(out.image.data() + out.sectionOffset, out.payloadSize, result.header,
                                     project.payloadVersion.c_str())
                       .corruptCode;
  if (code != 0) {
    result.error = "the built payload header does not read back (code " + std::to_string(code) + ")";
    return result;
  }
  result.ok = true;
  return result;
}

}  // namespace

InstallerProject::InstallerProject(const std::string& productName)
    : folder_(std::make_unique<TempFolder>("setup")), productName_(productName) {
  json_ = nlohmann::json::object();
  json_["product"]["name"] = productName;
  json_["files"] = nlohmann::json::array();
}

InstallerProject& InstallerProject::file(const std::string& name, const std::string& contents,
                                         const nlohmann::json& properties) {
  // The entry's index becomes a folder, so two entries with the same file name keep separate
  // sources: files/0/readme.txt and files/1/readme.txt.
  const std::string source = "files/" + std::to_string(json_["files"].size()) + "/" +
                             builder::pathText(fs::u8path(name).filename());
  folder_->write(source, contents);
  // The source and name are set after this copy, so they win over equal keys in properties.
  nlohmann::json entry = properties;
  entry["source"] = source;
  entry["name"] = name;
  json_["files"].push_back(entry);
  return *this;
}

fs::path InstallerProject::sourceFile(const std::string& relative, const std::string& contents) {
  return folder_->write(relative, contents);
}

// A description that does not parse gives a default Project without a message; build() reports the
// error text.
builder::Project InstallerProject::project() const {
  builder::ProjectResult r = builder::parseProjectText(json_.dump(2), productName_ + ".json", folder_->path());
  if (!r.ok()) return builder::Project{};
  builder::Project p = *r.project;
  p.payloadVersion = payloadVersion;
  return p;
}

BuiltInstaller InstallerProject::build(const fs::path& output) const {
  builder::ProjectResult r = builder::parseProjectText(json_.dump(2), productName_ + ".json", folder_->path());
  if (!r.ok()) {
    BuiltInstaller failed;
    failed.error = r.error.text();
    return failed;
  }
  builder::Project p = *r.project;
  p.payloadVersion = payloadVersion;
  std::string name = productName_;
  // Characters that Windows forbids in file names become underscores, so "A/B: C" gives "A_B_
  // C.exe". The product name inside the JSON stays as it was.
  for (char& c : name)
    if (c == '\\' || c == '/' || c == ':' || c == '*' || c == '?' || c == '"' || c == '<' || c == '>' || c == '|') c = '_';
  return buildProject(std::move(p), output.empty() ? folder_->path() / fs::u8path(name + ".exe") : output);
}

BuiltInstaller buildInstallerFromJson(const std::string& jsonText, const fs::path& baseFolder, const fs::path& output) {
  builder::ProjectResult r = builder::parseProjectText(jsonText, "project.json", baseFolder);
  if (!r.ok()) {
    BuiltInstaller failed;
    failed.error = r.error.text();
    return failed;
  }
  return buildProject(*r.project, output);
}

std::vector<std::uint8_t> readFileBytes(const fs::path& path) {
  std::vector<std::uint8_t> bytes;
  builder::readWholeFile(path, bytes);
  return bytes;
}

bool writeFileBytes(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool patchFile(const fs::path& path, std::size_t offset, const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> all = readFileBytes(path);
  // A patch that would run past the end is refused before anything is written: in a 10-byte file
  // two bytes fit at offset 8, three do not.
  if (offset + bytes.size() > all.size()) return false;
  std::copy(bytes.begin(), bytes.end(), all.begin() + static_cast<std::ptrdiff_t>(offset));
  return writeFileBytes(path, all);
}

bool patchFileU32(const fs::path& path, std::size_t offset, std::uint32_t value) {
  // Lowest byte first: 0x11223344 is stored as 44 33 22 11.
  return patchFile(path, offset,
                   {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8),
                    static_cast<std::uint8_t>(value >> 16), static_cast<std::uint8_t>(value >> 24)});
}

bool flipFileByte(const fs::path& path, std::size_t offset) {
  std::vector<std::uint8_t> all = readFileBytes(path);
  if (offset >= all.size()) return false;
  all[offset] ^= 0xFF;
  return writeFileBytes(path, all);
}

bool appendToFile(const fs::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::app);
  out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

std::size_t headerFieldOffset(const BuiltInstaller& installer, int field) {
  // The version is text of varying length plus one terminating byte, between the 4-byte magic and
  // the 4-byte fields. For "38.0" those fields start at 4 + 4 + 1 = 9, so field 5 lies at 9 + 8 =
  // 17 from the section start. A number outside 1 to 11 gives the section start, like field 1.
  const std::size_t afterVersion = 4 + installer.header.version.size() + 1;
  std::size_t offset = 0;
  if (field == 1) offset = 0;
  else if (field == 2) offset = 4;
  else if (field >= 3 && field <= 11) offset = afterVersion + 4u * static_cast<std::size_t>(field - 3);
  return installer.sectionOffset + offset;
}

bool renameSetupSection(const fs::path& path, const std::string& newName) {
  std::vector<std::uint8_t> all = readFileBytes(path);
  const auto pe = builder::readPeLayout(all);
  if (!pe) return false;
  const int index = pe->findSection(".setup");
  if (index < 0) return false;
  const std::size_t at = pe->sectionTableOffset + 40u * static_cast<std::size_t>(index);
  // The name takes the first 8 bytes of a 40-byte section header; a shorter one is padded with
  // zeros, a longer one is cut. The checksum covers these bytes, so it is updated after them.
  for (std::size_t i = 0; i < 8; ++i) all[at + i] = i < newName.size() ? static_cast<std::uint8_t>(newName[i]) : 0;
  builder::updateImageChecksum(all);
  return writeFileBytes(path, all);
}

}  // namespace rp::test
