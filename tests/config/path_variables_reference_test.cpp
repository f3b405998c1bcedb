// The fifty path variables: names, replacement order (which the batch scripts follow) and
// which names match case-sensitively.
#include <gtest/gtest.h>

#include "config/path_variables.h"

namespace rp {
namespace {

// The position in this list is the rank in the replacement. A value can hold variables that come
// later: InstallDir at index 17 may contain CompanyName at index 29, but not the other way round.
// Moving a name therefore changes how nested values expand, even if each single value stays the
// same.
const char16_t* const kOrder[] = {
    u"AppDataAllDir",   u"AppDataDir",       u"Bits",            u"BootDrive",         u"CommonDir",
    u"CommonDir32",     u"CommonDir64",      u"DesktopAllDir",   u"DesktopDir",        u"DesktopShortcuts",
    u"DeviceDir",       u"DocumentAllDir",   u"DocumentDir",     u"FavoritesAllDir",   u"FavoritesDir",
    u"FontDir",         u"Inetpub",          u"InstallDir",      u"InstallDrive",      u"InstallerDir",
    u"InstallerDrive",  u"InstallerFilename", u"InstallerFilepath", u"MediaDir",        u"OldVersion",
    u"OldVersionMajor", u"OldVersionMinor",  u"Portable",        u"ProductName",       u"CompanyName",
    u"ProgramsDir",     u"ProgramsDir32",    u"ProgramsDir64",   u"SharedDir",         u"SMProgramsAllDir",
    u"SMProgramsDir",   u"StartMenuAllDir",  u"StartMenuChosen", u"StartMenuDir",      u"StartupAllDir",
    u"StartupDir",      u"SystemDir",        u"Temp",            u"UninstallDir",      u"Version",
    u"WinDir",          u"OS",               u"OSMajor",         u"OSMinor",           u"OSName",
};

TEST(PathVariablesReference, NamesInReplacementOrder) {
  const auto& table = pathVariableTable();
  // Fatal, because the loop uses the table's size to index kOrder.
  ASSERT_EQ(table.size(), std::size(kOrder));
  for (std::size_t i = 0; i < table.size(); ++i) {
    std::u16string name = kOrder[i];
    EXPECT_EQ(std::u16string(table[i].name), u"%" + name + u"%") << i;
    EXPECT_EQ(table[i].exactCase, name == u"OldVersionMajor" || name == u"OldVersionMinor") << i;
  }
  // The value list has the same order but gives the names without percent signs.
  auto values = pathVariableValues();
  ASSERT_EQ(values.size(), std::size(kOrder));
  for (std::size_t i = 0; i < values.size(); ++i) EXPECT_EQ(values[i].first, kOrder[i]) << i;
}

TEST(PathVariablesReference, RunStateValues) {
  PathVariableContext context;
  context.installFolder = u"d:\\Apps\\%CompanyName%";
  context.companyName = u"Acme";
  context.productName = u"%InstallDir%";  // after %InstallDir%: not expanded again
  context.oldVersion = u"7";
  context.portable = true;
  // Asks the machine the test runs on, so the text sticks to variables that the context decides.
  // %NoSuchVar% stays as long as the environment has no variable of that name.
  PathVariableResolver resolver(context, runningSystem());
  std::u16string text =
      u"%installdir%|%INSTALLDRIVE%|%ProductName%|%OldVersion%|%OldVersionMajor%|%OldVersionMinor%|%Portable%|%NoSuchVar%";
  resolver.expand(text);
  // CompanyName is replaced inside the inserted folder, giving d:\Apps\Acme. The version "7" has
  // no dot, so the major part is 7 and the minor part is empty, which leaves two bars side by
  // side.
  EXPECT_EQ(text, u"d:\\Apps\\Acme|d:|%InstallDir%|7|7||1|%NoSuchVar%");
}

}  // namespace
}  // namespace rp
