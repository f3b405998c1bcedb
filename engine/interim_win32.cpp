/*
 * Carries the install engine's service calls to the modules that own them, converting text where
 * the two sides use different forms. Conversions between UTF-16 and a given code page run through
 * the two local helpers toCodePage and fromCodePage, while the path form is left to the core
 * functions. Most other functions pass straight through to one of the same or similar name in rp.
 * The uninstall functions work on the shared uninstall records, so entries added earlier are still
 * there when the data is written.
 */
#include "engine/interim_win32.h"

#include <windows.h>

#include <vector>

#include "batch/batch_script.h"
#include "config/languages.h"
#include "config/path_variables.h"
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

namespace rp::interim {

namespace {
// Relies on wchar_t having 16 bits, as on Windows. A view need not end in a null, so callers pass
// its length as well.
const wchar_t* w(std::u16string_view s) { return reinterpret_cast<const wchar_t*>(s.data()); }

// Converts in two calls: the first measures, the second fills a string of that size. Empty text
// returns early because the system function rejects a length of 0, and `lossy` is then left unset,
// so callers must initialise it.
std::string toCodePage(UINT codePage, std::u16string_view wide, BOOL* lossy = nullptr) {
  if (wide.empty()) return {};
  DWORD flags = 0;
  BOOL used = FALSE;
  // For UTF-8 the system function fails if given a replacement character or a used-default
  // pointer, so both are null there and `lossy` comes back FALSE.
  BOOL* usedPtr = (codePage == CP_UTF8) ? nullptr : &used;
  // With an explicit length no terminating null is counted: U+00E9 gives n = 1 in code page 1252
  // and n = 2 in UTF-8.
  int n = WideCharToMultiByte(codePage, flags, w(wide), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, usedPtr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, w(wide), static_cast<int>(wide.size()), out.data(), n,
                      codePage == CP_UTF8 ? nullptr : "?", usedPtr);
  if (lossy) *lossy = used;
  return out;
}

// The counterpart of toCodePage, with the same measure-then-fill calls. Flags 0 means that invalid
// bytes do not make the conversion fail.
std::u16string fromCodePage(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

// Owns the text that runLogText hands out by reference.
std::string& logBuffer() {
  static std::string text;
  return text;
}
}  // namespace

std::string narrowPath(std::u16string_view wide) { return toNarrowPath(wide); }

std::u16string widePath(std::string_view narrow) { return fromNarrowPath(narrow); }

std::string ansi(std::u16string_view wide) { return toCodePage(CP_ACP, wide); }
std::u16string fromAnsi(std::string_view narrow) { return fromCodePage(CP_ACP, narrow); }
std::string utf8(std::u16string_view wide) { return toCodePage(CP_UTF8, wide); }
std::u16string fromUtf8(std::string_view text) { return fromCodePage(CP_UTF8, text); }
std::u16string fromCp1252(std::string_view text) { return fromCodePage(1252, text); }

// This mapping works unit by unit and keeps the length, so a buffer as long as the input is
// enough.
std::u16string lowerInvariant(std::u16string_view text) {
  std::u16string out(text);
  if (!out.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, w(text), static_cast<int>(text.size()),
                 reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  return out;
}

// Lower-casing comes first, while the text is still UTF-16, so letters outside ASCII are folded
// too. "C:\App\A.TXT" and "c:\app\a.txt" both give "c:\app\a.txt".
std::string fileSetKey(std::u16string_view path) { return narrowPath(lowerInvariant(path)); }

// The rp:: prefix is needed here and in the other forwarders of the same name: without it the call
// would find this function again and recurse.
std::string systemErrorText(uint32_t error) { return rp::systemErrorText(error); }

// Call this directly after the failing call, since another system call in between may replace the
// error number.
std::string lastErrorText() { return systemErrorText(GetLastError()); }

void runLog(std::string_view text) { rp::logText(text); }
void runLogWide(std::u16string_view text) { rp::logText(text); }
// Each call refreshes the same buffer, so a reference kept from an earlier call shows the newer
// text.
const std::string& runLogText() {
  logBuffer() = rp::runLog().contents();
  return logBuffer();
}
void clearRunLog() { rp::runLog().closeAndDelete(); }

// The rp function edits its argument in place, hence the copy.
std::u16string expandPathVariables(std::u16string_view text) {
  std::u16string out(text);
  rp::expandPathVariables(out);
  return out;
}

std::u16string languageString(int number) { return rp::languageString(number); }

std::string encodeBatchText(std::u16string_view text) { return EncodeBatch(text, isWindows7OrLater()); }

bool startHiddenCommand(std::u16string_view batchPath) { return StartHiddenCommand(std::u16string(batchPath)); }

bool isNtFamily() { return isNTFamily(); }

}  // namespace rp::interim

namespace rp::interim {
void corruptInstaller(int code) { rp::corruptInstaller(code); }
}  // namespace rp::interim

namespace rp::interim {
// The path must already be in narrow form; nothing is converted here.
void addFileEntry(std::string_view narrowPath) { AddUninstallEntry(narrowPath, UninstallEntryKind::FileEntry); }
void addFolderEntry(std::string_view narrowPath) { AddUninstallEntry(narrowPath, UninstallEntryKind::FolderEntry); }
const std::string& uninstallEntryText() { return uninstallRecords().mainEntries(); }
void clearUninstallEntries() { uninstallRecords().clearEntries(); }
std::string languageStringNarrow(int number) {
  BOOL lossy = FALSE;
  return toCodePage(1252, languageString(number), &lossy);
}
}  // namespace rp::interim

namespace rp::interim {
std::string readFileVersion(std::u16string_view path) { return ReadFileVersion(toNarrowPath(path)); }
void showStatus(std::u16string_view) {}
}  // namespace rp::interim

namespace rp::interim {
int compareVersions(std::string_view a, std::string_view b) { return rp::compareVersions(a, b); }
}  // namespace rp::interim

namespace rp::interim {
bool automaticMode() { return rp::automaticMode(); }
bool silentMode() { return rp::silentMode(); }
std::u16string installFolderOverride() { return rp::commandLine().destinationOverride; }
std::u16string launchOnExitCommand() { return rp::commandLine().runAfterInstall; }
// Numbers outside 1 to 3 give an empty text.
std::string batchArgument(int number) {
  const CommandLineSettings& settings = rp::commandLine();
  switch (number) {
    case 1: return settings.preInstallBatch;
    case 2: return settings.postInstallBatch;
    case 3: return settings.exitBatch;
    default: return {};
  }
}
// The raw command line of the process, unlike rp::commandLine(), which holds the parsed settings.
std::u16string commandLine() { return reinterpret_cast<const char16_t*>(GetCommandLineW()); }
void exitInstaller(int code) { rp::exitInstaller(code); }
}  // namespace rp::interim

namespace rp::interim {
// The folder and the language source are set before the write, which receives only the error text
// as an argument. The folder stays set in the shared records afterwards.
bool writeUninstallData(const std::u16string& folder, std::string& errorText) {
  UninstallRecords& records = uninstallRecords();
  records.folder = folder;
  setRecordsLanguageSource([](int number) { return languageString(number); });
  return WriteUninstallData(&errorText);
}
}  // namespace rp::interim
