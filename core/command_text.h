#pragma once
// Pure text rules of process launching: splitting a command line into program and arguments, and
// the working-folder candidate derived from a command line.
#include <string>
#include <string_view>

namespace rp {

// Splits `command` into the program (its quotes removed) and the argument text after the white
// space that ended the program, unchanged.
void SplitCommand(std::u16string_view command, std::u16string& program, std::u16string& arguments);

// The folder a command line names for its program: the text before the last backslash of the part
// up to the first ';' outside double quotes (or before its first colon when it has no backslash),
// with the colon kept for drive-relative forms ("C:\tool.exe" -> "C:\", "C:tool.exe" -> "C:"),
// and every double quote removed. Empty when the command names no folder.
std::u16string commandFolderCandidate(std::u16string_view commandLine);

// True when the text is empty or white space only.
bool isBlankText(std::u16string_view text);

}  // namespace rp
