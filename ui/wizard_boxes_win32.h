#pragma once
// The message boxes the wizard pages ask and report with (error, yes/no question), under the
// rules of the installer's box family: owned by the pages' owner, brought to the foreground, not
// shown where the run mode forbids them.
#include <string>

namespace rp::wizard {

// Error box: caption language string 21 ("Error" when empty), error icon; not in automatic mode
// unless flags-high 0x8 asks for it; an empty text shows nothing.
void errorBox(const std::u16string& text);
// Yes/no question with the question icon; silent mode answers yes.
bool askYesNo(const std::u16string& text, const std::u16string& caption);
// OK/Cancel box (the greeting in style 0); silent mode answers OK.
bool askOkCancel(const std::u16string& text, const std::u16string& caption, bool programIcon);

// Fills the first "%s" or "%d" of `format` with each argument in turn.
std::u16string formatText(std::u16string format, std::initializer_list<std::u16string> arguments);

}  // namespace rp::wizard
