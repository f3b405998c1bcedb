// Test program for the process launcher: "system_probe exit N" ends with exit code N (decimal or
// 0x hex); "system_probe cwd FILE [N]" writes its current folder to FILE (UTF-16) and ends with N;
// "system_probe sleep MS" waits MS milliseconds and ends with 0; "system_probe startup x" ends with
// the show-window field of its start-up information, or 0xFF when the flag for it is not set;
// "system_probe cmdline FILE" writes its whole command line to FILE (UTF-16) and ends with 0.
#include <windows.h>

#include <cwchar>
#include <cwctype>

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  auto number = [](const wchar_t* text) { return static_cast<UINT>(wcstoul(text, nullptr, 0)); };
  if (wcscmp(argv[1], L"exit") == 0) ExitProcess(number(argv[2]));
  if (wcscmp(argv[1], L"startup") == 0) {
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    GetStartupInfoW(&startup);
    ExitProcess((startup.dwFlags & STARTF_USESHOWWINDOW) ? startup.wShowWindow : 0xFF);
  }
  if (wcscmp(argv[1], L"sleep") == 0) {
    Sleep(number(argv[2]));
    return 0;
  }
  if (wcscmp(argv[1], L"cmdline") == 0) {
    const wchar_t* line = GetCommandLineW();
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, line, static_cast<DWORD>(wcslen(line) * sizeof(wchar_t)), &written, nullptr);
    CloseHandle(file);
    return 0;
  }
  if (wcscmp(argv[1], L"cwd") == 0) {
    wchar_t folder[MAX_PATH * 2] = {};
    DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, folder);
    HANDLE file = CreateFileW(argv[2], GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) return 3;
    DWORD written = 0;
    WriteFile(file, folder, n * sizeof(wchar_t), &written, nullptr);
    CloseHandle(file);
    ExitProcess(argc > 3 ? number(argv[3]) : 0);
  }
  return 2;
}
