/*
 * Derives the install type from a version comparison, and splits a registry path given as text
 * into root, key and value name.
 */
#include "engine/startup_rules.h"

namespace rp {

InstallType installTypeFor(bool compareVersionsEnabled, const std::string& installedVersion,
                           const std::string& newVersion,
                           const std::function<int(std::string_view, std::string_view)>& compare) {
  if (!compareVersionsEnabled || installedVersion.empty() || newVersion.empty()) return InstallType::NotCompared;
  // The installed version goes first, so a negative result means it is older than the new one: -1
  // gives Upgrade, 1 gives Downgrade.
  int r = compare(installedVersion, newVersion);
  if (r == 0) return InstallType::Reinstall;
  return r < 0 ? InstallType::Upgrade : InstallType::Downgrade;
}

bool splitInstallFolderRegistryPath(std::u16string_view text, RegistryValuePath& out) {
  if (text.size() < 5 || text[4] != u'\\') return false;
  auto lower = [](char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; };
  std::u16string root;
  for (size_t i = 0; i < 4; ++i) root.push_back(lower(text[i]));
  if (root == u"hklm") out.localMachine = true;
  else if (root == u"hkcu") out.localMachine = false;
  else return false;
  std::u16string_view rest = text.substr(5);
  size_t slash = rest.find_last_of(u'\\');
  // A backslash must remain after the root: "HKLM\a\b\c" gives key "a\b" and value "c", while
  // "HKLM\a" is refused.
  if (slash == std::u16string_view::npos) return false;
  out.key = std::u16string(rest.substr(0, slash));
  out.value = std::u16string(rest.substr(slash + 1));
  return true;
}


}  // namespace rp
