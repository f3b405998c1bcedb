#pragma once
// The uninstaller's icon: the configured icon file written into the uninstaller's resources.
#include <string>

namespace rp {

// Replaces the icon of the written uninstaller with the configured icon file.
void replaceUninstallerIcon(const std::u16string& uninstallerPath);

}  // namespace rp
