#include "ui/wizard_pages_win32.h"

namespace rp {

// No-op until the module lands.
bool askInstallationPassword() { return false; }

}  // namespace rp
