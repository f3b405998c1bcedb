/*
 * Lets a test watch and answer the dialogs of another process. Top-level windows are found by
 * process id, a dialog's caption, texts and buttons are copied into a DialogSnapshot, and a button
 * is pressed by posting its command to the dialog. The waiting functions poll every 50 ms until
 * they find a window, the process ends or time runs out. A snapshot shows one moment and does not
 * follow later changes in the dialog.
 */
#include "tests/support/dialog_probe_win32.h"

#include <cwctype>

#include "tests/support/process_runner_win32.h"

namespace rp::test {
namespace {

std::wstring windowText(HWND window) {
  // WM_GETTEXT through SendMessageTimeout so that a hung window cannot stop the test.
  DWORD_PTR length = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXTLENGTH, 0, 0, SMTO_ABORTIFHUNG, 2000, &length)) return {};
  // The extra character takes the terminating null, which WM_GETTEXT leaves out of its count: "OK"
  // has length 2, gets a buffer of 3 and is cut back to 2.
  std::wstring text(length + 1, L'\0');
  DWORD_PTR copied = 0;
  if (!SendMessageTimeoutW(window, WM_GETTEXT, length + 1, reinterpret_cast<LPARAM>(text.data()), SMTO_ABORTIFHUNG,
                           2000, &copied))
    return {};
  text.resize(copied);
  return text;
}

std::wstring className(HWND window) {
  wchar_t name[256];
  int n = GetClassNameW(window, name, 256);
  return std::wstring(name, n > 0 ? n : 0);
}

// Makes labels and class names comparable: "&Next >" becomes "next >".
std::wstring plain(const std::wstring& text) {
  std::wstring out;
  for (wchar_t c : text)
    if (c != L'&') out += wchar_t(std::towlower(c));
  return out;
}

struct Search {
  DWORD processId;
  std::vector<HWND> found;
};

BOOL CALLBACK collect(HWND window, LPARAM param) {
  auto* search = reinterpret_cast<Search*>(param);
  DWORD owner = 0;
  GetWindowThreadProcessId(window, &owner);
  if (owner == search->processId && IsWindowVisible(window)) search->found.push_back(window);
  return TRUE;
}

BOOL CALLBACK collectChild(HWND child, LPARAM param) {
  auto* snapshot = reinterpret_cast<DialogSnapshot*>(param);
  // EnumChildWindows also visits deeper descendants; only direct children belong in the snapshot.
  if (GetParent(child) != snapshot->window) return TRUE;
  std::wstring cls = plain(className(child));
  std::wstring text = windowText(child);
  if (cls == L"button") {
    // Check boxes, radio buttons and group boxes share the Button class, so the type bits of the
    // style have to tell them apart.
    LONG style = GetWindowLongW(child, GWL_STYLE) & BS_TYPEMASK;
    if (style == BS_PUSHBUTTON || style == BS_DEFPUSHBUTTON || style == BS_OWNERDRAW || style == BS_USERBUTTON)
      snapshot->buttons.push_back({child, GetDlgCtrlID(child), text});
  } else if (cls == L"static" || cls == L"edit" || cls == L"richedit20w" || cls == L"syslink") {
    if (!text.empty()) snapshot->texts.push_back(text);
  }
  return TRUE;
}

}  // namespace

std::wstring DialogSnapshot::text() const {
  std::wstring all;
  for (std::size_t i = 0; i < texts.size(); ++i) {
    if (i) all += L"\n";
    all += texts[i];
  }
  return all;
}

// Gives the first match or null. The pointer goes into this snapshot and must not outlive it.
const DialogButton* DialogSnapshot::button(const std::wstring& label) const {
  for (const DialogButton& b : buttons)
    if (plain(b.text) == plain(label)) return &b;
  return nullptr;
}

DialogSnapshot readDialog(HWND window) {
  DialogSnapshot snapshot;
  snapshot.window = window;
  snapshot.className = className(window);
  snapshot.caption = windowText(window);
  EnumChildWindows(window, collectChild, reinterpret_cast<LPARAM>(&snapshot));
  return snapshot;
}

