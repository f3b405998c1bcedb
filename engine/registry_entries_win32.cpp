#include "engine/registry_entries_win32.h"

namespace rp {

// No-op until the module lands.
void writeRegistryEntries() {}

}  // namespace rp
