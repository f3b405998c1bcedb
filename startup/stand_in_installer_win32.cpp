// Stand-in for the installer path while no module defines it: the program explains itself.
#include "core/fatal.h"
#include "startup/dispatch.h"

namespace rp {
void runInstaller(const InstallerRunOptions&) { fatalError(std::string_view(kNoInstallationDataText)); }
}  // namespace rp
