/*
 * Checks the registry path helpers purely on strings, without opening a key. Table-driven tests
 * feed paths to the two root parsers: one wants a leading backslash and hands the subkey back in a
 * separate string, the other takes long or short root names and edits its argument in place. Both
 * answer 0 when no root matches. The remaining tests cover the all-users prefix, the filter for
 * user hive names, and the display path whose trailing backslash the required-value message
 * depends on.
 */
#include <gtest/gtest.h>

#include "core/registry_path.h"

namespace rp {
namespace {

TEST(RegistryPath, PrefixFormFindsRootIgnoringCase) {
  struct Case {
    const char* path;
    uint32_t root;
    const char* subkey;
  } cases[] = {
      {"\\HKLM\\Software\\X", kRootLocalMachine, "Software\\X"},
      {"\\hklm\\software\\x", kRootLocalMachine, "software\\x"},
      {"\\HKCU\\Software\\", kRootCurrentUser, "Software\\"},
      {"\\HKCR\\.txt", kRootClassesRoot, ".txt"},
      {"\\HKU\\S-1-5-18\\X", kRootUsers, "S-1-5-18\\X"},
      {"\\HKCC\\System", kRootCurrentConfig, "System"},
      {"\\HKDD\\PerfStats", kRootDynData, "PerfStats"},
      {"\\HKLM", kRootLocalMachine, ""},
      {"\\HKLM\\", kRootLocalMachine, ""},
  };
  for (const Case& c : cases) {
    // Starting from a marker shows that the output is overwritten even when nothing follows the
    // root: "\HKLM" must give an empty subkey, not "untouched".
    std::string subkey = "untouched";
    EXPECT_EQ(splitPrefixPath(std::string_view(c.path), subkey), c.root) << c.path;
    EXPECT_EQ(subkey, c.subkey) << c.path;
  }
  std::u16string wideSubkey;
  EXPECT_EQ(splitPrefixPath(std::u16string_view(u"\\Hkcu\\Software\\Y"), wideSubkey), kRootCurrentUser);
  EXPECT_EQ(wideSubkey, u"Software\\Y");
}

TEST(RegistryPath, PrefixFormRejectsOtherText) {
  // A root name must be followed by a backslash or the end of the text, so "\HKLMX" does not match
  // as HKLM plus "X". "\HKAU" stands for no single root, so it yields 0 here and has its own
  // function.
  for (const char* path : {"\\HKXX\\Software", "HKLM\\Software", "\\HKLMX\\Software", "\\HKLMX", "", "\\", "\\HKAU\\X"}) {
    std::string subkey;
    EXPECT_EQ(splitPrefixPath(std::string_view(path), subkey), 0u) << path;
  }
}

TEST(RegistryPath, NameFormParsesLongAndShortNames) {
  struct Case {
    const char* path;
    uint32_t root;
    const char* rest;
  } cases[] = {
      {"HKCU", kRootCurrentUser, ""},
      {"HKCU\\Software", kRootCurrentUser, "Software"},
      {"\\HKEY_CURRENT_USER\\Software\\A", kRootCurrentUser, "Software\\A"},
      {"hkey_local_machine\\X", kRootLocalMachine, "X"},
      {"HKLM\\", kRootLocalMachine, ""},
      {"HKU\\.DEFAULT", kRootUsers, ".DEFAULT"},
      {"HKEY_DYN_DATA", kRootDynData, ""},
      // Not a root name: text stays as it was.
      {"HKCUX\\Y", 0, "HKCUX\\Y"},
      {"\\HKCUX\\Y", 0, "\\HKCUX\\Y"},
      {"Software\\X", 0, "Software\\X"},
      {"", 0, ""},
  };
  for (const Case& c : cases) {
    std::string path = c.path;
    // On a match the root and its separator are cut from path; otherwise even a leading backslash
    // stays, as with "\HKCUX\Y".
    EXPECT_EQ(parseRootName(path), c.root) << c.path;
    EXPECT_EQ(path, c.rest) << c.path;
  }
  std::u16string wide = u"HKEY_CLASSES_ROOT\\CLSID";
  EXPECT_EQ(parseRootName(wide), kRootClassesRoot);
  EXPECT_EQ(wide, u"CLSID");
}

TEST(RegistryPath, AllUsersPrefix) {
  std::u16string rest;
  EXPECT_TRUE(splitAllUsersPath(std::u16string_view(u"\\hkau\\Software\\P"), rest));
  EXPECT_EQ(rest, u"Software\\P");
  EXPECT_FALSE(splitAllUsersPath(std::u16string_view(u"\\HKLM\\Software"), rest));
  std::string narrowRest;
  EXPECT_TRUE(splitAllUsersPath(std::string_view("\\HKAU\\A"), narrowRest));
  EXPECT_EQ(narrowRest, "A");
}

TEST(RegistryPath, UserHiveNames) {
  EXPECT_TRUE(isUserHiveName(u"S-1-5-21-0-0-0-1000"));
  EXPECT_TRUE(isUserHiveName(u"S-1-5-18"));
  EXPECT_FALSE(isUserHiveName(u".DEFAULT"));
  EXPECT_FALSE(isUserHiveName(u".Default"));
  // A "_Classes" suffix in either case disqualifies a SID that would otherwise pass.
  EXPECT_FALSE(isUserHiveName(u"S-1-5-21-0-0-0-1000_Classes"));
  EXPECT_FALSE(isUserHiveName(u"S-1-5-21-0-0-0-1000_classes"));
  EXPECT_FALSE(isUserHiveName(u""));
}

TEST(RegistryPath, DisplayPathHasRootNameAndTrailingBackslash) {
  // The final backslash is added only when missing: "Software\X" gains one, while "Software\" and
  // an empty subkey do not end in two.
  EXPECT_EQ(registryDisplayPath(kRootLocalMachine, u"Software\\X"), u"HKEY_LOCAL_MACHINE\\Software\\X\\");
  EXPECT_EQ(registryDisplayPath(kRootCurrentUser, u"Software\\"), u"HKEY_CURRENT_USER\\Software\\");
  EXPECT_EQ(registryDisplayPath(kRootUsers, u""), u"HKEY_USERS\\");
  EXPECT_EQ(registryDisplayPath(kRootCurrentConfig, u"A"), u"HKEY_CURRENT_CONFIG\\A\\");
  // This root contributes no name, so the display path is just the subkey.
  EXPECT_EQ(registryDisplayPath(kRootDynData, u"A"), u"A\\");
}

TEST(RegistryPath, RequiredValueMessage) {
  // Key path and value name are joined with nothing between them, so the path has to bring its own
  // trailing backslash.
  EXPECT_EQ(requiredRegistryValueMessage("setup.exe", "HKEY_LOCAL_MACHINE\\Software\\P\\", "Path"),
            "The following registry key is required by setup.exe, but is invalid or does not exist:\n\n"
            "HKEY_LOCAL_MACHINE\\Software\\P\\Path\n\nIf you have tried moving this program to a different "
            "computer by copying files, this will not work.  This program must be reinstalled.");
}

}  // namespace
}  // namespace rp
