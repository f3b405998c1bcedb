#pragma once
// Pure text rules of process launching: splitting a command line into program and arguments, and
// the working-folder candidate derived from a command line.
#include <cstdint>
#include <functional>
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

// The shell-execute rule: `execute(verb)` is called with the caller's verb (empty: the default
// action); when it answers 5 (access denied) and the verb is the default or "open" (letter case
// ignored), it is called once more with "runas", which asks for elevation. True when the last
// answer is above 32.
bool shellExecuteWithElevationRetry(std::u16string_view verb,
                                    const std::function<std::intptr_t(std::u16string_view verb)>& execute);

// True when the text is empty or white space only.
bool isBlankText(std::u16string_view text);

}  // namespace rp
