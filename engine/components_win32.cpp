#include "engine/components_win32.h"

namespace rp {

// No-op until the module lands.
void registerComponents() {}
void installDrivers() {}
void installPackage(const FileRecord&, const std::u16string&) {}
void registerControlPanelApplet(const FileRecord&, const std::u16string&) {}

}  // namespace rp
