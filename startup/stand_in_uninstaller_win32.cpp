// Stand-in for the uninstall request while no module defines it: says so instead of pretending.
#include "core/fatal.h"
#include "startup/dispatch.h"

namespace rp {
void runUninstallRequest(const std::u16string&) {
  fatalError(std::string_view("This build has no uninstaller: the uninstall request cannot be carried out."));
}
}  // namespace rp
