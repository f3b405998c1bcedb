#pragma once
// Finds a message box or dialog of a process (under Xvfb in the tests), reads its caption, static
// texts and buttons, and presses a chosen button.
#include <windows.h>

#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace rp::test {

struct DialogButton {
  HWND window = nullptr;
  int id = 0;
  std::wstring text;  // as shown, with any "&" mnemonic markers
};

struct DialogSnapshot {
  HWND window = nullptr;
  std::wstring className;
  std::wstring caption;
  std::vector<std::wstring> texts;  // non-empty static texts, in child order
  std::vector<DialogButton> buttons;
  // The static texts joined with "\n" (for a message box: its message).
  std::wstring text() const;
  const DialogButton* button(const std::wstring& text) const;  // ignores "&" and case
};

// Reads a dialog window as it is now.
DialogSnapshot readDialog(HWND window);

// The visible top-level windows of a process (any class).
std::vector<HWND> topLevelWindows(DWORD processId);

// Waits until the process shows a visible dialog (class "#32770") whose caption contains
// captionPart (empty: any), polling every 50 ms. Gives up at the timeout, or at once when the
// process ends (when its handle is given).
std::optional<DialogSnapshot> waitForDialog(DWORD processId, DWORD timeoutMs, HANDLE process = nullptr,
                                            const std::wstring& captionPart = L"");
// Waits for a visible top-level window of the process with the given title (any class).
HWND waitForWindow(DWORD processId, const std::wstring& title, DWORD timeoutMs, HANDLE process = nullptr);

// Presses a button: posts the command its click sends to the dialog. False when there is no button
// with that text (the id form also works for a box whose button is not listed).
bool pressButton(const DialogSnapshot& dialog, const std::wstring& text);
bool pressButton(const DialogSnapshot& dialog, int id);

// A control of a dialog by its id: its text (WM_GETTEXT, so edits and other processes' controls
// answer too), and a new text for it (WM_SETTEXT; an edit then sends its change notification).
std::wstring controlText(HWND dialog, int id);
bool setControlText(HWND dialog, int id, const std::wstring& text);

// Runs a program with an exact command line and answers every dialog it shows: answer(snapshot)
// gives the control id to press (IDOK, IDYES, ...; 0 presses nothing and the run waits for the
// timeout). Without an answer function every dialog gets IDOK. The dialogs seen are kept in order.
struct AnsweredRun {
  bool started = false;
  bool ended = false;  // within the timeout (a program still running then is terminated)
  DWORD exitCode = 0;
  std::vector<DialogSnapshot> dialogs;
};
AnsweredRun runAnsweringDialogs(const std::wstring& program, const std::wstring& commandLine,
                                std::function<int(const DialogSnapshot&)> answer = nullptr,
                                DWORD timeoutMs = 60000);

}  // namespace rp::test
