#pragma once
// The installer's fatal-error handler and the usage error; both end through the orderly exit
// (core/exit.h).
#include <string>
#include <string_view>

namespace rp {

// The core library's narrow fatal-error callback: unless silent, a message box with the text
// (read as code page 1252), caption language string 21 ("Error" when empty or not loaded) and the
// error icon; then exitInstaller(1).
void fatalMessage(const std::string& text);

// Ends the run with the usage text (the given text first, then the program's file name) as a fatal
// error: a box unless silent, exit code 1.
[[noreturn]] void usageError(std::u16string_view text);

// The program's own file name without its folder.
std::u16string programFileName();

}  // namespace rp
