#pragma once
// Windows-only writers of the run log.
#include <windows.h>

namespace rp {

// printf-style wide format; the result is converted to UTF-8 ("?" for what does not convert).
void logfWide(const wchar_t* format, ...);

}  // namespace rp
