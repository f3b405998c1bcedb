#pragma once
// The generated batch file "SETUPBAT.BAT": the variable definitions that carry the install
// folders and facts, the commands, and the encoding with its "@chcp" line.
#include <string>
#include <string_view>

namespace rp {

class PathVariableResolver;

inline constexpr const char16_t* kBatchFileName = u"SETUPBAT.BAT";
inline constexpr const char16_t* kBatchCaptureFileName = u"rs_batch.log";

// "SET \"InstallDir=...\"\r\n" ... "SET OSName=...\r\n": every variable in its order, the folder
// group quoted, the rest unquoted. Values are written so that the command interpreter gives the
// variable exactly the value (percent signs doubled; characters that would end the command escaped).
std::u16string batchVariableLines(const PathVariableResolver& resolver);

// One SET line (with CR LF) for a quoted or an unquoted assignment.
std::u16string batchSetLine(std::u16string_view name, std::u16string_view value, bool quoted);

// Removes every line that, trimmed of spaces and tabs and of one leading "@", is "PAUSE" in any
// letter case. Other lines stay as they are, with their line ends.
std::string StripPause(std::string_view commands);

// Windows 7 or later and a character outside ASCII: "@chcp 65001 >nul\r\n" and UTF-8; otherwise
// "@chcp 1252 >nul\r\n" and Windows-1252 ("?" for what does not convert).
std::string EncodeBatch(std::u16string_view text, bool windows7OrLater);

// Every LF that does not follow a CR becomes CR LF; the text then ends with CR LF.
std::string normaliseBatchLineEnds(std::string_view text);

// The whole file: "@echo off", the SET lines, the commands (Windows-1252; pause lines removed when
// asked), encoded and with CR LF line ends.
std::string buildBatchFile(const PathVariableResolver& resolver, std::string_view commands, bool stripPauses,
                           bool windows7OrLater);

// The configured commands followed by a command-line addition: a line break is added to the
// configured text when it lacks one, then the addition (already prepared) is appended.
std::string batchCommandsWithAddition(std::string_view configured, std::string_view addition);

}  // namespace rp
