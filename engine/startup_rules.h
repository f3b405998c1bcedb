#pragma once
// Decisions of the start-up sequence that need no system: install type and the registry paths
// of the install folder forms.
#include <functional>
#include <string>
#include <string_view>

#include "engine/install_state.h"

namespace rp {

// 3 when versions are not compared (or either is empty); else 4 same, 5 upgrade, 6 downgrade.
InstallType installTypeFor(bool compareVersionsEnabled, const std::string& installedVersion,
                           const std::string& newVersion,
                           const std::function<int(std::string_view, std::string_view)>& compare);

// "HKLM\key\value" or "HKCU\key\value" (case ignored): root, key path and value name (the last
// part). False for any other text.
struct RegistryValuePath {
  bool localMachine = false;
  std::u16string key;
  std::u16string value;
};
bool splitInstallFolderRegistryPath(std::u16string_view text, RegistryValuePath& out);

}  // namespace rp
