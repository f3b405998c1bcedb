#include <windows.h>
#include <shellapi.h>

#include <string>

#include "records/install_log.h"

namespace rp {
namespace {

std::wstring wide(const std::u16string& s) { return std::wstring(s.begin(), s.end()); }

std::wstring ownFolder() {
  wchar_t buffer[MAX_PATH * 4];
  DWORD n = GetModuleFileNameW(nullptr, buffer, static_cast<DWORD>(std::size(buffer)));
  std::wstring path(buffer, n);
  size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash);
}

}  // namespace

void ShowInstallLog() {
  std::wstring path = wide(installLogPath(installLogSettings().uninstallFolder));
  std::wstring folder = ownFolder();
  auto result = reinterpret_cast<INT_PTR>(
      ShellExecuteW(nullptr, nullptr, path.c_str(), nullptr, folder.empty() ? nullptr : folder.c_str(), SW_SHOWNORMAL));
  if (result > 32) return;
  std::wstring command = L"notepad.exe \"" + path + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
}

}  // namespace rp
