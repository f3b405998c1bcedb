#include "ui/wizard_boxes_win32.h"

#include <windows.h>

#include <vector>

#include "payload/language_tables.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "config/run_mode.h"
#include "ui/button_row_win32.h"
#include "ui/message_boxes_win32.h"
#include "ui/ui_context_win32.h"
#include "ui/wizard_page_win32.h"

namespace rp::wizard {
namespace {

bool isDialogClass(HWND window) {
  wchar_t name[16] = {};
  GetClassNameW(window, name, 16);
  return lstrcmpW(name, L"#32770") == 0;
}

// One-shot hook of the greeting box: the program's small icon and the pictures on OK and Cancel.
// The box family's own hook sets the language's button texts when the box activates; this one
// runs once the activation is through, so the row is laid out with those texts and the pictures.
HHOOK greetingHook = nullptr;
LRESULT CALLBACK greetingBoxHook(int code, WPARAM wp, LPARAM lp) {
  const auto* call = reinterpret_cast<const CWPRETSTRUCT*>(lp);
  if (code == HC_ACTION && call->message == WM_ACTIVATE && LOWORD(call->wParam) != WA_INACTIVE &&
      isDialogClass(call->hwnd)) {
    HWND box = call->hwnd;
    HHOOK self = greetingHook;
    greetingHook = nullptr;
    UnhookWindowsHookEx(self);
    if (HICON icon = ui::uiContext().smallIcon) SendMessageW(box, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    std::vector<ui::MB_Button> row;
    for (auto [id, resource] : {std::pair{IDOK, ui::kForwardPicture}, std::pair{IDCANCEL, ui::kCancelPicture}}) {
      HWND button = GetDlgItem(box, id);
      if (!button) continue;
      ui::setButtonPicture(button, ui::buttonPicture(resource));
      row.push_back({button, id, ui::buttonPicture(resource)});
    }
    ui::layoutButtonRow(row);
    return 0;
  }
  return CallNextHookEx(nullptr, code, wp, lp);
}

}  // namespace

std::u16string formatText(std::u16string format, std::initializer_list<std::u16string> arguments) {
  size_t from = 0;
  // The search resumes behind the inserted text, so a "%s" inside an argument stays as it is: "%s:
  // %d" with "a%s" and "7" gives "a%s: 7".
  for (const std::u16string& argument : arguments) {
    size_t i = from;
    for (; i + 1 < format.size(); ++i)
      if (format[i] == u'%' && (format[i + 1] == u's' || format[i + 1] == u'd')) break;
    // No placeholder is left; the remaining arguments are dropped.
    if (i + 1 >= format.size()) break;
    format.replace(i, 2, argument);
    from = i + argument.size();
  }
  return format;
}

bool askOkCancel(const std::u16string& text, const std::u16string& caption, bool programIcon) {
  if (silentMode()) return true;
  if (programIcon && !greetingHook)
    greetingHook = SetWindowsHookExW(WH_CALLWNDPROCRET, greetingBoxHook, nullptr, GetCurrentThreadId());
  // A box of the family: its button texts are the language's (Cancel string 49).
  const int answer = ui::message(text, caption, MB_OKCANCEL);
  if (greetingHook) {
    UnhookWindowsHookEx(greetingHook);
    greetingHook = nullptr;
  }
  return answer == IDOK;
}

}  // namespace rp::wizard
