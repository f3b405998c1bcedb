// Test program: opens one top-level window with the class and title given on the command line
// and runs until the window is closed.
//   rp_test_window.exe <class> <title> [<file to hold open>]
// Exit code 10: the window received WM_CLOSE; 11: the message loop got WM_QUIT without a close
// request; 0 is what a terminated process reports; 2: bad arguments or no window.
// With a third argument the file is opened without sharing for as long as the window exists.
#include <windows.h>
#include <shellapi.h>

namespace {
bool closeRequested = false;

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    closeRequested = true;
    DestroyWindow(window);
    return 0;
  }
  if (message == WM_DESTROY) {
    PostQuitMessage(10);
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}
}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc < 3) return 2;
  HANDLE held = INVALID_HANDLE_VALUE;
  if (argc > 3) {
    held = CreateFileW(argv[3], GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return 2;
  }
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = windowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = argv[1];
  windowClass.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  if (!RegisterClassW(&windowClass)) return 2;
  HWND window = CreateWindowExW(0, argv[1], argv[2], WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 200, 100, nullptr,
                                nullptr, windowClass.hInstance, nullptr);
  if (!window) return 2;
  MSG message;
  while (GetMessageW(&message, nullptr, 0, 0) > 0) {
    TranslateMessage(&message);
    DispatchMessageW(&message);
  }
  if (held != INVALID_HANDLE_VALUE) CloseHandle(held);
  return closeRequested ? 10 : 11;
}
