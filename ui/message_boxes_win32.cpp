#include "ui/message_boxes_win32.h"

#include <windows.h>

#include "config/run_mode.h"
#include "core/text.h"
#include "payload/language_tables.h"

namespace rp {

void showErrorBox(const std::u16string& text) {
  if (silentMode() || text.empty()) return;
  std::u16string caption = languageString(21);
  if (caption.empty()) caption = u"Error";
  MessageBoxW(nullptr, asWide(text), asWide(caption), MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

void showNoticeBox(const std::u16string& text, const std::u16string& caption) {
  if (automaticMode()) return;
  MessageBoxW(nullptr, asWide(text), asWide(caption), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
}

void showMessageBox(const std::u16string& text, const std::u16string& fallbackCaption, unsigned type) {
  std::u16string caption = languageString(0);
  if (caption.empty()) caption = fallbackCaption;
  MessageBoxW(nullptr, asWide(text), asWide(caption), type | MB_SETFOREGROUND);
}

bool askYesNo(const std::u16string& text, const std::u16string& caption) {
  if (silentMode()) return true;
  return MessageBoxW(nullptr, asWide(text), asWide(caption), MB_YESNO | MB_ICONQUESTION | MB_SETFOREGROUND) == IDYES;
}

}  // namespace rp
