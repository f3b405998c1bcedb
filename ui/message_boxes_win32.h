#pragma once
// The message boxes of the installer and the uninstaller: the system's message box with the
// button texts of the run's language, optional button pictures and the silent and automatic
// rules. Every box is owned by the progress page when it exists, else by the background window,
// else by no window; the caption defaults to the installer's caption (language string 0), else
// the product label "Ramparton Setup".
#include <windows.h>

#include <string>
#include <string_view>
#include <vector>

namespace rp::ui {

// The owner of boxes and pages now: progress page, background window or none.
HWND boxOwner();

// One button of a box's row, as the one-shot hook finds it.
struct MB_Button {
  HWND window = nullptr;
  int id = 0;
  HBITMAP picture = nullptr;
};

// A box of the caller's type (MB_OK, MB_YESNO | MB_ICONQUESTION, ...). Silent mode shows nothing
// and returns 1. An empty caption is the installer's caption; a null owner is boxOwner().
int message(std::u16string_view text, std::u16string_view caption = {}, UINT type = MB_OK, HWND owner = nullptr);

// Yes/No with the question icon; silent mode answers Yes. True on Yes.
bool askYesNo(std::u16string_view text, std::u16string_view caption);

// OK/Cancel with the question icon; silent mode answers OK. True on OK.
bool askOkCancel(std::u16string_view text, std::u16string_view caption);

// OK with the error icon under language string 21 ("Error" when empty). Not shown for an empty
// text, nor in automatic mode unless flags-high 0x08 is set.
void errorBox(std::u16string_view text);

// The cancel notice (language string 98, or 101 in the uninstaller, under caption 111, exclamation
// icon; not in automatic mode), then the orderly exit with code 1.
[[noreturn]] void cancelNotice();

// The button texts the hook puts on a box, by control id (IDYES, IDNO, IDCANCEL, IDRETRY); empty:
// the system's text stays. For tests and the wizard pages.
std::u16string buttonText(int id);

}  // namespace rp::ui

namespace rp {

// The start-up sequence's and the install run's boxes, built on the family above.
// An error box: language string 21 as caption ("Error" when it is empty), error icon; nothing in
// silent mode or for an empty text.
void showErrorBox(const std::u16string& text);

// A notice with the given caption and exclamation icon; nothing in automatic mode.
void showNoticeBox(const std::u16string& text, const std::u16string& caption);

// A message under the installer's caption (language string 0, else `fallbackCaption`) with the
// system box type bits `type` (icon and buttons).
void showMessageBox(const std::u16string& text, const std::u16string& fallbackCaption, unsigned type);

// A yes/no question with the question icon; true for yes. Silent mode answers yes without a box.
bool askYesNo(const std::u16string& text, const std::u16string& caption);

}  // namespace rp
