#include "builder/installer_build.h"

#include <algorithm>
#include <fstream>
#include <system_error>
#include <thread>

#include "builder/default_strings.h"
#include "builder/file_collection.h"
#include "builder/file_source.h"
#include "builder/installer_image.h"
#include "builder/product_flags.h"
#include "core/text.h"
#include "payload/archive_stream_writer.h"
#include "payload/configuration_writer.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"
#include "payload/payload_writer.h"

namespace rp::builder {

namespace fs = std::filesystem;

namespace {

// Thrown by the helpers below when a project value cannot be used. makeConfiguration and
// buildInstaller catch it and add the project file's path, so a new call to such a helper has to
// stay inside one of their try blocks.
struct Failure {
  std::string field;
  std::string message;
};

std::u16string wide(const std::string& utf8) { return utf8ToUtf16(utf8); }

// Narrow text in code page 1252; characters outside it cannot be stored.
std::string narrow(const std::string& utf8, const std::string& field) {
  bool lossless = true;
  std::string out = utf16ToCp1252(utf8ToUtf16(utf8), '?', &lossless);
  if (!lossless) throw Failure{field, "holds characters that code page 1252 cannot store"};
  return out;
}

// The narrow path form: ASCII as it is, anything else as "|" and UTF-8, which reads back the same
// whatever the installing system's code page is.
std::string pathForm(const std::string& utf8) { return toNarrowPath(utf8ToUtf16(utf8), kAnsiCodePage); }

std::string bytes(const std::vector<std::uint8_t>& b) { return std::string(b.begin(), b.end()); }

PayloadTimestamp stamp(const StampValue& s) { return PayloadTimestamp{s.year, s.month, s.day, s.hour, s.minute, s.second}; }

// A BMP file carries a 14-byte file header in front of the packed bitmap the background uses.
std::string packedBitmap(const std::vector<std::uint8_t>& file) {
  // Data without the "BM" mark is passed on whole, so an empty setting stays empty and a bitmap
  // already in packed form is kept. A BMP file of 1,078 bytes gives 1,064.
  if (file.size() > 14 && file[0] == 'B' && file[1] == 'M') return std::string(file.begin() + 14, file.end());
  return bytes(file);
}

// The hash so far comes in as h and the new one goes out, so several buffers can be chained, and
// their order changes the result. The multiplication is meant to wrap at 64 bits.
std::uint64_t fnv1a(std::uint64_t h, const void* data, std::size_t size) {
  const auto* p = static_cast<const std::uint8_t*>(data);
  for (std::size_t i = 0; i < size; ++i) {
    h ^= p[i];
    h *= 0x100000001B3ull;
  }
  return h;
}

// Expects a newly made record, since the lists are appended to and a second run would double them.
// A Failure from narrow can leave the record partly filled. Texts go in as UTF-16, code page 1252
// or the narrow path form depending on the field, so a new field needs the matching helper.
void fillRecord(const Project& project, ConfigurationRecord& r) {
  const ProjectSettings& s = project.settings;
  const CodingOptions& c = project.coding;
  r.productFlags = ProductFlags::fromValue(s.productFlags);
  // The coding options decide the compression and stub checksum bits, whatever the project's raw
  // flag value says. The same compression option later goes to the archive writer, so the flag and
  // the archive agree.
  r.productFlags.flags = c.compressed ? (r.productFlags.flags | kFlagCompressed) : (r.productFlags.flags & ~kFlagCompressed);
  r.productFlags.flagsHigh = c.stubChecksum ? (r.productFlags.flagsHigh | kFlagHighStubChecksum)
                                            : (r.productFlags.flagsHigh & ~kFlagHighStubChecksum);
  r.startMode = s.startMode;
  r.TaskbarText = wide(s.taskbarText);
  r.DisplayTitle = wide(s.displayTitle);
  r.TitleSize = s.titleSize;
  r.progressWindowPosition = s.progressPosition;
  r.statusPause = s.statusPause;
  r.ShortcutMode = s.shortcutMode;
  r.uninstallerTimestamp = stamp(s.uninstallerStamp);
  r.Publisher = wide(s.company);
  r.DisplayName = wide(s.productName);
  r.productDescription = wide(s.description);
  r.Bitness = s.bitness;
  r.sharedFolderBase = s.sharedFolderBase;
  r.SharedPath = wide(s.sharedPath);
  r.portableSharedSubfolder = wide(s.portableSharedPath);
  r.ProductStartMenu = wide(s.startMenuFolder);
  r.DisplayVersion = narrow(s.version, "product.version");
  r.defaultInstallFolderText = wide(s.installFolder);
  r.ProductRegistry = wide(s.registryKey);
  r.registryEntryText = wide(s.registryEntries);
  r.registryMergeText = bytes(s.registryMerge);
  r.BitmapSize = s.bitmapSize;
  r.StretchMode = s.stretchMode;
  r.greetingLinkAddress = wide(s.greetingLink);
  for (const auto& b : s.licences) r.licenceTexts.push_back(bytes(b));
  for (const auto& b : s.readmes) r.readmeTexts.push_back(bytes(b));
  r.UninstallSubdir = wide(s.uninstallSubdir);
  r.uninstallerFileName = pathForm(s.uninstallerName);
  r.uninstallKeyName = wide(s.uninstallKey);
  r.installFolderRegistryValue = narrow(s.installFolderRegistryValue, "product.installFolderRegistryValue");
  r.headerText = wide(s.headerText);
  r.dialogTransition = s.dialogTransition;
  r.TitleColor = s.titleColor;
  r.TitleShadow = s.titleShadow;
  r.TitlePosition = s.titlePosition;
  r.TitleFont = narrow(s.titleFont, "background.titleFont");
  r.TopColor = s.topColor;
  r.BottomColor = s.bottomColor;
  r.backgroundBitmap = packedBitmap(s.backgroundBitmap);
  r.BitmapTPI = s.bitmapTpi;
  r.CopyrightPos = s.copyrightPos;
  r.CopyrightColor = s.copyrightColor;
  r.CopyrightSize = s.copyrightSize;
  r.CopyrightText = wide(s.copyrightText);
  r.CopyrightFont = wide(s.copyrightFont);
  r.masterUninstallKeyName = wide(s.masterKey);
  r.masterDisplayName = wide(s.masterName);
  r.masterMinimumVersion = narrow(s.masterMinVersion, "master.minVersion");
  r.startSound = bytes(s.startSound);
  r.DesktopFolder = wide(s.desktopFolder);
  r.desktopFolderIcon = bytes(s.desktopFolderIcon);
  r.preInstallationBatch = narrow(s.preInstallBatch, "batches.preInstall");
  r.postInstallationBatch = narrow(s.postInstallBatch, "batches.postInstall");
  r.installationExitBatch = narrow(s.exitBatch, "batches.exit");
  r.UninstallBatch1 = narrow(s.uninstallBatch1, "uninstall.batchBefore");
  r.UninstallBatch2 = narrow(s.uninstallBatch2, "uninstall.batchAfter");
  r.upgradeBatch = narrow(s.upgradeBatch, "batches.upgrade");
  r.reinstallBatch = narrow(s.reinstallBatch, "batches.reinstall");
  r.excludedSystems = s.excludedSystems;
  r.archiveInFile = c.archiveInFile ? 1 : 0;
  r.endProgram = wide(s.endProgram);
  r.endFile1 = wide(s.endFile1);
  r.endFile2 = wide(s.endFile2);
  r.startNotificationUrl = narrow(s.startUrl, "notifications.start");
  r.installNotificationUrl = narrow(s.installUrl, "notifications.install");
  r.newInstallationNotificationUrl = narrow(s.newInstallUrl, "notifications.newInstall");
  r.upgradeNotificationUrl = narrow(s.upgradeUrl, "notifications.upgrade");
  r.downgradeNotificationUrl = narrow(s.downgradeUrl, "notifications.downgrade");
  r.reinstallNotificationUrl = narrow(s.reinstallUrl, "notifications.reinstall");
  r.NotifyURL = narrow(s.uninstallUrl, "uninstall.notifyUrl");
  r.linkNotificationUrl = narrow(s.linkUrl, "notifications.link");
  r.upgradeQuestionLimit = narrow(s.upgradeQuestionBelow, "versions.upgradeQuestionBelow");
  r.NoDowngradeBelow = narrow(s.noDowngradeBelow, "versions.noDowngradeBelow");
  r.installationPassword = wide(s.password);
  r.mustUninstallLimit = narrow(s.mustUninstallBelow, "versions.mustUninstallBelow");
  r.firewallText = narrow(s.firewall, "firewall");
  r.AddToPathSubfolder = wide(s.addToPath);
  r.extraSpace = s.extraSpace;
  for (int i = 0; i < kWizardPageCount; ++i) r.pageStyles[i] = static_cast<std::int32_t>(s.pageStyles[i]);
  r.uninstallerIcon = bytes(s.uninstallerIcon);
  auto at = [](const char* list, std::size_t i, const char* field) {
    return std::string(list) + "[" + std::to_string(i) + "]." + field;
  };
  for (std::size_t i = 0; i < s.fileDeletions.size(); ++i) {
    const FileDeletionRule& d = s.fileDeletions[i];
    r.fileDeletions.push_back(FileDeletion{pathForm(d.path), static_cast<std::int8_t>(d.condition),
                                           narrow(d.value, at("fileDeletions", i, "value").c_str()), d.flags});
  }
  for (std::size_t i = 0; i < s.associations.size(); ++i) {
    const AssociationRecord& a = s.associations[i];
    FileAssociation f;
    f.kind = a.kind;
    f.extension = narrow(a.extension, at("associations", i, "extension").c_str());
    f.label = narrow(a.label, at("associations", i, "label").c_str());
    f.description = narrow(a.description, at("associations", i, "description").c_str());
    f.verb = narrow(a.verb, at("associations", i, "verb").c_str());
    f.verbText = narrow(a.verbText, at("associations", i, "verbText").c_str());
    f.command = pathForm(a.command);
    f.language = wide(a.language);
    f.icon = pathForm(a.icon);
    r.fileAssociations.push_back(f);
  }
  for (const builder::ShortcutRecord& sc : s.shortcuts) {
    rp::ShortcutRecord t;
    t.target = wide(sc.target);
    t.name = wide(sc.name);
    t.icon = pathForm(sc.icon);
    t.arguments = wide(sc.arguments);
    t.workingFolder = pathForm(sc.workingFolder);
    t.desktop = sc.desktop;
    t.startMenu = sc.startMenu;
    t.startup = sc.startup;
    t.extraFolder = pathForm(sc.extraFolder);
    t.showMode = sc.showMode;
    t.noUninstallEntries = sc.noUninstallEntries;
    r.shortcuts.push_back(t);
  }
  r.rootShortcutTarget = wide(s.rootShortcutTarget);
  r.rootShortcutName = wide(s.rootShortcutName);
  r.taskbarPinTarget = wide(s.taskbarPinTarget);
  r.taskbarPinName = wide(s.taskbarPinName);
  for (std::size_t i = 0; i < s.uninstallValues.size(); ++i) {
    const builder::UninstallValue& u = s.uninstallValues[i];
    r.extraUninstallValues.push_back(
        rp::UninstallValue{narrow(u.name, at("uninstall.values", i, "name").c_str()), u.type, wide(u.data)});
  }
  r.SupportOffer = narrow(s.supportOffer, "product.supportOffer");
  r.productIcon = bytes(s.productIcon);
  for (std::size_t i = 0; i < s.autoClose.size(); ++i) {
    const builder::AutoCloseRule& a = s.autoClose[i];
    r.autoCloseRules.push_back(rp::AutoCloseRule{narrow(a.windowClass, at("autoClose", i, "windowClass").c_str()),
                                                 narrow(a.windowTitle, at("autoClose", i, "windowTitle").c_str()),
                                                 narrow(a.program, at("autoClose", i, "program").c_str()), a.action,
                                                 a.option});
  }
}

// Builds a table indexed first by string number and then by language, so strings[13][1] is text 13
// in the second language. Names and texts are added in the order of project.languages, which keeps
// their indexes in step.
void fillLanguages(const Project& project, LanguageTables& t) {
  // Starts at the default count and grows to fit the highest number in the project's languages:
  // with a text numbered 120 the table gets 121 rows.
  int count = defaultStringCount();
  for (const ProjectLanguage& l : project.languages)
    if (!l.strings.empty()) count = std::max(count, l.strings.rbegin()->first + 1);
  t.names.clear();
  t.strings.assign(static_cast<std::size_t>(count), {});
  for (const ProjectLanguage& l : project.languages) {
    t.names.push_back(wide(l.name));
    for (int n = 0; n < count; ++n) {
      auto it = l.strings.find(n);
      // A missing text is stored as an empty one, since skipping it would shift later languages to
      // a wrong index. The English defaults are not filled in at this point.
      t.strings[static_cast<std::size_t>(n)].push_back(it == l.strings.end() ? std::u16string() : wide(it->second));
    }
  }
  t.loaded = true;
}

// The archive's records with the sizes their files have now, and where the files are. Nothing of
// the data is read here.
struct ArchiveFiles {
  std::vector<FileRecord> records;
  std::vector<SourceFile> sources;
  std::vector<std::string> fields;  // the project field of each file, for messages
  std::uint64_t bytes = 0;
};

ArchiveFiles archiveFiles(const Project& project) {
  ArchiveFiles files;
  for (const ProjectFile& f : project.files) {
    const std::string field = f.origin.empty() ? "files(" + f.name + ")" : f.origin;
    std::error_code ec;
    const std::uintmax_t size = fs::file_size(f.source, ec);
    if (ec || !fs::is_regular_file(f.source, ec)) throw Failure{field, "cannot read " + pathText(f.source)};
    if (size > static_cast<std::uintmax_t>(kMaxFileSize)) throw Failure{field, pathText(f.source) + " has " + std::to_string(size) + " bytes, more than the " +
                                 std::to_string(kMaxFileSize) + " (1 GiB) an installer can hold in one file"};
    std::optional<StampValue> s = f.stamp ? f.stamp : project.defaultStamp;
    if (!s) s = fileStamp(f.source);
    if (!s) throw Failure{field, "cannot read the time stamp of " + pathText(f.source)};
    FileRecord r;
    r.name = pathForm(f.name);
    r.kind = static_cast<std::int32_t>(f.kind);
    r.flags = f.flags;
    r.attributes = f.attributes;
    r.timestamp = stamp(*s);
    r.info = f.info;  // UTF-8: the installer shows it as display text
    r.icon = pathForm(f.icon);
    r.arguments = narrow(f.arguments, field + ".arguments");
    r.destination = wide(f.destination);
    r.workingFolder = pathForm(f.workingFolder);
    r.packageUiLevel = f.packageUiLevel;
    r.dataSize = static_cast<std::size_t>(size);
    files.records.push_back(std::move(r));
    files.sources.push_back(SourceFile{f.source, size});
    files.fields.push_back(field);
    files.bytes += size;
  }
  return files;
}

// A key derived from everything that goes into the payload: the same project gives the same key.
// The files are read once for it, a piece at a time, before the archive is written.
std::array<std::uint8_t, 8> derivedKey(const ConfigurationRecord& record, const LanguageTables& languages,
                                       const ArchiveFiles& files) {
  std::uint64_t h = 0xCBF29CE484222325ull;
  const std::string stream = writeConfigurationStream(record, languages);
  h = fnv1a(h, stream.data(), stream.size());
  for (std::size_t i = 0; i < files.records.size(); ++i) {
    h = fnv1a(h, files.records[i].name.data(), files.records[i].name.size() + 1);
    if (!readFileInPieces(files.sources[i].path, [&h](const void* data, std::size_t size) { h = fnv1a(h, data, size); }))
      throw Failure{files.fields[i], "cannot read " + pathText(files.sources[i].path)};
  }
  std::array<std::uint8_t, 8> key{};
  for (int i = 0; i < 8; ++i) key[i] = static_cast<std::uint8_t>(h >> (8 * i));
  return key;
}

// Every archive block is coded on its own, so the blocks are shared out among the threads; the
// output depends only on the files and the block size, never on the number of threads.
unsigned codingThreads(int threads) {
  return threads > 0 ? static_cast<unsigned>(threads) : std::min(8u, std::max(1u, std::thread::hardware_concurrency()));
}

// The build itself, into `sink`.
BuildOutput buildInto(const Project& project, const Bytes& runtime, const BuildProgress& progress,
                      const InstallerSink& sink) {
  BuildOutput out;
  ConfigurationRecord record;
  LanguageTables languages;
  if (!makeConfiguration(project, record, languages, out.error)) return out;
  ArchiveFiles files;
  PayloadWriterOptions options;
  PayloadCipher cipher;
  try {
    files = archiveFiles(project);
    options.version = project.payloadVersion;
    options.compressionLevel = project.coding.compressionLevel;
    options.productFlags2.bits = project.settings.productFlags2;
    options.productFlags2.set(kFlag2UninstallerImage, project.coding.uninstallerImage);
    if (project.coding.enciphered) {
      std::array<std::uint8_t, 8> key{};
      if (project.coding.key.size() == 8) std::copy(project.coding.key.begin(), project.coding.key.end(), key.begin());
      else key = derivedKey(record, languages, files);
      cipher.setKey(key.data(), key.size());
      options.cipherKey = key;
      out.key = key;
    }
    options.productFlags2.set(kFlag2Enciphered, project.coding.enciphered);
  } catch (const Failure& f) {
    out.error = ProjectError{pathText(project.file), f.field, f.message};
    return out;
  }

  std::vector<std::int32_t> sizes;
  for (const FileRecord& r : files.records) sizes.push_back(static_cast<std::int32_t>(r.dataSize));
  InstallerParts parts;
  parts.payloadHead = writePayloadHead(record, languages, sizes, options);
  // The runtime refuses a larger configuration block (corrupt code 22): such an installer could
  // never start.
  const std::size_t blockSize = parts.payloadHead.archiveOffset - parts.payloadHead.headerSize;
  if (blockSize > static_cast<std::size_t>(kMaxConfigurationBlockSize)) {
    out.error = ProjectError{pathText(project.file), "",
                             "the coded configuration (" + std::to_string(blockSize) +
                                 " bytes: texts, pictures, sounds and icons) is larger than the " +
                                 std::to_string(kMaxConfigurationBlockSize) + " bytes an installer can hold"};
    return out;
  }
  parts.archiveInFile = project.coding.archiveInFile;
  parts.archive.compressed = project.coding.compressed;
  parts.archive.compressionLevel = project.coding.compressionLevel;
  parts.archive.cipher = project.coding.enciphered ? &cipher : nullptr;
  parts.archive.blockSize = project.coding.blockSize;
  parts.threads = codingThreads(project.coding.threads);
  parts.records = std::move(files.records);

  if (progress.started) progress.started(parts.records.size(), files.bytes);
  if (progress.codingStarted) progress.codingStarted();
  FileDataSource source(files.sources, progress);
  ArchiveRegionSink blocks;
  blocks.blockWritten = progress.blockWritten;
  const InstallerImageResult image = writeInstallerImage(runtime, std::move(parts), source.source(), blocks, sink);
  if (!image.ok) {
    if (image.sourceFailed) out.error = ProjectError{pathText(project.file), files.fields[image.failedFile], source.problem()};
    else out.error = ProjectError{pathText(project.file), "", image.error};
    return out;
  }
  if (progress.archiveWritten) progress.archiveWritten(files.bytes, image.archiveSize, image.blocks);
  if (!project.coding.archiveInFile && image.payloadSize > kLargestMappedPayload)
    out.warnings.push_back("the payload (" + std::to_string(image.payloadSize >> 20) +
                           " MB) is larger than 1 GiB: with the archive in the mapped section it installs only on "
                           "64-bit Windows; set \"coding\": {\"archiveInFile\": true} to install anywhere");
  out.ok = true;
  out.sectionOffset = image.sectionOffset;
  out.payloadSize = static_cast<std::size_t>(image.payloadSize);
  out.archiveOffset = static_cast<std::size_t>(image.archiveOffset);
  out.imageSize = image.imageSize;
  return out;
}

}  // namespace

bool makeConfiguration(const Project& project, ConfigurationRecord& record, LanguageTables& languages,
                       ProjectError& error) {
  try {
    record = ConfigurationRecord{};
    fillRecord(project, record);
    fillLanguages(project, languages);
  } catch (const Failure& f) {
    error = ProjectError{pathText(project.file), f.field, f.message};
    return false;
  }
  return true;
}

bool checkProjectForBuild(const Project& project, ProjectError& error) {
  ConfigurationRecord record;
  LanguageTables languages;
  if (!makeConfiguration(project, record, languages, error)) return false;
  try {
    archiveFiles(project);
  } catch (const Failure& f) {
    error = ProjectError{pathText(project.file), f.field, f.message};
    return false;
  }
  return true;
}

BuildOutput buildInstaller(const Project& project, const Bytes& runtime, const BuildProgress& progress) {
  Bytes image;
  BuildOutput out = buildInto(project, runtime, progress, memorySink(image));
  if (out.ok) out.image = std::move(image);
  return out;
}

BuildOutput buildInstallerFile(const Project& project, const Bytes& runtime, const fs::path& path,
                               const BuildProgress& progress) {
  fs::path temporary = path;
  temporary += ".part";
  BuildOutput out;
  std::error_code ec;
  {
    FileSink file(temporary);
    if (!file.opened()) {
      out.error = ProjectError{pathText(project.file), "", "cannot create " + pathText(temporary)};
      return out;
    }
    out = buildInto(project, runtime, progress, file.sink());
    if (!file.finish() && out.ok) {
      out.ok = false;
      out.error = ProjectError{pathText(project.file), "", "cannot write " + pathText(temporary)};
    }
  }
  if (!out.ok) {
    fs::remove(temporary, ec);
    return out;
  }
  fs::rename(temporary, path, ec);
  if (ec) {
    std::error_code folder;
    const std::string why = fs::is_directory(path, folder) ? "it is a folder" : ec.message();
    fs::remove(temporary, ec);
    out.ok = false;
    out.error = ProjectError{pathText(project.file), "", "cannot replace " + pathText(path) + ": " + why};
  }
  return out;
}

bool writeInstallerFile(const fs::path& path, const Bytes& image, std::string& error) {
  // The image is written beside the target, for "out.exe" as "out.exe.part", and renamed at the
  // end, so a failed write leaves an existing installer as it was.
  fs::path temporary = path;
  temporary += ".part";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    if (!file) {
      error = "cannot create " + pathText(temporary);
      return false;
    }
    file.write(reinterpret_cast<const char*>(image.data()), static_cast<std::streamsize>(image.size()));
    // Closing first pushes buffered bytes out, so a full disk shows up in the check that follows.
    // It also releases the file before the rename below.
    file.close();
    if (!file) {
      std::error_code ec;
      fs::remove(temporary, ec);
      error = "cannot write " + pathText(temporary);
      return false;
    }
  }
  std::error_code ec;
  fs::rename(temporary, path, ec);
  if (ec) {
    fs::remove(temporary, ec);
    error = "cannot replace " + pathText(path);
    return false;
  }
  return true;
}

