#pragma once
// The services the install engine, the start-up sequence and the deferred file operations use
// from other modules (text conversions, run log, path variables, language strings, system error
// texts, batch encoding, run mode, uninstall entries, the corrupt-installer exit), in one place
// and in the forms these callers need.
#include <cstdint>
#include <string>
#include <string_view>

namespace rp::services {

// UTF-16 <-> narrow path form (ASCII as is; else the ANSI code page when it converts back
// unchanged; else "|" followed by UTF-8).
std::string narrowPath(std::u16string_view wide);
std::u16string widePath(std::string_view narrow);
// UTF-16 -> ANSI code page with "?" for characters it lacks.
std::string ansi(std::u16string_view wide);
std::u16string fromAnsi(std::string_view narrow);
std::string utf8(std::u16string_view wide);
std::u16string fromUtf8(std::string_view text);
std::u16string fromCp1252(std::string_view text);
// Lower case, invariant locale.
std::u16string lowerInvariant(std::u16string_view text);
// The lower-cased narrow path form used by the installed-file and deleted-file sets.
std::string fileSetKey(std::u16string_view path);

// System error text of an error number (the last error when none is given).
std::string systemErrorText(uint32_t error);
std::string lastErrorText();

// Appends to the current run log (8-bit text taken as Windows-1252; or UTF-16).
void runLog(std::string_view text);
void runLogWide(std::u16string_view text);

// %Name% path variables, then environment variables.
std::u16string expandPathVariables(std::u16string_view text);

// Language string N of the current language (empty when not loaded).
std::u16string languageString(int number);

// Batch text with its code-page treatment ("@chcp 1252 >nul" + Windows-1252, or
// "@chcp 65001 >nul" + UTF-8 when the text is not representable).
std::string encodeBatchText(std::u16string_view text);

// Runs a batch file through the command interpreter in a new hidden console, not waiting.
bool startHiddenCommand(std::u16string_view batchPath);

bool isNtFamily();

}  // namespace rp::services

namespace rp::services {
// The run log text written so far (UTF-8); for tests of the engine's log sentences.
const std::string& runLogText();
void clearRunLog();
}  // namespace rp::services

namespace rp::services {
// Ends the run with the corrupt-installer message and the given code.
[[noreturn]] void corruptInstaller(int code);
}  // namespace rp::services

namespace rp::services {
// Uninstall entries (narrow path form): FileEntry and FolderEntry lines of "Uninstall.DAT".
void addFileEntry(std::string_view narrowPath);
void addFolderEntry(std::string_view narrowPath);
// The main entry lines recorded so far ("~" marks a folder).
const std::string& uninstallEntryText();
void clearUninstallEntries();
// Narrow language string in the installer code page (1252).
std::string languageStringNarrow(int number);
}  // namespace rp::services

namespace rp::services {
// The normalised "FileVersion" text of an existing file; empty when it has none.
std::string readFileVersion(std::u16string_view path);
// Shows a text in the progress window's status line (nothing without a progress window).
void showStatus(std::u16string_view text);
}  // namespace rp::services

namespace rp::services {
// Numeric comparison of dotted version texts with an optional trailing letter.
int compareVersions(std::string_view a, std::string_view b);
}  // namespace rp::services

namespace rp::services {
// Run mode and command-line texts (/a, /silent, /d:, /r:, /b1: .. /b3:).
bool automaticMode();
bool silentMode();
std::u16string installFolderOverride();
std::u16string launchOnExitCommand();
std::string batchArgument(int number);  // 1, 2 or 3
std::u16string commandLine();
// The orderly exit with the given code.
[[noreturn]] void exitInstaller(int code);
}  // namespace rp::services

namespace rp::services {
// Writes the recorded uninstall data as "Uninstall.DAT" into `folder`.
bool writeUninstallData(const std::u16string& folder, std::string& errorText);
}  // namespace rp::services
