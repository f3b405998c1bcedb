/*
 * Opens the install log for viewing and adds a wide printf-style writer to the run log.
 */
#include <windows.h>

#include <cstdarg>
#include <cwchar>
#include <vector>

#include "core/process_win32.h"
#include "core/text.h"
#include "records/install_log.h"
#include "records/install_log_win32.h"

namespace rp {
namespace {

std::u16string ownFolder() {
  const std::u16string path = ownProgramPath();
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

}  // namespace

void ShowInstallLog() {
  std::u16string path = installLogPath(installLogSettings().uninstallFolder);
  if (ShellRun(path, {}, ownFolder(), {}, SW_SHOWNORMAL)) return;
  // Reached only when ShellRun reports failure; the quotes keep a path with blanks one argument.
  LaunchProcess(u"notepad.exe \"" + path + u"\"", 0);
}

void logfWide(const wchar_t* format, ...) {
  va_list args;
  va_start(args, format);
  va_list copy;
  // Measuring uses up its argument list, so it gets the copy and `args` is still fresh for the
  // formatting call.
  va_copy(copy, args);
  int n = _vscwprintf(format, copy);
  va_end(copy);
  if (n > 0) {
    std::vector<wchar_t> buffer(static_cast<size_t>(n) + 1);
    _vsnwprintf(buffer.data(), buffer.size(), format, args);
    runLog().write(std::u16string_view(fromWide(buffer.data(), static_cast<size_t>(n))));
  }
  va_end(args);
}

}  // namespace rp