std::optional<fs::path> findRuntime(const std::string& explicitPath, const std::string& programPath) {
  std::error_code ec;
  // A path given explicitly is returned without checking that it exists, so a mistyped one is not
  // quietly replaced by a runtime found elsewhere.
  if (!explicitPath.empty()) return fs::u8path(explicitPath);
  std::vector<fs::path> candidates;
  fs::path program = fs::u8path(programPath);
#if !defined(_WIN32)
  // On Linux this link names the running program's real file. programPath may be a bare command
  // name, which fs::absolute would place in the current folder; it is used only where the link
  // cannot be read.
  const fs::path self = fs::read_symlink("/proc/self/exe", ec);
  if (!ec && !self.empty()) program = self;
#endif
  const fs::path folder = fs::absolute(program, ec).parent_path();
  // The first candidate that exists wins. For a program in /opt/rp/bin the folders are
  // /opt/rp/bin, /opt/rp/windows and then build/windows under the current folder.
  candidates.push_back(folder / "ramparton-setup.exe");
  candidates.push_back(folder.parent_path() / "windows" / "ramparton-setup.exe");
  candidates.push_back(fs::current_path(ec) / "build" / "windows" / "ramparton-setup.exe");
  for (const fs::path& c : candidates)
    if (fs::is_regular_file(c, ec)) return c;
  return std::nullopt;
}

}  // namespace rp::builder
