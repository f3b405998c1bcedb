#include "engine/associations_win32.h"

namespace rp {

// No-op until the module lands.
void createAssociations() {}

}  // namespace rp
