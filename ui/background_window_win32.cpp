#include "ui/background_window_win32.h"

#include <optional>

#include "core/exit.h"
#include "core/text.h"
#include "ui/background_drawing_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {

namespace {

constexpr wchar_t kClassName[] = L"ZIR Window Class";

struct Background {
  // Null before creation, after a failed creation and after destruction; the functions below test
  // it to learn whether there is a window.
  HWND window = nullptr;
  BackgroundSettings settings;
  // Empty when the settings hold no picture or its bytes do not parse; erasing then gets a null
  // picture.
  std::optional<PackedBitmap> picture;
  bool wideClass = false, narrowClass = false;
};
Background& background() {
  static Background b;
  return b;
}

LRESULT CALLBACK backgroundProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  Background& b = background();
  switch (message) {
    case WM_ERASEBKGND: {
      RECT client;
      GetClientRect(window, &client);
      eraseBackground(reinterpret_cast<HDC>(wParam), client, b.settings, b.picture ? &*b.picture : nullptr);
      return 1;
    }
    // BeginPaint first sends WM_ERASEBKGND when the update region asks for erasing, so the texts
    // land on a fresh background.
    case WM_PAINT: {
      PAINTSTRUCT paint;
      HDC dc = BeginPaint(window, &paint);
      RECT client;
      GetClientRect(window, &client);
      paintBackgroundTexts(dc, client, b.settings, uiContext().text(0));
      EndPaint(window, &paint);
      return 0;
    }
    case WM_CLOSE:
      return 0;  // the run decides when the window goes
    case WM_DESTROY:
      // Covers a destruction that did not start in destroyBackgroundWindow, which would otherwise
      // leave a dead handle behind.
      if (b.window == window) b.window = nullptr;
      return 0;
  }
  // Both window classes share this procedure, so the default handler has to match the window's
  // character set; the other one would misread text messages such as WM_SETTEXT.
  return IsWindowUnicode(window) ? DefWindowProcW(window, message, wParam, lParam)
                                 : DefWindowProcA(window, message, wParam, lParam);
}

bool registerWide(HINSTANCE instance) {
  if (background().wideClass) return true;
  WNDCLASSEXW c = {sizeof c};
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.lpfnWndProc = backgroundProc;
  c.hInstance = instance;
  c.hCursor = LoadCursorW(nullptr, IDC_ARROW);
  c.lpszClassName = kClassName;
  // A class this process already registered under the name counts as success. GetLastError is
  // asked after a failed registration, when its value is meaningful.
  background().wideClass = RegisterClassExW(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return background().wideClass;
}

bool registerNarrow(HINSTANCE instance) {
  if (background().narrowClass) return true;
  WNDCLASSEXA c = {sizeof c};
  c.style = CS_HREDRAW | CS_VREDRAW;
  c.lpfnWndProc = backgroundProc;
  c.hInstance = instance;
  c.hCursor = LoadCursorA(nullptr, reinterpret_cast<LPCSTR>(IDC_ARROW));
  c.lpszClassName = "ZIR Window Class";
  background().narrowClass = RegisterClassExA(&c) != 0 || GetLastError() == ERROR_CLASS_ALREADY_EXISTS;
  return background().narrowClass;
}

// Drops the old picture before looking at the new one, so settings without a picture, or with one
// that does not parse, remove it. Parsing happens here once, not at every erase.
void takeSettings(const BackgroundSettings& settings) {
  Background& b = background();
  b.settings = settings;
  b.picture.reset();
  if (!settings.picture.empty()) b.picture = parsePackedBitmap(settings.picture);
}

}  // namespace

HWND createBackgroundWindow(const BackgroundSettings& settings) {
  Background& b = background();
  if (b.window) return b.window;
  takeSettings(settings);
  const UiContext& context = uiContext();
  RECT area = {};
  bool fullScreen = settings.fullScreen;
  if (!fullScreen && !SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) fullScreen = true;
  if (fullScreen) area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  b.settings.fullScreen = fullScreen;
  const DWORD style = WS_POPUP | WS_CLIPCHILDREN | (context.startMinimised ? WS_MINIMIZE : 0);
  const std::u16string& title = settings.TaskbarText;
  HINSTANCE instance = context.instance;
  if (registerWide(instance))
    b.window = CreateWindowExW(0, kClassName, asWide(title), style, area.left, area.top, area.right - area.left,
                               area.bottom - area.top, nullptr, nullptr, instance, nullptr);
  if (!b.window && registerNarrow(instance))
    b.window = CreateWindowExA(0, "ZIR Window Class", utf16ToNarrow(title).c_str(), style, area.left, area.top,
                               area.right - area.left, area.bottom - area.top, nullptr, nullptr, instance, nullptr);
  if (!b.window) return nullptr;
  setExitHook(ExitStep::DestroyBackgroundWindow, [] { destroyBackgroundWindow(); });
  if (context.largeIcon) SendMessageW(b.window, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.largeIcon));
  if (context.smallIcon) SendMessageW(b.window, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(context.smallIcon));
  ShowWindow(b.window, SW_HIDE);
  ShowWindow(b.window, fullScreen ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL);
  // Minimised after it was shown, so that restoring it gives the full-screen or work-area window.
  if (context.startMinimised) ShowWindow(b.window, SW_MINIMIZE);
  SetForegroundWindow(b.window);
  SetActiveWindow(b.window);
  RedrawWindow(b.window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE | RDW_UPDATENOW | RDW_ALLCHILDREN);
  return b.window;
}

void updateBackgroundWindow(const BackgroundSettings& settings) {
  // takeSettings overwrites the whole record, so the flag is carried across it; creation may have
  // changed it from what the caller asked for.
  const bool fullScreen = background().settings.fullScreen;
  takeSettings(settings);
  background().settings.fullScreen = fullScreen;  // fixed at creation
  if (HWND window = background().window) {
    SetWindowTextW(window, asWide(settings.TaskbarText));
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
  }
}

const BackgroundSettings& backgroundSettings() { return background().settings; }

HWND backgroundWindow() { return background().window; }

void raiseBackgroundWindow() {
  if (HWND window = background().window) {
    SetForegroundWindow(window);
    RedrawWindow(window, nullptr, nullptr, RDW_ERASE | RDW_INVALIDATE);
  }
}

void destroyBackgroundWindow() {
  HWND window = background().window;
  if (!window) return;
  ShowWindow(window, SW_MINIMIZE);
  DestroyWindow(window);
  // WM_DESTROY has cleared the handle by now if the destruction succeeded. A repeated call finds
  // null and returns, so the exit hook may follow an explicit destroy.
  background().window = nullptr;
}

}  // namespace rp::ui
