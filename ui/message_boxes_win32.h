#pragma once
// The installer's message boxes: captions from the language tables, nothing shown where the run
// mode forbids it. The box functions of the start-up sequence and the install run go through here,
// so the boxes can take the product's look in one place.
#include <string>

namespace rp {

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
