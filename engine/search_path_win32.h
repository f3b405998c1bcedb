#pragma once
// The system search path ("Path" of the machine's environment): the install run adds the
// product's folder once, the uninstaller removes exactly that entry. The value keeps its type
// and every other character, whatever its length.
#include <string>

namespace rp {

// The folder the configuration names: the install folder for an empty subfolder, an absolute
// subfolder as it is, otherwise install folder + subfolder.
std::u16string searchPathFolder(const std::u16string& installFolder, const std::u16string& subfolder);

// Adds the configured folder (the install run's PATH step).
void addToPath();

// The uninstaller's removal of `folder`; true when "Path" was rewritten (the environment change
// is then broadcast). A missing key or an empty "Path" changes nothing.
bool removeFolderFromSearchPath(const std::u16string& folder);

}  // namespace rp
