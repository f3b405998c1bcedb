#include "ui/progress_page_win32.h"

#include <commctrl.h>

#include <vector>

#include "core/exit.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "ui/background_window_win32.h"
#include "ui/button_row_win32.h"
#include "ui/common_controls_win32.h"
#include "ui/message_boxes_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {

namespace {

constexpr int kPictureStripControl = 1021;
constexpr int kHeaderBandControl = 1032;
constexpr int kProductHeadingControl = 1034;
constexpr int kPageTitleControl = 1035;
constexpr int kWhitePanelControl = 1042;

struct ProgressPage {
  HWND window = nullptr;
  HWND bar = nullptr;
  int style = 1;
  bool stop = false;
  bool deferCancel = false;
  bool asking = false;
  HBITMAP strip = nullptr, band = nullptr;
  int shownPercent = -1;
  std::u16string pendingStatus;
  bool statusPending = false;
  bool statusTimer = false;  // a waiting text is shown when the timer fires
  DWORD statusShown = 0, lastPump = 0;
};

// Every look at the message queue and every repaint of the status line is a round trip to the
// window system; the file loop reports once per file, so both happen at most this often (ms).
constexpr DWORD kRefreshInterval = 100;
// A text that has to wait is shown by this timer of the page at the latest: the run may go on
// into a wait for a program, whose pump dispatches the timer but knows nothing of the page.
constexpr UINT_PTR kStatusTimer = 1;
ProgressPage& page() {
  static ProgressPage p;
  return p;
}

void setText(HWND dialog, int id, const std::u16string& text) { SetDlgItemTextW(dialog, id, asWide(text)); }

// A page picture loaded at the control's own size, so the picture fills it.
HBITMAP showPicture(HWND dialog, int id, int bitmap) {
  HWND control = GetDlgItem(dialog, id);
  if (!control) return nullptr;
  RECT r;
  // A client rectangle starts at 0,0, so its right and bottom are the width and height to load.
  GetClientRect(control, &r);
  HBITMAP picture = static_cast<HBITMAP>(
      LoadImageW(uiContext().instance, MAKEINTRESOURCEW(bitmap), IMAGE_BITMAP, r.right, r.bottom, LR_DEFAULTCOLOR));
  if (picture) SendMessageW(control, STM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
  return picture;
}

// The picture strip's frame: a sunken client edge on style-1 pages, none on style-3 pages (where the
// strip is flush with the page's edge). The frame is recomputed without moving or sizing the strip.
void frameWithSunkenEdge(HWND control) {
  if (!control) return;
  SetWindowLongPtrW(control, GWL_EXSTYLE, GetWindowLongPtrW(control, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  SetWindowPos(control, nullptr, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
}

void placePage(HWND dialog) {
  RECT area;
  HWND owner = backgroundWindow();
  // Uses the same area as the background window: the whole screen when that is full screen,
  // otherwise the work area, with the screen as fallback.
  if (owner && backgroundSettings().fullScreen) area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  else if (!SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0)) area = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  RECT window;
  GetWindowRect(dialog, &window);
  const int code = uiContext().progressPosition;
  POINT at = placeByPositionCode(code, area, window);
  SetWindowPos(dialog, nullptr, at.x, at.y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void initialise(HWND dialog) {
  const UiContext& context = uiContext();
  ProgressPage& p = page();
  if (HMENU menu = GetSystemMenu(dialog, FALSE)) EnableMenuItem(menu, SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  if (context.programIconsOnPages) {
    if (context.largeIcon) SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.largeIcon));
    if (context.smallIcon) SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(context.smallIcon));
  }
  placePage(dialog);
  p.bar = GetDlgItem(dialog, kProgressBar);
  p.shownPercent = 0;  // a new bar stands at 0: setting 0 moves nothing
  SendMessageW(p.bar, PBM_SETRANGE32, 0, 100);
  HWND cancel = GetDlgItem(dialog, kProgressCancel);
  setText(dialog, kProgressCancel, context.text(49));
  if (context.uninstaller || context.cancelForbidden) EnableWindow(cancel, FALSE);
  MB_Button button{cancel, kProgressCancel, context.buttonPictures ? buttonPicture(kCancelPicture) : nullptr};
  if (button.picture) {
    setButtonPicture(cancel, button.picture);
    setText(dialog, kProgressCancel, context.text(49) + u" ");
  }
  layoutButtonRow({button});
  if (p.style == 0 || p.style == 2) centreButtonRow({button});
  // Header by style: the caption is the page title, in style 2 string 65 with the title in the band.
  const std::u16string title = context.text(context.uninstaller ? 55 : 54);
  if (p.style == 2) {
    SetWindowTextW(dialog, asWide(context.uninstaller ? context.text(55) : context.text(65)));
    setText(dialog, kProductHeadingControl, context.heading());
    setText(dialog, kPageTitleControl, title);
    p.band = showPicture(dialog, kHeaderBandControl, kHeaderBand);
  } else {
    SetWindowTextW(dialog, asWide(title));
  }
  if (p.style == 1) frameWithSunkenEdge(GetDlgItem(dialog, kPictureStripControl));
  if (p.style == 1 || p.style == 3) p.strip = showPicture(dialog, kPictureStripControl, kPictureStrip);
  setText(dialog, kProgressTitleText, context.text(context.uninstaller ? 71 : 39));
}

void askCancel() {
  const UiContext& context = uiContext();
  ProgressPage& p = page();
  if (context.cancelForbidden || context.uninstaller || p.asking || p.stop) return;
  p.asking = true;
  const bool yes = askYesNo(context.text(28), context.text(20));
  p.asking = false;
  if (!yes) return;
  p.stop = true;
  setMessagePumpStopFlag(true);  // a program being waited for no longer gets the windows pumped
  if (!p.deferCancel) cancelNotice();
}

// The heading and page title are transparent in every style, the other texts just in style 3,
// where they lie on the white panel.
bool transparentOnPanel(int id, int style) {
  if (id == kProductHeadingControl || id == kPageTitleControl) return true;
  return style == 3 && (id == kProgressTitleText || id == kProgressStatusLine || id == 1036 || id == 1037 || id == 1040);
}

void showPendingStatus();

INT_PTR CALLBACK progressProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  switch (message) {
    case WM_TIMER:
      if (wParam != kStatusTimer) return FALSE;
      showPendingStatus();
      return TRUE;
    case WM_INITDIALOG:
      page().window = dialog;
      initialise(dialog);
      return TRUE;
    case WM_COMMAND:
      if (LOWORD(wParam) == kProgressCancel || LOWORD(wParam) == IDCANCEL) askCancel();
      return TRUE;
    case WM_CLOSE:
      askCancel();
      return TRUE;
    case WM_QUERYENDSESSION:
      // Logging off or shutting down must not cut the installation short.
      SetWindowLongPtrW(dialog, DWLP_MSGRESULT, FALSE);
      return TRUE;
    case WM_CTLCOLORSTATIC: {
      const int id = GetDlgCtrlID(reinterpret_cast<HWND>(lParam));
      HDC dc = reinterpret_cast<HDC>(wParam);
      if (id == kWhitePanelControl) return reinterpret_cast<INT_PTR>(GetStockObject(WHITE_BRUSH));
      if (transparentOnPanel(id, page().style)) {
        SetTextColor(dc, RGB(0, 0, 0));
        SetBkMode(dc, TRANSPARENT);
        return reinterpret_cast<INT_PTR>(GetStockObject(page().style == 3 && id != kProductHeadingControl &&
                                                                id != kPageTitleControl
                                                            ? WHITE_BRUSH
                                                            : NULL_BRUSH));
      }
      return FALSE;
    }
    case WM_DESTROY:
      if (page().window == dialog) page().window = nullptr;
      return FALSE;
  }
  return FALSE;
}

void showPendingStatus() {
  ProgressPage& p = page();
  if (p.statusTimer) {
    if (p.window) KillTimer(p.window, kStatusTimer);
    p.statusTimer = false;
  }
  if (!p.statusPending) return;
  p.statusPending = false;
  p.statusShown = GetTickCount();
  if (!p.window) return;
  HWND line = GetDlgItem(p.window, kProgressStatusLine);
  // A path too long for the line keeps its file name; a sentence keeps its beginning (the path
  // form would put the ellipsis in front of it as well).
  const bool path = p.pendingStatus.find(u'\\') != std::u16string::npos;
  const LONG style = GetWindowLongW(line, GWL_STYLE) & ~SS_ELLIPSISMASK;
  SetWindowLongW(line, GWL_STYLE, style | (path ? SS_PATHELLIPSIS : SS_ENDELLIPSIS));
  SetWindowTextW(line, asWide(p.pendingStatus));
  if (p.style == 3) {
    // The line is drawn transparently on the white panel: the panel behind it is redrawn too.
    RECT r;
    GetWindowRect(line, &r);
    MapWindowPoints(nullptr, p.window, reinterpret_cast<POINT*>(&r), 2);
    InvalidateRect(p.window, &r, TRUE);
    UpdateWindow(p.window);
  }
}

void pumpWhenDue() {
  // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x64 is 116 ms,
  // which is due.
  if (GetTickCount() - page().lastPump >= kRefreshInterval) pumpMessages();
}

}  // namespace

// The template must fit the style, since initialise fills controls by style. Style 1 takes the
// default.
const wchar_t* progressTemplateName(int style) {
  switch (style) {
    case 0: return L"ProgressDlg2";
    case 2: return L"ProgressDlg3";
    case 3: return L"ProgressDlg4";
    default: return L"ProgressDlg";
  }
}

// Bits 0 and 1 place the window across, bits 3 and 4 down; a zero part keeps the window's present
// coordinate. Code 27 is 3 + 24, centred both ways: a 400 x 300 window in a 1000 x 800 area at 0,0
// goes to 300,250.
POINT placeByPositionCode(int code, const RECT& area, const RECT& window) {
  const int w = window.right - window.left, h = window.bottom - window.top;
  POINT at = {window.left, window.top};
  switch (code & 3) {
    case 1: at.x = area.left; break;
    case 2: at.x = area.right - w; break;
    case 3: at.x = area.left + (area.right - area.left - w) / 2; break;
  }
  switch (code & 0x18) {
    case 8: at.y = area.top; break;
    case 16: at.y = area.bottom - h; break;
    case 24: at.y = area.top + (area.bottom - area.top - h) / 2; break;
  }
  return at;
}

HWND showProgressPage() {
  ProgressPage& p = page();
  if (p.window) return p.window;
  if (uiContext().silent) return nullptr;
  loadCommonControls();
  p.style = uiContext().progressStyle;
  if (p.style < 0 || p.style > 3) p.style = 1;
  p.stop = false;
  setMessagePumpStopFlag(false);
  HWND window = CreateDialogParamW(uiContext().instance, progressTemplateName(p.style), backgroundWindow(), progressProc, 0);
  if (!window) return nullptr;
  p.window = window;
  setExitHook(ExitStep::DestroyProgressWindow, [] { closeProgressPage(); });
  ShowWindow(window, SW_SHOW);
  pumpMessages();
  return window;
}

void closeProgressPage() {
  ProgressPage& p = page();
  if (p.window) DestroyWindow(p.window);
  p.window = nullptr;
  p.bar = nullptr;
  p.statusTimer = false;  // went with the window
  for (HBITMAP* picture : {&p.strip, &p.band}) {
    if (*picture) DeleteObject(*picture);
    *picture = nullptr;
  }
}

HWND progressPage() { return page().window; }

void setProgressPercent(int percent) {
  ProgressPage& p = page();
  // Repeated values send nothing to the bar, but messages are still pumped below, so frequent
  // calls keep the page responsive.
  if (p.bar && percent != p.shownPercent) {
    SendMessageW(p.bar, PBM_SETPOS, static_cast<WPARAM>(percent), 0);  // same thread: a direct call
    p.shownPercent = percent;
  }
  pumpWhenDue();
}

void setProgressStatus(std::u16string_view text) {
  ProgressPage& p = page();
  p.pendingStatus.assign(text);
  p.statusPending = true;
  // The file loop sets the line once per file: a line is shown at once unless one was shown in the
  // last moments; the newest waiting text is shown at the next pump or by the page's timer.
  const DWORD since = GetTickCount() - p.statusShown;
  if (since >= kRefreshInterval) showPendingStatus();
  else if (p.window && !p.statusTimer) p.statusTimer = SetTimer(p.window, kStatusTimer, kRefreshInterval - since, nullptr) != 0;
  pumpWhenDue();
}

void setProgressStatusNow(std::u16string_view text) {
  ProgressPage& p = page();
  showPendingStatus();  // a waiting text (a file's or a link's path) is not lost
  p.pendingStatus.assign(text);
  p.statusPending = true;
  showPendingStatus();
  pumpWhenDue();
}

void showWaitingStatus() {
  if (!page().pendingStatus.empty()) showPendingStatus();
}

// Empties the queue without waiting and returns true when the run should stop. It serves all
// windows of the thread, so the background window repaints here too.
bool pumpMessages() {
  showPendingStatus();
  page().lastPump = GetTickCount();
  bool ended = false;
  MSG msg;
  while (PeekMessageW(&msg, nullptr, 0, 0, PM_REMOVE)) {
    if (msg.message == WM_QUIT || msg.message == WM_DESTROY) ended = true;
    // Handles dialog keys such as Tab and Esc and dispatches the message itself, hence the
    // continue. The handle is read on every pass because a message may have destroyed the page.
    if (page().window && IsDialogMessageW(page().window, &msg)) continue;
    TranslateMessage(&msg);
    DispatchMessageW(&msg);
  }
  return ended || page().stop;
}

bool stopRequested() { return page().stop; }
// Outlives the page: showProgressPage resets the stop flag but not this one, so it can be set
// before a page exists.
void setDeferCancel(bool defer) { page().deferCancel = defer; }

}  // namespace rp::ui

namespace rp {

void showProgressWindow() { ui::showProgressPage(); }
void closeProgressWindow() { ui::closeProgressPage(); }
void setProgress(int percent) { ui::setProgressPercent(percent); }
void setStatusLine(const std::u16string& text) { ui::setProgressStatus(text); }
void setStatusLineNow(const std::u16string& text) { ui::setProgressStatusNow(text); }
void showWaitingStatusLine() { ui::showWaitingStatus(); }
// Stages 1 and 2 of the start-up sequence are the bar's first milestones.
void setProgressStage(int stage) { ui::setProgressPercent(stage); }

}  // namespace rp
