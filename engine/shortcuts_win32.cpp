#include "engine/shortcuts_win32.h"

namespace rp {

// No-op until the module lands.
void createShortcuts() {}
void pinToTaskbar() {}

}  // namespace rp
