#pragma once
// Interim forms of services owned by other modules (text conversions, run log, path variables,
// language strings, system error texts, batch encoding, hidden command start). The install
// engine calls them only through this header; each function switches to the owning module's
// interface once that is available, so callers do not change.
#include <cstdint>
#include <string>
#include <string_view>

namespace rp::interim {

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

}  // namespace rp::interim

namespace rp::interim {
// The run log text written so far (UTF-8); for tests of the engine's log sentences.
const std::string& runLogText();
void clearRunLog();
}  // namespace rp::interim

namespace rp::interim {
// Ends the run with the corrupt-installer message and the given code.
[[noreturn]] void corruptInstaller(int code);
}  // namespace rp::interim
