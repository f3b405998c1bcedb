/*
 * Table and example checks of two startup decisions: which kind of installation a pair of versions
 * means, and whether an install folder setting names a registry value.
 */
#include "engine/startup_rules.h"

#include <gtest/gtest.h>

#include "payload/compare_versions.h"

namespace rp {
namespace {

TEST(StartupRules, InstallTypeFromTheVersions) {
  auto cmp = [](std::string_view a, std::string_view b) { return compareVersions(a, b); };
  // An empty version on either side means no comparison, even when comparing is on. "1.2" to
  // "1.2.0" counts as an upgrade, and a trailing letter decides between "2.0b" and "2.0a".
  struct Case { bool compare; const char* installed; const char* fresh; InstallType type; } cases[] = {
      {false, "1.0", "2.0", InstallType::NotCompared}, {true, "", "2.0", InstallType::NotCompared},
      {true, "1.0", "", InstallType::NotCompared},     {true, "1.0", "1.0", InstallType::Reinstall},
      {true, "1.0", "1.1", InstallType::Upgrade},      {true, "2.0", "1.9", InstallType::Downgrade},
      {true, "1.2", "1.2.0", InstallType::Upgrade},    {true, "2.0b", "2.0a", InstallType::Downgrade},
  };
  for (const auto& c : cases)
    EXPECT_EQ(installTypeFor(c.compare, c.installed, c.fresh, cmp), c.type) << c.installed << " " << c.fresh;
}

TEST(StartupRules, RegistryFormsOfTheInstallFolder) {
  RegistryValuePath p;
  ASSERT_TRUE(splitInstallFolderRegistryPath(u"HKCU\\Software\\Vendor\\App\\Path", p));
  EXPECT_FALSE(p.localMachine);
  EXPECT_EQ(p.key, u"Software\\Vendor\\App");
  EXPECT_EQ(p.value, u"Path");
  ASSERT_TRUE(splitInstallFolderRegistryPath(u"hklm\\Software\\X\\Dir", p));
  EXPECT_TRUE(p.localMachine);
  EXPECT_FALSE(splitInstallFolderRegistryPath(u"HKCR\\x\\y", p));
  EXPECT_FALSE(splitInstallFolderRegistryPath(u"C:\\Program Files\\App", p));
  // One part after the root is not enough, because both a key and a value name are needed.
  EXPECT_FALSE(splitInstallFolderRegistryPath(u"HKLM\\NoValue", p));
}

}  // namespace
}  // namespace rp
