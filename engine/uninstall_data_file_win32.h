#pragma once
// "Uninstall.DAT" at the end of the install run: what the uninstaller needs from this run's
// configuration is added to the uninstall records, which are then written into the uninstall folder.
#include <string>

namespace rp {

// Writes the recorded uninstall data as "Uninstall.DAT" into `folder`; false with `errorText`
// set when it could not be written.
bool writeUninstallData(const std::u16string& folder, std::string& errorText);

}  // namespace rp
