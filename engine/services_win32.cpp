/*
 * Forwards calls to the text, log, language, start-up and uninstall modules, converting text types
 * where the two sides differ. Many wrappers share their target's name, so the rp:: prefix is what
 * reaches the other function; without it such a wrapper would call itself without end. The only
 * state held here is the buffer behind runLogText. writeUninstallData does more than forward: it
 * completes the shared uninstall records from the configuration and then writes them, so entries
 * added later are not in that file.
 */
#include "engine/services_win32.h"

#include <windows.h>

#include <vector>

#include "batch/batch_script.h"
#include "config/languages.h"
#include "config/path_variables.h"
#include "engine/install_steps_win32.h"
#include "startup/command_line.h"
#include "startup/exit.h"
#include "startup/installer_payload_win32.h"
#include "startup/run_mode.h"
#include "payload/compare_versions.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/file_version_win32.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "records/install_log.h"
#include "records/language_source.h"
#include "records/uninstall_data.h"
#include "payload/configuration_record.h"

namespace rp::services {

namespace {
const wchar_t* w(std::u16string_view s) { return reinterpret_cast<const wchar_t*>(s.data()); }

std::string& logBuffer() {
  static std::string text;
  return text;
}
}  // namespace

std::string narrowPath(std::u16string_view wide) { return toNarrowPath(wide); }

std::u16string widePath(std::string_view narrow) { return fromNarrowPath(narrow); }

// Unlike narrowPath this can lose characters: one the code page lacks comes back from fromAnsi as
// "?", so a path converted this way may name another file.
std::string ansi(std::u16string_view wide) { return utf16ToNarrow(wide, kAnsiCodePage); }
std::u16string fromAnsi(std::string_view narrow) { return narrowToUtf16(narrow, kAnsiCodePage); }
std::string utf8(std::u16string_view wide) { return utf16ToUtf8(wide); }
std::u16string fromUtf8(std::string_view text) { return utf8ToUtf16(text); }
std::u16string fromCp1252(std::string_view text) { return cp1252ToUtf16(text); }

std::u16string lowerInvariant(std::u16string_view text) {
  std::u16string out(text);
  // LCMapStringW rejects a length of zero, hence the test. This mapping turns one UTF-16 unit into
  // one unit, so a buffer as long as the input is enough, and with an explicit length no
  // terminator is written.
  if (!out.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, w(text), static_cast<int>(text.size()),
                 reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  return out;
}

// Lower-casing comes first, while the text is still UTF-16, so letters outside the ANSI code page
// are folded as well: "C:\App\A.DLL" gives "c:\app\a.dll".
std::string fileSetKey(std::u16string_view path) { return narrowPath(lowerInvariant(path)); }

std::string systemErrorText(uint32_t error) { return rp::systemErrorText(error); }

std::string lastErrorText() { return systemErrorText(GetLastError()); }

void runLog(std::string_view text) { rp::logText(text); }
void runLogWide(std::u16string_view text) { rp::logText(text); }
// Copies the log text into a static string so that a reference can be returned. A later call
// changes what an earlier reference shows, while clearRunLog leaves the copy as it was.
const std::string& runLogText() {
  logBuffer() = rp::runLog().contents();
  return logBuffer();
}
void clearRunLog() { rp::runLog().closeAndDelete(); }

std::u16string expandPathVariables(std::u16string_view text) {
  std::u16string out(text);
  rp::expandPathVariables(out);
  return out;
}

std::u16string languageString(int number) { return rp::languageString(number); }

std::string encodeBatchText(std::u16string_view text) { return EncodeBatch(text, isWindows7OrLater()); }

bool startHiddenCommand(std::u16string_view batchPath) { return StartHiddenCommand(std::u16string(batchPath)); }

bool isNtFamily() { return isNTFamily(); }

}  // namespace rp::services

namespace rp::services {
// Declared [[noreturn]] in the header, so the function called must not come back; returning from
// here would be undefined behaviour.
void corruptInstaller(int code) { rp::corruptInstaller(code); }
}  // namespace rp::services

namespace rp::services {
void addFileEntry(std::string_view narrowPath) { AddUninstallEntry(narrowPath, UninstallEntryKind::FileEntry); }
void addFolderEntry(std::string_view narrowPath) { AddUninstallEntry(narrowPath, UninstallEntryKind::FolderEntry); }
const std::string& uninstallEntryText() { return uninstallRecords().mainEntries(); }
void clearUninstallEntries() { uninstallRecords().clearEntries(); }
std::string languageStringNarrow(int number) { return rp::languageStringNarrow(number); }
}  // namespace rp::services

namespace rp::services {
// The path goes in its narrow form, not through ansi(), so a name outside the code page still
// reaches the reader whole, behind the "|" mark.
std::string readFileVersion(std::u16string_view path) { return ReadFileVersion(toNarrowPath(path)); }
void showStatus(std::u16string_view text) { steps::setStatusLine(std::u16string(text)); }
}  // namespace rp::services

namespace rp::services {
int compareVersions(std::string_view a, std::string_view b) { return rp::compareVersions(a, b); }
}  // namespace rp::services

namespace rp::services {
bool automaticMode() { return rp::automaticMode(); }
bool silentMode() { return rp::silentMode(); }
std::u16string installFolderOverride() { return rp::commandLine().destinationOverride; }
std::u16string launchOnExitCommand() { return rp::commandLine().runAfterInstall; }
// A number outside 1 to 3 gives an empty text, which a caller cannot tell from an option that is
// empty.
std::string batchArgument(int number) {
  const CommandLineSettings& settings = rp::commandLine();
  switch (number) {
    case 1: return settings.preInstallBatch;
    case 2: return settings.postInstallBatch;
    case 3: return settings.exitBatch;
    default: return {};
  }
}
std::u16string commandLine() { return reinterpret_cast<const char16_t*>(GetCommandLineW()); }
void exitInstaller(int code) { rp::exitInstaller(code); }
}  // namespace rp::services

namespace rp::services {
bool writeUninstallData(const std::u16string& folder, std::string& errorText) {
  UninstallRecords& records = uninstallRecords();
  const ConfigurationRecord& config = configurationRecord();
  records.folder = folder;
  // The heading the wizard pages showed: language string 114, else the configured header text
  // (its placeholders were filled in when the configuration was read).
  records.productHeading = languageString(114);
  if (records.productHeading.empty()) records.productHeading = config.headerText;
  // The uninstaller applies the registry entry text again to remove what it created, and the
  // deletion rules meant for uninstallation (the writer keeps only those).
  records.registryText = config.registryEntryText;
  records.fileDeletions = config.fileDeletions;
  // Set before the write, like the fields above, so that language text the records code asks for
  // while writing comes through this callback.
  setRecordsLanguageSource([](int number) { return languageString(number); });
  return WriteUninstallData(&errorText);
}
}  // namespace rp::services
