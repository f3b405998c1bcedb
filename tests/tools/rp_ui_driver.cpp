// Drives a program's windows for the screenshot harness (scripts/screenshots.sh):
//   rp_ui_driver.exe <shot folder> "<steps>" <program command line...>
// Steps, separated by ';':
//   page           wait for the progress page (a dialog with a progress bar)
//   box            wait for a message box (a dialog without a progress bar that is not yet seen)
//   window:<class> wait for a visible top-level window of that class
//   press:<id>     post a click of control <id> to the last window waited for
//   sleep:<ms>     wait
//   shot:<name>    write "<name>.ready" into the shot folder and wait until the harness has taken
//                  the screenshot and removed the file
// At the end the program is ended. Exit code 0 when every step was carried out.
#include <windows.h>

#include <set>
#include <sstream>
#include <string>
#include <vector>

namespace {

DWORD gProcess = 0;
HANDLE gHandle = nullptr;
std::set<HWND> gSeen;


std::wstring classOf(HWND w) {
  wchar_t name[64] = {};
  GetClassNameW(w, name, 64);
  return name;
}

struct Search {
  std::wstring kind, cls;
  HWND found = nullptr;
};

BOOL CALLBACK matchWindow(HWND w, LPARAM p) {
  auto* s = reinterpret_cast<Search*>(p);
  DWORD pid = 0;
  GetWindowThreadProcessId(w, &pid);
  if (pid != gProcess || !IsWindowVisible(w)) return TRUE;
  const std::wstring c = classOf(w);
  bool match = false;
  if (s->kind == L"window") match = c == s->cls;
  else if (c == L"#32770" && s->kind == L"page") match = GetDlgItem(w, 1007) != nullptr;
  else if (c == L"#32770" && s->kind == L"box") match = !GetDlgItem(w, 1007) && !gSeen.count(w);
  if (!match) return TRUE;
  s->found = w;
  return FALSE;
}

HWND findWindow(const std::wstring& kind, const std::wstring& cls) {
  Search s{kind, cls};
  EnumWindows(matchWindow, reinterpret_cast<LPARAM>(&s));
  return s.found;
}

HWND waitFor(const std::wstring& kind, const std::wstring& cls) {
  for (int i = 0; i < 1200; ++i) {
    if (HWND w = findWindow(kind, cls)) {
      gSeen.insert(w);
      Sleep(300);  // let it paint
      return w;
    }
    if (WaitForSingleObject(gHandle, 0) == WAIT_OBJECT_0) return nullptr;
    Sleep(25);
  }
  return nullptr;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 4) return 2;
  const std::wstring shots = argv[1];
  // The program is quoted; its arguments follow as given (Wine has rebuilt them from argv).
  std::wstring command = L"\"" + std::wstring(argv[3]) + L"\"";
  for (int i = 4; i < argc; ++i) command += L" " + std::wstring(argv[i]);
  STARTUPINFOW si = {sizeof si};
  PROCESS_INFORMATION pi = {};
  if (!CreateProcessW(argv[3], command.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &si, &pi)) return 3;
  gProcess = pi.dwProcessId;
  gHandle = pi.hProcess;
  CloseHandle(pi.hThread);

  std::wstringstream steps(argv[2]);
  std::wstring step;
  HWND last = nullptr;
  int result = 0;
  while (result == 0 && std::getline(steps, step, L';')) {
    const size_t colon = step.find(L':');
    const std::wstring verb = step.substr(0, colon), arg = colon == std::wstring::npos ? L"" : step.substr(colon + 1);
    if (verb == L"page" || verb == L"box" || verb == L"window") {
      last = waitFor(verb, arg);
      if (!last) result = 4;
    } else if (verb == L"press") {
      PostMessageW(last, WM_COMMAND, MAKEWPARAM(_wtoi(arg.c_str()), BN_CLICKED), 0);
    } else if (verb == L"sleep") {
      Sleep(static_cast<DWORD>(_wtoi(arg.c_str())));
    } else if (verb == L"shot") {
      const std::wstring ready = shots + L"\\" + arg + L".ready";
      HANDLE f = CreateFileW(ready.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
      if (f != INVALID_HANDLE_VALUE) CloseHandle(f);
      for (int i = 0; i < 600 && GetFileAttributesW(ready.c_str()) != INVALID_FILE_ATTRIBUTES; ++i) Sleep(50);
    }
  }
  if (WaitForSingleObject(gHandle, 0) != WAIT_OBJECT_0) TerminateProcess(gHandle, 99);
  CloseHandle(gHandle);
  return result;
}
