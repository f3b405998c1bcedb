#include "ui/background_window_win32.h"

namespace rp {

// No-op until the module lands.
void createBackgroundWindow(const ConfigurationRecord&) {}

}  // namespace rp
