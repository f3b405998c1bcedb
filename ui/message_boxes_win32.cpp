/*
 * Shows the system's message box and changes its buttons while it opens. The public functions
 * apply the silent and automatic rules, then reach showBox, which arms a hook for the current
 * thread and calls MessageBoxW. When the box is first activated, the hook removes itself and
 * dressBox sets texts and pictures and lays out the row. A short-lived subclass repeats the layout
 * at the first paint. The pending hook handle is shared state, so arming must come before the box
 * and disarming after it.
 */
#include "ui/message_boxes_win32.h"

#include <commctrl.h>

#include <algorithm>
#include <climits>

#include "config/run_mode.h"
#include "core/text.h"
#include "ui/background_window_win32.h"
#include "ui/button_row_win32.h"
#include "ui/common_controls_win32.h"
#include "ui/progress_page_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {

namespace {

// Language strings of the replaced button texts (OK keeps the system's text).
struct ButtonTextRule {
  int id;
  int textNumber;
  int picture;
};
// Text number 0 leaves the system's text in place; the table's order is also the order of the row
// passed to the layout.
constexpr ButtonTextRule kButtonRules[] = {
    {IDOK, 0, kForwardPicture},      {IDYES, 79, kForwardPicture}, {IDNO, 80, kCancelPicture},
    {IDCANCEL, 49, kCancelPicture},  {IDRETRY, 100, kRetryPicture},
};

// Non-null from arming until a box is activated or showBox disarms it.
HHOOK gPendingHook = nullptr;

// "#32770" is the system's dialog class. A longer name is cut to 15 characters and so cannot
// match.
bool isDialogClass(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return lstrcmpW(name, L"#32770") == 0;
}

// Lays out the box's button row; a row that grew past the box's left edge widens the box to the
// right by as much, so that no button is cut off.
void layoutBoxButtons(HWND box, const std::vector<MB_Button>& row) {
  layoutButtonRow(row);
  int left = INT_MAX;
  for (const MB_Button& b : row) {
    RECT r;
    GetWindowRect(b.window, &r);
    // Window rectangles are in screen coordinates; the margin test and SetWindowPos on a child
    // need the box's client coordinates.
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    left = std::min<int>(left, r.left);
  }
  HDC dc = GetDC(box);
  const int margin = MulDiv(8, GetDeviceCaps(dc, LOGPIXELSX), 96);
  ReleaseDC(box, dc);
  if (row.empty() || left >= margin) return;
  // With a margin of 8 and a leftmost button at -20, the box widens by 28 and each button moves
  // right by 28, which puts that button at 8.
  const int grow = margin - left;
  RECT frame;
  GetWindowRect(box, &frame);
  SetWindowPos(box, nullptr, 0, 0, frame.right - frame.left + grow, frame.bottom - frame.top,
               SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  for (const MB_Button& b : row) {
    RECT r;
    GetWindowRect(b.window, &r);
    MapWindowPoints(nullptr, box, reinterpret_cast<POINT*>(&r), 2);
    SetWindowPos(b.window, nullptr, r.left + grow, r.top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
}

// Some systems lay out a box's buttons only after its first activation (the hook's moment): the
// row is laid out again when the box first paints, then the subclass removes itself.
constexpr UINT_PTR kLayoutSubclass = 0x52504258;

// The subclass owns the heap copy of the row. The first paint or the destruction of the box,
// whichever comes first, frees it; removing the subclass beforehand keeps a later message from
// reaching the freed row.
LRESULT CALLBACK layoutOnFirstPaint(HWND box, UINT message, WPARAM wParam, LPARAM lParam, UINT_PTR id, DWORD_PTR data) {
  auto* row = reinterpret_cast<std::vector<MB_Button>*>(data);
  if (message == WM_PAINT || message == WM_NCDESTROY) {
    removeWindowSubclass(box, layoutOnFirstPaint, id);
    if (message == WM_PAINT) layoutBoxButtons(box, *row);
    delete row;
  }
  return defSubclassProc(box, message, wParam, lParam);
}

void dressBox(HWND box) {
  const bool pictures = uiContext().buttonPictures;
  std::vector<MB_Button> row;
  for (const ButtonTextRule& rule : kButtonRules) {
    HWND button = GetDlgItem(box, rule.id);
    // A box has just the buttons of its type, so the other rules find no control.
    if (!button) continue;
    if (rule.textNumber) {
      std::u16string text = uiContext().text(rule.textNumber);
      if (!text.empty()) SetWindowTextW(button, asWide(text));
    }
    MB_Button entry{button, rule.id, pictures ? buttonPicture(rule.picture) : nullptr};
    if (entry.picture) setButtonPicture(button, entry.picture);
    row.push_back(entry);
  }
  layoutBoxButtons(box, row);
  // The local row is gone by the time the box paints, so the subclass gets its own copy, freed
  // here if it could not be installed.
  auto* later = new std::vector<MB_Button>(row);
  if (!setWindowSubclass(box, layoutOnFirstPaint, kLayoutSubclass, reinterpret_cast<DWORD_PTR>(later))) delete later;
}

LRESULT CALLBACK boxHook(int code, WPARAM wParam, LPARAM lParam) {
  HHOOK self = gPendingHook;
  if (code == HCBT_ACTIVATE && isDialogClass(reinterpret_cast<HWND>(wParam))) {
    // Clearing the handle tells disarmHook that nothing is left to unhook; unhooking before
    // dressing limits the hook to one box.
    gPendingHook = nullptr;
    UnhookWindowsHookEx(self);
    dressBox(reinterpret_cast<HWND>(wParam));
    return 0;
  }
  return CallNextHookEx(self, code, wParam, lParam);
}

void armHook() {
  // A second hook would overwrite the handle of the first, which could then no longer be removed.
  if (gPendingHook) return;
  gPendingHook = SetWindowsHookExW(WH_CBT, boxHook, nullptr, GetCurrentThreadId());
}

void disarmHook() {
  if (!gPendingHook) return;
  UnhookWindowsHookEx(gPendingHook);
  gPendingHook = nullptr;
}

// The installer's caption (language string 0), else the product label.
std::u16string defaultCaption() {
  std::u16string caption = uiContext().text(0);
  return caption.empty() ? productLabelWide() : caption;
}

int showBox(std::u16string_view text, std::u16string_view caption, UINT type, HWND owner) {
  // A string view need not end in a null character, which the system call requires, so both texts
  // are copied.
  const std::u16string t(text);
  const std::u16string c = caption.empty() ? defaultCaption() : std::u16string(caption);
  if (!owner) owner = boxOwner();
  SetCursor(LoadCursorW(nullptr, IDC_ARROW));
  armHook();
  int result = MessageBoxW(owner, asWide(t), asWide(c), type | MB_SETFOREGROUND);
  // Systems that have the wide call merely as a stub report this error; the box is then shown with
  // narrow text.
  if (result == 0 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
    result = MessageBoxA(owner, utf16ToNarrow(t).c_str(), utf16ToNarrow(c).c_str(), type | MB_SETFOREGROUND);
  disarmHook();  // a box that never activated leaves no hook behind
  return result;
}

}  // namespace

HWND boxOwner() {
  if (HWND page = progressPage()) return page;
  return backgroundWindow();
}

std::u16string buttonText(int id) {
  for (const ButtonTextRule& rule : kButtonRules)
    if (rule.id == id && rule.textNumber) return uiContext().text(rule.textNumber);
  return {};
}

int message(std::u16string_view text, std::u16string_view caption, UINT type, HWND owner) {
  // The 1 equals IDOK and is returned whatever buttons the type asks for.
  if (uiContext().silent) return 1;
  return showBox(text, caption, type, owner);
}

bool askYesNo(std::u16string_view text, std::u16string_view caption) {
  if (uiContext().silent) return true;
  // A box that could not be shown returns 0 and so counts as No.
  return showBox(text, caption, MB_YESNO | MB_ICONQUESTION, nullptr) == IDYES;
}

bool askOkCancel(std::u16string_view text, std::u16string_view caption) {
  if (uiContext().silent) return true;
  return showBox(text, caption, MB_OKCANCEL | MB_ICONQUESTION, nullptr) == IDOK;
}

void errorBox(std::u16string_view text) {
  const UiContext& context = uiContext();
  if (text.empty() || context.silent) return;
  if (context.automatic && !context.errorsWhenAutomatic) return;
  std::u16string caption = context.text(21);
  if (caption.empty()) caption = u"Error";
  showBox(text, caption, MB_OK | MB_ICONERROR, nullptr);
}

// The progress page comes here after a Yes to its cancel question unless cancelling is deferred.
// The box is modal, so the exit begins after the user has closed it.
void cancelNotice() {
  const UiContext& context = uiContext();
  if (!context.automatic)
    showBox(context.text(context.uninstaller ? 101 : 98), context.text(111), MB_OK | MB_ICONEXCLAMATION, nullptr);
  context.exitProcess(1);
  ExitProcess(1);  // exitProcess does not return; this keeps the promise if it does
}

}  // namespace rp::ui

namespace rp {

// Unlike errorBox, this does not look at the automatic mode: an automatic run that is not silent
// still shows the error.
void showErrorBox(const std::u16string& text) {
  if (ui::uiContext().silent || text.empty()) return;
  std::u16string caption = ui::uiContext().text(21);
  if (caption.empty()) caption = u"Error";
  ui::message(text, caption, MB_OK | MB_ICONERROR);
}

void showNoticeBox(const std::u16string& text, const std::u16string& caption) {
  if (ui::uiContext().automatic) return;
  ui::message(text, caption, MB_OK | MB_ICONEXCLAMATION);
}

void showMessageBox(const std::u16string& text, const std::u16string& fallbackCaption, unsigned type) {
  // The caption is settled here because message would replace an empty one with the product label,
  // not with the caller's fallback.
  std::u16string caption = ui::uiContext().text(0);
  if (caption.empty()) caption = fallbackCaption;
  ui::message(text, caption, type);
}

bool askYesNo(const std::u16string& text, const std::u16string& caption) { return ui::askYesNo(text, caption); }

}  // namespace rp
