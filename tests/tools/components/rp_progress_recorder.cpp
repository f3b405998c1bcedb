// Records what a progress page is told to show. A test loads this library, starts the installer
// suspended and hooks its main thread with SetWindowsHookExW(WH_CALLWNDPROC, RecordProgress, this
// library, thread id); the system then loads the library into the installer, where every text
// sent to a status line (control 1011 of a dialog that holds the bar 1007) and every position sent
// to the bar is appended, in order, to the file named by the environment variable
// RP_PROGRESS_RECORD as a UTF-16 line: "S <text>" or "P <position>".
#include <windows.h>
#include <commctrl.h>

namespace {

constexpr int kStatusLine = 1011, kBar = 1007;

HANDLE recordFile() {
  static HANDLE file = INVALID_HANDLE_VALUE;
  static bool opened = false;
  if (opened) return file;
  opened = true;
  wchar_t path[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"RP_PROGRESS_RECORD", path, MAX_PATH)) return file;
  file = CreateFileW(path, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_ALWAYS,
                     FILE_ATTRIBUTE_NORMAL, nullptr);
  return file;
}

void record(const wchar_t* kind, const wchar_t* text) {
  HANDLE file = recordFile();
  if (file == INVALID_HANDLE_VALUE) return;
  DWORD written = 0;
  WriteFile(file, kind, 2 * sizeof(wchar_t), &written, nullptr);
  if (text) WriteFile(file, text, static_cast<DWORD>(lstrlenW(text) * sizeof(wchar_t)), &written, nullptr);
  WriteFile(file, L"\n", sizeof(wchar_t), &written, nullptr);
}

bool onProgressPage(HWND control, int id) {
  if (GetDlgCtrlID(control) != id) return false;
  HWND page = GetParent(control);
  return page && GetDlgItem(page, kBar) && GetDlgItem(page, kStatusLine);
}

}  // namespace

extern "C" __declspec(dllexport) LRESULT CALLBACK RecordProgress(int code, WPARAM wParam, LPARAM lParam) {
  if (code == HC_ACTION) {
    const CWPSTRUCT* sent = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (sent->message == WM_SETTEXT && onProgressPage(sent->hwnd, kStatusLine)) {
      record(L"S ", reinterpret_cast<const wchar_t*>(sent->lParam));
    } else if (sent->message == PBM_SETPOS && onProgressPage(sent->hwnd, kBar)) {
      wchar_t number[16];
      wsprintfW(number, L"%d", static_cast<int>(sent->wParam));
      record(L"P ", number);
    }
  }
  return CallNextHookEx(nullptr, code, wParam, lParam);
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  // Loaded by the system for a hook call; pinned, so the open record file stays with it.
  if (reason == DLL_PROCESS_ATTACH) {
    HMODULE self = nullptr;
    GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_PIN,
                       reinterpret_cast<LPCWSTR>(&RecordProgress), &self);
    DisableThreadLibraryCalls(instance);
  }
  return TRUE;
}
