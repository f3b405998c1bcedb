#include "engine/install_steps_win32.h"

namespace rp {

// Filled by the font, component and applet modules.
void registerFont(const FileRecord&, const std::u16string&) {}
void installPackage(const FileRecord&, const std::u16string&) {}
void registerControlPanelApplet(const FileRecord&, const std::u16string&) {}

}  // namespace rp
