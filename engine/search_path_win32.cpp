#include "engine/search_path_win32.h"

namespace rp {

// No-op until the module lands.
void addToPath() {}

}  // namespace rp
