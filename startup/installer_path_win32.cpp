// The installer path, from the program's own file to the start-up sequence.
#include "startup/installer_path_win32.h"

#include <windows.h>

#include "config/command_line.h"
#include "config/path_variables.h"
#include "config/run_mode.h"
#include "config/system_facts.h"
#include "core/fatal.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "crash/crash_handler_win32.h"
#include "engine/failure_summary.h"
#include "net/notifications_win32.h"
#include "records/install_log.h"
#include "payload/configuration_reader.h"
#include "payload/corrupt_codes.h"
#include "payload/language_tables.h"
#include "payload/payload_decoding.h"
#include "startup/dispatch.h"
#include "ui/background_window_win32.h"

namespace rp {

namespace {

// Set while the configuration is being read and queried later through fsRedirectionFailed().
bool gFsRedirectionFailed = false;
// Static because disableFsRedirection gets its address from a callback whose own locals are gone
// once it returns.
void* gFsRedirectionSlot = nullptr;

bool readAt(File& file, std::uint64_t offset, void* destination, std::size_t n) {
  if (!file.seekAbsolute(static_cast<std::int64_t>(offset))) return false;
  // An empty read succeeds once the seek has worked.
  return n == 0 || file.readExact(destination, static_cast<std::int32_t>(n));
}

// Adapts readAt to the callback readImageLayout takes; the context must point to an open File.
bool readFileAt(void* context, std::uint64_t offset, void* destination, std::size_t n) {
  return readAt(*static_cast<File*>(context), offset, destination, n);
}

[[noreturn]] void openSelfFailed(const std::u16string& path, FileError error, const File& file) {
  std::u16string message = u"Error code 1: The installer could not open itself.\r\nFilename: " + path + u"\r\nError #";
  // The number's text is plain ASCII, so each character can be widened by itself.
  for (char c : std::to_string(static_cast<int>(error))) message += static_cast<char16_t>(c);
  message += u": " + narrowToUtf16(fileErrorText(error), kCodePage1252);
  (void)file;
  fatalError(std::u16string_view(message));
}

// Self-check and uninstaller image, after the configuration has been read.
void buildSelfCheckAndImage(File& file, InstallerPayload& p, const ConfigurationRecord& record) {
  const SectionEntry& setup = p.layout.sections[static_cast<std::size_t>(p.layout.setupIndex)];
  // A raw-data offset behind the end of the file cannot be read back (and is never allocated).
  if (setup.rawOffset > p.fileSize) corruptInstaller(corrupt::kSelfCheckRead);
  std::string headers(setup.rawOffset, '\0');
  if (!readAt(file, 0, headers.data(), headers.size())) corruptInstaller(corrupt::kSelfCheckRead);
  if (record.productFlags.hasHigh(flags_high::kVerifyStubChecksum) &&
      !stubChecksumMatches(headers, p.layout, p.header.stubChecksum))
    corruptInstaller(corrupt::kStubChecksum);
  if (!productFlags2().has(flags2::kUninstallerFromImage)) {
    p.imageSize = p.fileSize;
    return;
  }
  const std::uint64_t after = std::uint64_t(setup.rawOffset) + setup.rawSize;
  std::string trailing;
  if (after < p.fileSize) {
    trailing.resize(static_cast<std::size_t>(p.fileSize - after));
    if (!readAt(file, after, trailing.data(), trailing.size())) corruptInstaller(corrupt::kTrailingBytesRead);
  }
  if (!buildUninstallerImage(std::move(headers), trailing, p.layout, p.uninstallerImage)) corruptInstaller(corrupt::kSelfCheckRead);
  p.imageSize = p.uninstallerImage.size();
}

}  // namespace

bool fsRedirectionFailed() { return gFsRedirectionFailed; }

void runInstaller() {
  // A crash of the installer ends the run's failure summary, which goes into "Install.log".
  crashLogHooks().writeToInstallLog = [](const std::string& crashText) {
    failureSummary().append(crashText);
    FinishInstallLog(failureSummary().wideText(), false, false);
  };
  InstallerPayload& p = installerPayload();
  const std::u16string path = ownProgramPath();
  p.programPath.assign(asWide(path), path.size());

  // The program's own file and its section table.
  File file;
  const FileError opened = file.open(std::u16string_view(path), kOpenForReading, kAttributeNormal);
  if (opened != FileError::Success) openSelfFailed(path, opened, file);
  p.fileSize = static_cast<std::uint64_t>(file.size());
  if (int code = readImageLayout(&readFileAt, &file, p.layout)) corruptInstaller(code);
  if (p.layout.setupIndex < 0) fatalError(std::string_view(kNoInstallationDataText));
  const SectionEntry& setup = p.layout.sections[static_cast<std::size_t>(p.layout.setupIndex)];
  if (setup.rawOffset == 0) corruptInstaller(corrupt::kNoRawData);
  if (!file.seekAbsolute(setup.rawOffset)) corruptInstaller(corrupt::kCannotSeekSection);

  // The header, read from the image as the loader mapped it.
  p.section = reinterpret_cast<const std::uint8_t*>(GetModuleHandleW(nullptr)) + setup.virtualAddress;
  p.sectionSize = setup.virtualSize != 0 ? setup.virtualSize : setup.rawSize;
  const HeaderReadResult header = readPayloadHeader(p.section, p.sectionSize, p.header);
  if (header.versionMismatch) fatalError(std::string_view(versionMismatchMessage(productLabel(), p.header.version)));
  if (header.corruptCode) corruptInstaller(header.corruptCode);
  productFlags2() = p.header.productFlags2;
  const bool enciphered = p.header.productFlags2.has(flags2::kEnciphered);
  if (enciphered) setCipherKey(p.header.cipherKey.data(), p.header.cipherKey.size());

  // The configuration block.
  std::string block(reinterpret_cast<const char*>(p.section + p.header.configurationBlockOffset),
                    static_cast<std::size_t>(p.header.configurationBlockSize));
  if (int code = decodeConfiguration(block, p.header.configurationChecksum, enciphered ? &payloadCipher() : nullptr))
    corruptInstaller(code);
  if (!isNT52ServerOrNewer() || wineVersion() != nullptr) productFlags2().set(flags2::kButtonPictures, false);

  // The configuration record and the language tables.
  ConfigurationContext context;
  context.silent = silentMode();
  context.automatic = automaticMode();
  context.startMinimised = startMinimised();
  context.productNameOverride = commandLine().productNameOverride;
  context.windowsFolder = pathVariables().winDir();
  context.programsFolder32 = programFilesFolder(1);
  context.programsFolder64 = programFilesFolder(2);
  context.expandPathVariables = [](const std::u16string& text, const ConfigurationRecord& partial) {
    pathVariableContext().takeConfiguration(partial);
    std::u16string expanded = text;
    expandPathVariables(expanded);
    return expanded;
  };
  context.createBackgroundWindow = [](const ConfigurationRecord& partial) { createBackgroundWindow(partial); };
  context.bitnessKnown = [](const ConfigurationRecord& partial) {
    if (partial.Bitness == 1) gFsRedirectionFailed = !disableFsRedirection(&gFsRedirectionSlot);
  };
  ConfigurationRecord& record = configurationRecord();
  if (int code = readConfiguration(block, p.header.configurationChecksum, context, record, languageTables()))
    corruptInstaller(code);
  setAutomaticMode(context.automatic);  // the start mode may have changed it
  block.clear();
  block.shrink_to_fit();
  pathVariableContext().takeConfiguration(record);
  requestNotification(record.startNotificationUrl);

  buildSelfCheckAndImage(file, p, record);
  file.close();
  runStartupSequence();
}

}  // namespace rp
