#pragma once
// The boxes of the wizard: its errors and questions go through the installer's box family
// (ui/message_boxes_win32.h), the greeting box in the plain style too, with its own icon hook.
#include <string>

namespace rp::wizard {

// OK/Cancel box (the greeting in style 0); silent mode answers OK.
bool askOkCancel(const std::u16string& text, const std::u16string& caption, bool programIcon);

// Fills the first "%s" or "%d" of `format` with each argument in turn.
std::u16string formatText(std::u16string format, std::initializer_list<std::u16string> arguments);

}  // namespace rp::wizard
