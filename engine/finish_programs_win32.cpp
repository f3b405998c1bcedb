#include "engine/finish_programs_win32.h"

#include <windows.h>

#include "config/path_variables.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"

namespace rp {

// The summary page's program: through the desktop shell (the logged-on user's rights) unless
// ProductFlags2 0x100000 asks for a direct start, which is also the fall-back.
void launchFinishProgram(const std::u16string& configured) {
  std::u16string command = configured;
  expandPathVariables(command);
  const std::u16string& folder = installState().installFolder.wide;
  std::u16string program, arguments;
  SplitCommand(command, program, arguments);
  if (!productFlags2().has(0x100000) && SUCCEEDED(LaunchAsDesktopUser(program, arguments, folder, {}, SW_SHOWNORMAL)))
    return;
  if (LaunchProcess(command, LaunchDefaultFolder, folder) != LaunchNotStarted) return;
  const std::string line = "Failed to launch app: " + utf16ToNarrow(command) + "\r\n" + lastErrorText() + "\r\n";
  std::u16string log = installState().uninstallFolder.wide + u"\\Install.log";
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(log.c_str()), FILE_APPEND_DATA, FILE_SHARE_READ, nullptr,
                         OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (h == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(h, line.data(), static_cast<DWORD>(line.size()), &written, nullptr);
  CloseHandle(h);
}

}  // namespace rp