std::vector<HWND> topLevelWindows(DWORD processId) {
  Search search{processId, {}};
  EnumWindows(collect, reinterpret_cast<LPARAM>(&search));
  return search.found;
}

// An empty captionPart accepts the first dialog found. Windows are searched before exit and
// timeout are checked, so even a timeoutMs of 0 gets one look. Without a process handle only the
// timeout ends a fruitless wait.
std::optional<DialogSnapshot> waitForDialog(DWORD processId, DWORD timeoutMs, HANDLE process,
                                            const std::wstring& captionPart) {
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND window : topLevelWindows(processId)) {
      if (className(window) != L"#32770") continue;
      DialogSnapshot snapshot = readDialog(window);
      if (captionPart.empty() || snapshot.caption.find(captionPart) != std::wstring::npos) return snapshot;
    }
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return std::nullopt;
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10 gives
    // 0x20, or 32 ms.
    if (GetTickCount() - start >= timeoutMs) return std::nullopt;
    Sleep(50);
  }
}

HWND waitForWindow(DWORD processId, const std::wstring& title, DWORD timeoutMs, HANDLE process) {
  DWORD start = GetTickCount();
  for (;;) {
    for (HWND window : topLevelWindows(processId))
      if (windowText(window) == title) return window;
    if (process && WaitForSingleObject(process, 0) == WAIT_OBJECT_0) return nullptr;
    if (GetTickCount() - start >= timeoutMs) return nullptr;
    Sleep(50);
  }
}

std::wstring controlText(HWND dialog, int id) {
  HWND control = GetDlgItem(dialog, id);
  return control ? windowText(control) : std::wstring();
}

bool setControlText(HWND dialog, int id, const std::wstring& text) {
  HWND control = GetDlgItem(dialog, id);
  DWORD_PTR result = 0;
  // Success needs both an answer within five seconds and a nonzero result from the control itself.
  return control && SendMessageTimeoutW(control, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(text.c_str()), SMTO_ABORTIFHUNG,
                                        5000, &result) && result;
}

bool pressButton(const DialogSnapshot& dialog, const std::wstring& text) {
  const DialogButton* b = dialog.button(text);
  if (!b) return false;
  return pressButton(dialog, b->id);
}

bool pressButton(const DialogSnapshot& dialog, int id) {
  // The command a click sends to the dialog; it needs neither focus nor a visible pointer.
  HWND control = nullptr;
  for (const DialogButton& b : dialog.buttons)
    if (b.id == id) control = b.window;
  // Posting returns at once, so a handler that opens another modal dialog cannot block the caller.
  // True means only that the message was queued. For an id not among the buttons, control is null
  // and the command is still posted.
  return PostMessageW(dialog.window, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(control)) != FALSE;
}

AnsweredRun runAnsweringDialogs(const std::wstring& program, const std::wstring& commandLine,
                                std::function<int(const DialogSnapshot&)> answer, DWORD timeoutMs) {
  AnsweredRun run;
  auto process = RunningProcess::start(program, commandLine);
  if (!process) return run;
  run.started = true;
  DWORD start = GetTickCount();
  std::vector<HWND> answered;
  while (GetTickCount() - start < timeoutMs) {
    if (!process->running()) break;
    for (HWND window : topLevelWindows(process->id())) {
      if (className(window) != L"#32770") continue;
      bool seen = false;
      for (HWND done : answered) seen = seen || done == window;
      if (seen) continue;
      DialogSnapshot snapshot = readDialog(window);
      run.dialogs.push_back(snapshot);
      // The posted command may still be waiting in the next round, 50 ms later; remembering the
      // window prevents a second answer.
      answered.push_back(window);
      // Without an answer function each dialog gets IDOK; an answer of 0 records the dialog but
      // leaves it open.
      int id = answer ? answer(snapshot) : IDOK;
      if (id) pressButton(snapshot, id);
    }
    Sleep(50);
  }
  // A process still running at the timeout gets one more second. exitCode is assigned only if it
  // ended, so callers must look at ended first.
  run.ended = process->wait(0) || process->wait(1000);
  if (run.ended) run.exitCode = process->exitCode().value_or(0);
  return run;
}

}  // namespace rp::test
