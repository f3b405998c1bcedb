#include "engine/shared_files_win32.h"

#include <windows.h>

#include <optional>

#include "core/file.h"
#include "core/handle_win32.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "records/install_log.h"
#include "ui/background_window_win32.h"
#include "ui/message_boxes_win32.h"

namespace rp {
namespace {
// The "SharedFiles" text once countSharedFiles has extended it.
std::optional<std::string>& extendedSharedFiles() {
  static std::optional<std::string> text;
  return text;
}

// Raises the SharedDLLs count of one path by one; a missing value counts as 0.
bool incrementReferenceCount(HKEY counters, const std::string& path) {
  DWORD type = 0, count = 0, size = sizeof count;
  if (!path.empty() && path[0] == '|') {
    std::u16string wide = fromNarrowPath(path);
    const wchar_t* name = reinterpret_cast<const wchar_t*>(wide.c_str());
    if (RegQueryValueExW(counters, name, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof count)
      count = 0;
    ++count;
    LSTATUS status = RegSetValueExW(counters, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
  }
  if (RegQueryValueExA(counters, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof count)
    count = 0;
  ++count;
  LSTATUS status = RegSetValueExA(counters, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS;
}
}  // namespace

std::string sharedFilesText() {
  if (extendedSharedFiles()) return *extendedSharedFiles();
  return utf16ToNarrow(installState().previous.sharedFiles);
}

void countSharedFiles() {
  std::string text = utf16ToNarrow(installState().previous.sharedFiles);
  // Nothing to count: the counters are not touched, so a system without the counter key does not
  // turn an installation without shared files into a failed one.
  if (installState().referenceCounts.empty()) return;
  UniqueRegistryKey counters;
  if (counters.open(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                    KEY_READ | KEY_WRITE) != ERROR_SUCCESS) {
    failureSummary().append("Registry error: unable to increment shared file reference counts.\r\n\r\n");
    return;
  }
  for (const std::string& entry : installState().referenceCounts) {
    const std::string quoted = "\"" + entry + "\"";
    if (text.find(quoted) != std::string::npos) continue;  // counted by an earlier installation
    std::string path = entry;
    if (!path.empty() && (path.back() == ' ' || path.back() == '^' || static_cast<unsigned char>(path.back()) == 0xA9))
      path.pop_back();
    if (!incrementReferenceCount(counters.get(), path))
      // The log is UTF-8: the path goes in decoded, not in its 8-bit form.
      logText(u"Failed to increment reference count of shared file \"" + fromNarrowPath(path) + u"\" : " +
              narrowToUtf16(lastErrorText()) + u"\r\n");
    if (!text.empty()) text += ";";
    text += quoted;
  }
  counters.close();
  extendedSharedFiles() = std::move(text);
}

}  // namespace rp
