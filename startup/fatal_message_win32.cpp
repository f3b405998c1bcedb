// Fatal-error display and usage error.
#include <windows.h>

#include "config/command_line.h"
#include "config/run_mode.h"
#include "core/exit.h"
#include "core/fatal.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "payload/language_tables.h"
#include "startup/fatal_message_win32.h"

namespace rp {
namespace {

// Caption of the fatal box: language string 21 ("Error" when empty or the tables are not loaded).
std::u16string errorCaption() {
  std::u16string caption = languageString(21);
  return caption.empty() ? u"Error" : caption;
}

}  // namespace

void fatalMessage(const std::string& text) {
  if (!silentMode()) {
    std::u16string wide = narrowToUtf16(text, kCodePage1252);
    std::u16string caption = errorCaption();
    const UINT type = MB_OK | MB_ICONERROR | MB_SETFOREGROUND;
    // MessageBoxW returns 0 on failure. Only when the system lacks the wide function is the ANSI
    // box tried, with the original narrow text and a converted caption.
    if (!MessageBoxW(nullptr, asWide(wide), asWide(caption), type) && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
      MessageBoxA(nullptr, text.c_str(), utf16ToNarrow(caption, kAnsiCodePage).c_str(), type);
  }
  // Also reached in silent mode, so the run ends with code 1 whether or not a box was shown.
  exitInstaller(1);
}

std::u16string programFileName() {
  const std::u16string path = ownProgramPath();
  if (path.empty()) return {};
  std::size_t slash = path.find_last_of(u"\\/");
  // "C:\Temp\setup.exe" gives "setup.exe".
  return slash == std::u16string::npos ? path : path.substr(slash + 1);
}

// The view refers to a temporary string, which lives until fatalError has finished with it.
void usageError(std::u16string_view text) { fatalError(std::u16string_view(usageText(text, programFileName()))); }

}  // namespace rp
