/*
 * Shows the crash report in a modal dialog and returns what the user chose. showExceptionDialog
 * keeps a DialogState on its stack and passes its address to the dialog procedure, which stores it
 * in the window and fills in the result. Only "Inform Us" changes that result; the other ways out
 * leave it at its defaults.
 */
#include "crash/exception_dialog_win32.h"

#include <windows.h>

#include <cstring>

namespace rp {
namespace {

constexpr UINT kShowReportStart = WM_APP + 1;

// `report` is borrowed from the caller and must outlive the dialog. `reportFont` is owned here:
// created in WM_INITDIALOG and deleted in WM_DESTROY.
struct DialogState {
  const std::string* report;
  std::string apology;
  bool informEnabled;
  HFONT reportFont = nullptr;
  ExceptionDialogResult result;
};

std::string itemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  int length = GetWindowTextLengthA(item);
  // One character more than the text, for the terminator that GetWindowTextA writes. A text of 5
  // characters gets a buffer of 6 and is then cut back to the 5 copied.
  std::string text(std::size_t(length > 0 ? length : 0) + 1, '\0');
  int got = GetWindowTextA(item, text.data(), int(text.size()));
  text.resize(std::size_t(got > 0 ? got : 0));
  return text;
}

void copyToClipboard(HWND owner, const std::string& text) {
  if (!OpenClipboard(owner)) return;
  EmptyClipboard();
  // The clipboard needs movable memory, and CF_TEXT needs the terminating zero, hence the extra
  // byte.
  if (HGLOBAL memory = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1)) {
    if (void* bytes = GlobalLock(memory)) {
      std::memcpy(bytes, text.c_str(), text.size() + 1);
      GlobalUnlock(memory);
      // After a successful call the system owns the memory, so it is freed here only on failure.
      if (!SetClipboardData(CF_TEXT, memory)) GlobalFree(memory);
    } else {
      GlobalFree(memory);
    }
  }
  CloseClipboard();
}

HFONT reportFont(HWND dialog) {
  HDC dc = GetDC(dialog);
  // Converts 10 points to pixels: at 96 dpi, 10 * 96 / 72 gives 13. The minus sign asks for that
  // character height without the font's internal leading.
  const int height = -MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72);
  ReleaseDC(dialog, dc);
  return CreateFontW(height, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
                     CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, FIXED_PITCH | FF_MODERN, L"Courier New");
}

INT_PTR CALLBACK dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam) {
  // Null until WM_INITDIALOG has stored it; messages sent before that must not use it.
  auto* state = reinterpret_cast<DialogState*>(GetWindowLongPtrW(dialog, DWLP_USER));
  switch (message) {
    case WM_INITDIALOG: {
      state = reinterpret_cast<DialogState*>(lParam);
      SetWindowLongPtrW(dialog, DWLP_USER, LONG_PTR(state));
      SetDlgItemTextA(dialog, kExceptionApology, state->apology.c_str());
      state->reportFont = reportFont(dialog);
      SendDlgItemMessageW(dialog, kExceptionReport, WM_SETFONT, WPARAM(state->reportFont), FALSE);
      // Zero raises the edit control's text limit to its maximum.
      SendDlgItemMessageW(dialog, kExceptionReport, EM_LIMITTEXT, 0, 0);
      SetDlgItemTextA(dialog, kExceptionReport, state->report->c_str());
      // Posted, not sent, so that it is handled from the message loop after this initialisation
      // has returned.
      PostMessageW(dialog, kShowReportStart, 0, 0);
      EnableWindow(GetDlgItem(dialog, kExceptionInformUs), state->informEnabled);
      SetForegroundWindow(dialog);
      // The focus goes where the user acts first (not into the report, which would select all of
      // it and scroll to its end): the address field, or "Exit" when nothing can be sent. "Inform
      // Us" stays the template's default button either way.
      SetFocus(GetDlgItem(dialog, state->informEnabled ? kExceptionEmail : kExceptionExit));
      // FALSE keeps the focus set above; TRUE would let the system move it to its own default
      // control.
      return FALSE;
    }
    case WM_COMMAND:
      switch (LOWORD(wParam)) {
        case kExceptionInformUs:
          if (!state->informEnabled) return TRUE;
          state->result.informUs = true;
          // The fields are read before EndDialog, while the controls still exist.
          state->result.email = itemText(dialog, kExceptionEmail);
          state->result.comments = itemText(dialog, kExceptionComments);
          EndDialog(dialog, kExceptionInformUs);
          return TRUE;
        case kExceptionCopyReport:
          copyToClipboard(dialog, *state->report);
          return TRUE;
        case kExceptionExit:
        // IDCANCEL is what the Escape key sends, so it acts like "Exit".
        case IDCANCEL:
          EndDialog(dialog, kExceptionExit);
          return TRUE;
      }
      break;
    case kShowReportStart:
      // After the dialog is shown: the report from its first line.
      SendDlgItemMessageW(dialog, kExceptionReport, EM_SETSEL, 0, 0);
      SendDlgItemMessageW(dialog, kExceptionReport, WM_VSCROLL, SB_TOP, 0);
      SendDlgItemMessageW(dialog, kExceptionReport, WM_HSCROLL, SB_LEFT, 0);
      return TRUE;
    case WM_CLOSE:
      EndDialog(dialog, kExceptionExit);
      return TRUE;
    case WM_DESTROY:
      if (state && state->reportFont) DeleteObject(state->reportFont);
      break;
  }
  return FALSE;
}

}  // namespace

ExceptionDialogResult showExceptionDialog(const std::string& report, const std::string& reportTo, bool informEnabled) {
  DialogState state{&report, {}, informEnabled};
  state.apology = "We apologize for the inconvenience, but the program has performed an illegal operation and must "
                  "close.  Please report this problem to " +
                  reportTo + " by clicking the \"Inform Us\" button below.";
  // The return value is not needed. If the dialog cannot be created, the untouched result reads
  // the same as "Exit", and nothing is reported.
  DialogBoxParamW(GetModuleHandleW(nullptr), L"EXCEPTIONDLG", nullptr, dialogProcedure, LPARAM(&state));
  return state.result;
}

}  // namespace rp
