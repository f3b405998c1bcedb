#include "config/path_variables.h"

#include <gtest/gtest.h>

#include <map>
#include <string>

#include "core/text.h"

namespace rp {
namespace {

// Turns UTF-16 into narrow text for traces and failure messages.
std::string utf8(const std::u16string& s) { return utf16ToUtf8(s); }

// A system whose every answer the test sets.
class FakeSystem : public PathVariableSystem {
 public:
  std::map<int, std::u16string> special;
  std::map<KnownFolder, std::u16string> known;
  std::map<std::u16string, std::u16string> registry;  // "HKLM\key\name" or "HKCU\key\name"
  std::map<std::u16string, std::u16string> ansiRegistry;
  std::map<std::u16string, std::u16string> environment;
  std::u16string windows = u"C:\\Windows";
  std::u16string system = u"C:\\Windows\\system32";
  std::u16string temporary = u"C:\\Temp\\";
  std::u16string executable = u"e:\\Media\\setup.exe";
  std::u16string user = u"alice";
  bool wide64 = false;
  bool nt = true;
  bool expansionFails = false;

  // Builds the text under which both registry maps file a value. The comparison is exact, so a
  // test must spell key and name just as the resolver asks for them.
  static std::u16string registryKey(bool localMachine, std::u16string_view key,
                                    std::u16string_view name) {
    return std::u16string(localMachine ? u"HKLM\\" : u"HKCU\\") + std::u16string(key) + u"\\" +
           std::u16string(name);
  }
  void setShellFolder(bool localMachine, const std::u16string& name, const std::u16string& value) {
    registry[registryKey(localMachine,
                         u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders",
                         name)] = value;
  }
  void setCurrentVersion(const std::u16string& name, const std::u16string& value) {
    registry[registryKey(true, u"Software\\Microsoft\\Windows\\CurrentVersion", name)] = value;
  }

  std::u16string specialFolder(int folder) override { return find(special, folder); }
  std::u16string knownFolder(KnownFolder folder) override { return find(known, folder); }
  std::u16string registryText(bool localMachine, std::u16string_view key,
                              std::u16string_view name) override {
    return find(registry, registryKey(localMachine, key, name));
  }
  std::u16string registryAnsiText(std::u16string_view key, std::u16string_view name) override {
    return find(ansiRegistry, registryKey(true, key, name));
  }
  std::u16string environmentVariable(std::u16string_view name) override {
    return find(environment, std::u16string(name));
  }
  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    if (expansionFails) return false;
    out = expandEnvironmentReferences(text, [this](const std::u16string& name, std::u16string& v) {
      auto it = environment.find(name);
      if (it == environment.end()) return false;
      v = it->second;
      return true;
    });
    return true;
  }
  std::u16string windowsFolder() override { return windows; }
  std::u16string systemFolder() override { return system; }
  std::u16string tempFolder() override { return temporary; }
  std::u16string executablePath() override { return executable; }
  bool is64BitSystem() override { return wide64; }
  bool isNTFamily() override { return nt; }
  uint32_t systemCode() override { return 36; }
  uint32_t majorVersion() override { return 6; }
  uint32_t minorVersion() override { return 1; }
  std::u16string shortSystemName() override { return u"7"; }
  std::u16string userName() override { return user; }

 private:
  // Serves all the maps. A missing entry and an empty value look alike to the resolver, and both
  // mean "not there".
  template <class Map, class Key>
  static std::u16string find(const Map& map, const Key& key) {
    auto it = map.find(key);
    return it == map.end() ? std::u16string() : it->second;
  }
};

// expand() and value() build a new resolver on each call, so a test can change context or system
// between two calls. gtest makes a fresh fixture for each test, and nothing carries over.
class PathVariablesTest : public ::testing::Test {
 protected:
  std::u16string expand(std::u16string text) {
    PathVariableResolver(context, system).expand(text);
    return text;
  }
  // The name is given with its percent signs. Besides fetching the value, this checks that the
  // table knows the variable at all.
  std::u16string value(const char16_t* name) {
    std::u16string out;
    EXPECT_TRUE(PathVariableResolver(context, system).value(name, out)) << utf8(name);
    return out;
  }

  PathVariableContext context;
  FakeSystem system;
};

// Index 17 before index 29 is what lets a company name inside the install folder be replaced;
// InsertedValuesMeetOnlyLaterVariables relies on it.
TEST_F(PathVariablesTest, TableHasFiftyVariablesInOrder) {
  const auto& table = pathVariableTable();
  ASSERT_EQ(table.size(), 50u);
  EXPECT_EQ(std::u16string(table.front().name), u"%AppDataAllDir%");
  EXPECT_EQ(std::u16string(table[17].name), u"%InstallDir%");
  EXPECT_EQ(std::u16string(table[29].name), u"%CompanyName%");
  EXPECT_EQ(std::u16string(table.back().name), u"%OSName%");
}

TEST_F(PathVariablesTest, NamesIgnoreCaseExceptOldVersionParts) {
  system.special[38] = u"C:\\Program Files";
  context.oldVersion = u"2.10.3";
  EXPECT_EQ(expand(u"%programsdir%\\App"), u"C:\\Program Files\\App");
  EXPECT_EQ(expand(u"%PROGRAMSDIR%\\App"), expand(u"%ProgramsDir%\\App"));
  // %oldversion% matches in any case, but the two parts need their exact spelling, so
  // %oldversionmajor% stays in the text.
  EXPECT_EQ(expand(u"%oldversionmajor%|%OldVersionMajor%|%OldVersionMinor%|%oldversion%"),
            u"%oldversionmajor%|2|10|2.10.3");
}

TEST_F(PathVariablesTest, OldVersionParts) {
  struct Case {
    const char16_t* version;
    const char16_t* major;
    const char16_t* minor;
  } cases[] = {{u"2.10.3", u"2", u"10"}, {u"7", u"7", u""}, {u"", u"", u""}, {u"3.5", u"3", u"5"}};
  // The major part ends at the first dot and the minor part at the second: 2.10.3 gives 2 and 10,
  // and the 3 is dropped. Without a dot the minor part is empty, and an empty version gives two
  // empty parts.
  for (const Case& c : cases) {
    context.oldVersion = c.version;
    EXPECT_EQ(value(u"%OldVersionMajor%"), c.major) << utf8(c.version);
    EXPECT_EQ(value(u"%OldVersionMinor%"), c.minor) << utf8(c.version);
  }
}

TEST_F(PathVariablesTest, EnvironmentExpansionAfterTheTable) {
  system.environment[u"SystemRoot"] = u"C:\\Windows";
  // A name that neither the table nor the environment knows keeps its percent signs.
  EXPECT_EQ(expand(u"%NoSuchVar%\\%SystemRoot%\\x"), u"%NoSuchVar%\\C:\\Windows\\x");
  // A failed expansion leaves the text as the table left it.
  system.expansionFails = true;
  context.productName = u"Tool";
  EXPECT_EQ(expand(u"%ProductName% %SystemRoot%"), u"Tool %SystemRoot%");
}

TEST_F(PathVariablesTest, InsertedValuesMeetOnlyLaterVariables) {
  context.installFolder = u"C:\\Apps\\%CompanyName%\\%AppDataDir%\\%InstallDir%";
  context.companyName = u"Acme";
  // The variable has a value here, so its staying in the result comes from the order and not from
  // a missing folder.
  system.special[26] = u"C:\\Users\\me\\AppData";
  // %CompanyName% comes after %InstallDir% and is replaced in the inserted value; %AppDataDir%
  // comes before it and stays; %InstallDir% itself is not searched again.
  EXPECT_EQ(expand(u"%InstallDir%\\bin"),
            u"C:\\Apps\\Acme\\%AppDataDir%\\%InstallDir%\\bin");
  // After a replacement the search goes on behind the inserted text. If it went back into it, the
  // %InstallDir% within the value would be replaced without end.
  EXPECT_EQ(expand(u"%InstallDir%%InstallDir%"),
            u"C:\\Apps\\Acme\\%AppDataDir%\\%InstallDir%C:\\Apps\\Acme\\%AppDataDir%\\%InstallDir%");
  // Partial names and lone percent signs are left alone.
  EXPECT_EQ(expand(u"100% %Install %InstallDi% %"), u"100% %Install %InstallDi% %");
}

TEST_F(PathVariablesTest, ShellFolderChains) {
  // Variable, shell folder number, registry root and value name of the Shell Folders key, and
  // the fallback when both are missing.
  struct Case {
    const char16_t* variable;
    int folder;
    bool localMachine;
    const char16_t* registryName;
    const char16_t* fallback;
  } cases[] = {
      {u"%AppDataAllDir%", 35, true, u"Common AppData", u"C:\\Program Files\\Common Files"},
      {u"%AppDataDir%", 26, false, u"AppData", u"C:\\Program Files\\Common Files"},
      {u"%DesktopAllDir%", 25, true, u"Common Desktop", u"C:\\Windows\\Desktop"},
      {u"%DesktopDir%", 16, false, u"Desktop", u"C:\\Windows\\Desktop"},
      {u"%DocumentAllDir%", 46, true, u"Common Documents", u"c:\\My Documents"},
      {u"%DocumentDir%", 5, false, u"Personal", u"c:\\My Documents"},
      {u"%FavoritesAllDir%", 31, true, u"Common Favorites", u"C:\\Windows\\Favorites"},
      {u"%FavoritesDir%", 6, false, u"Favorites", u"C:\\Windows\\Favorites"},
      {u"%FontDir%", 20, false, u"Fonts", u"C:\\Windows\\Fonts"},
      {u"%SMProgramsAllDir%", 23, true, u"Common Programs",
       u"C:\\Windows\\Start Menu\\Programs"},
      {u"%SMProgramsDir%", 2, false, u"Programs", u"C:\\Windows\\Start Menu\\Programs"},
      {u"%StartMenuAllDir%", 22, true, u"Common Start Menu", u"C:\\Windows\\Start Menu"},
      {u"%StartMenuDir%", 11, false, u"Start Menu", u"C:\\Windows\\Start Menu"},
      {u"%StartupAllDir%", 24, true, u"Common Startup",
       u"C:\\Windows\\Start Menu\\Programs\\StartUp"},
      {u"%StartupDir%", 7, false, u"Startup", u"C:\\Windows\\Start Menu\\Programs\\StartUp"},
  };
  // The fallback of the two AppData variables is the common files folder, which is derived from
  // this one.
  system.known[KnownFolder::ProgramFiles] = u"C:\\Program Files";
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.variable));
    // What the previous variable left behind has to go, because some folders can be derived from
    // the values of others.
    system.special.clear();
    system.registry.clear();
    EXPECT_EQ(value(c.variable), c.fallback);
    system.setShellFolder(c.localMachine, c.registryName, u"D:\\Data\\");
    // The trailing backslash of the registry value is removed.
    EXPECT_EQ(value(c.variable), u"D:\\Data");
    // The other root's value of that name is not consulted.
    system.registry.clear();
    system.setShellFolder(!c.localMachine, c.registryName, u"Q:\\Wrong");
    EXPECT_EQ(value(c.variable), c.fallback);
    system.setShellFolder(c.localMachine, c.registryName, u"D:\\");
    // A drive root keeps its backslash, since "D:" alone would mean the current folder of that
    // drive.
    EXPECT_EQ(value(c.variable), u"D:\\");
    // The registry value is still set at this point, so the result shows that the shell folder
    // number comes first.
    system.special[c.folder] = u"S:\\Special";
    EXPECT_EQ(value(c.variable), u"S:\\Special");
  }
}

TEST_F(PathVariablesTest, StartupValueStandsInForMissingProgramFolders) {
  system.setShellFolder(true, u"Common Startup", u"P:\\All\\Start Menu\\Programs\\Startup\\");
  // Derived by cutting parts off the end of the startup path: without its last part it is the
  // programs folder, without the last two the start menu.
  EXPECT_EQ(value(u"%SMProgramsAllDir%"), u"P:\\All\\Start Menu\\Programs");
  EXPECT_EQ(value(u"%StartMenuAllDir%"), u"P:\\All\\Start Menu");
  EXPECT_EQ(value(u"%StartupAllDir%"), u"P:\\All\\Start Menu\\Programs\\Startup");
  // Without a "Common Startup" value the current user's folders are used.
  system.registry.clear();
  system.special[2] = u"U:\\Programs";
  system.special[11] = u"U:\\Start";
  EXPECT_EQ(value(u"%SMProgramsAllDir%"), u"U:\\Programs");
  EXPECT_EQ(value(u"%StartMenuAllDir%"), u"U:\\Start");
  // With no startup folder of its own, the user's programs folder U:\Programs is extended by
  // StartUp.
  EXPECT_EQ(value(u"%StartupDir%"), u"U:\\Programs\\StartUp");
}

TEST_F(PathVariablesTest, UserProfileFolderFallsBackToTheProfilesFolder) {
  PathVariableResolver resolver(context, system);
  EXPECT_EQ(resolver.userProfileDir(), u"C:\\Windows\\Profiles\\alice");
  system.special[40] = u"C:\\Users\\alice";
  EXPECT_EQ(resolver.userProfileDir(), u"C:\\Users\\alice");
}

TEST_F(PathVariablesTest, ProgramAndCommonFilesOn32BitSystems) {
  system.special[38] = u"C:\\Program Files";
  // Both are sources for 64-bit folders; on a 32-bit system they must not be asked, and the value
  // "Never" would give it away.
  system.known[KnownFolder::ProgramFilesX64] = u"X:\\Never";
  system.environment[u"ProgramW6432"] = u"Y:\\Never";
  EXPECT_EQ(value(u"%ProgramsDir64%"), value(u"%ProgramsDir32%"));
  EXPECT_EQ(value(u"%ProgramsDir64%"), u"C:\\Program Files");
  // Asking for 64-bit folders has no effect on a 32-bit system.
  context.bitness = 1;
  EXPECT_EQ(value(u"%ProgramsDir%"), u"C:\\Program Files");
  EXPECT_EQ(value(u"%CommonDir64%"), u"C:\\Program Files\\Common Files");
  // The four variants differ on 64-bit systems only; here they all lead to the one folder there
  // is.
  for (int variant = 1; variant <= 4; ++variant)
    EXPECT_EQ(PathVariableResolver(context, system).programFilesFolder(variant),
              u"C:\\Program Files");
}

// Sources are added from the weakest to the strongest: the fixed path, the CurrentVersion registry
// value, the known folder, the shell folder number. Nothing is removed in between, so each step
// shows the new source beating those before it. The same resolver sees every change, so it must
// not remember earlier answers.
TEST_F(PathVariablesTest, NativeProgramFilesChain) {
  PathVariableResolver resolver(context, system);
  EXPECT_EQ(resolver.programFilesFolder(3), u"c:\\Program Files");
  EXPECT_EQ(resolver.commonFilesFolder(3), u"c:\\Program Files\\Common Files");
  system.setCurrentVersion(u"ProgramFilesDir", u"R:\\Programs\\");
  system.setCurrentVersion(u"CommonFilesDir", u"R:\\Common\\");
  EXPECT_EQ(resolver.programFilesFolder(1), u"R:\\Programs");
  EXPECT_EQ(resolver.commonFilesFolder(1), u"R:\\Common");
  system.known[KnownFolder::ProgramFiles] = u"K:\\Programs";
  system.known[KnownFolder::ProgramFilesCommon] = u"K:\\Common";
  EXPECT_EQ(resolver.programFilesFolder(1), u"K:\\Programs");
  EXPECT_EQ(resolver.commonFilesFolder(1), u"K:\\Common");
  system.special[38] = u"S:\\Programs";
  system.special[43] = u"S:\\Common";
  EXPECT_EQ(resolver.programFilesFolder(1), u"S:\\Programs");
  EXPECT_EQ(resolver.commonFilesFolder(1), u"S:\\Common");
}

TEST_F(PathVariablesTest, SixtyFourBitChain) {
  system.wide64 = true;
  system.special[38] = u"C:\\Program Files (x86)";
  system.special[43] = u"C:\\Program Files (x86)\\Common Files";
  PathVariableResolver resolver(context, system);
  // Variants 2 and 4 mean the 64-bit folder, 1 and 3 the 32-bit one. With no 64-bit source set,
  // the answer is the path without the "(x86)".
  EXPECT_EQ(resolver.programFilesFolder(2), u"C:\\Program Files");
  EXPECT_EQ(resolver.commonFilesFolder(4), u"C:\\Program Files\\Common Files");
  EXPECT_EQ(resolver.programFilesFolder(1), u"C:\\Program Files (x86)");
  EXPECT_EQ(resolver.programFilesFolder(3), u"C:\\Program Files (x86)");
  // The environment variables replace that fallback, and the 64-bit known folders below replace
  // them in turn.
  system.environment[u"ProgramW6432"] = u"E:\\Program Files";
  system.environment[u"CommonProgramW6432"] = u"E:\\Common Files";
  EXPECT_EQ(resolver.programFilesFolder(2), u"E:\\Program Files");
  EXPECT_EQ(resolver.commonFilesFolder(2), u"E:\\Common Files");
  system.known[KnownFolder::ProgramFilesX64] = u"K:\\Program Files";
  system.known[KnownFolder::ProgramFilesCommonX64] = u"K:\\Common Files";
  EXPECT_EQ(resolver.programFilesFolder(4), u"K:\\Program Files");
  EXPECT_EQ(resolver.commonFilesFolder(2), u"K:\\Common Files");

  // Bitness 1 picks the 64-bit folders for the names without a number, bitness 2 the 32-bit ones.
  context.bitness = 1;
  EXPECT_EQ(value(u"%ProgramsDir%"), u"K:\\Program Files");
  EXPECT_EQ(value(u"%CommonDir%"), u"K:\\Common Files");
  context.bitness = 2;
  EXPECT_EQ(value(u"%ProgramsDir%"), u"C:\\Program Files (x86)");
  EXPECT_EQ(value(u"%CommonDir%"), u"C:\\Program Files (x86)\\Common Files");
  // %Bits% reports the system and not the chosen bitness, which is still 2 here.
  EXPECT_EQ(value(u"%Bits%"), u"64");
  system.wide64 = false;
  EXPECT_EQ(value(u"%Bits%"), u"32");
}

TEST_F(PathVariablesTest, RegistryValuedFolders) {
  const std::u16string setup = u"Software\\Microsoft\\Windows\\CurrentVersion\\Setup";
  struct BootCase {
    const char16_t* value;
    const char16_t* expected;
  } boots[] = {{u"d:\\", u"D:"}, {u"E:", u"E:"}, {u"\\\\server\\boot", u"C:"}, {u"", u"C:"}};
  for (const BootCase& c : boots) {
    system.registry[FakeSystem::registryKey(true, setup, u"BootDir")] = c.value;
    EXPECT_EQ(value(u"%BootDrive%"), c.expected) << utf8(c.value);
  }

  EXPECT_EQ(value(u"%DeviceDir%"), u"C:\\Windows\\INF");
  system.environment[u"SystemRoot"] = u"C:\\WINNT";
  system.setCurrentVersion(u"DevicePath", u"%systemroot%\\inf\\;D:\\Drivers");
  // DevicePath is a list with semicolons, of which the first folder counts. The value says
  // %systemroot% while the map holds SystemRoot, so the resolver has to look the name up in that
  // spelling itself.
  EXPECT_EQ(value(u"%DeviceDir%"), u"C:\\WINNT\\inf");

  EXPECT_EQ(value(u"%MediaDir%"), u"C:\\Windows\\Media");
  system.setCurrentVersion(u"MediaPath", u"M:\\Sounds\\");
  EXPECT_EQ(value(u"%MediaDir%"), u"M:\\Sounds");

  const std::u16string inetStp = u"SOFTWARE\\Microsoft\\INetStp";
  EXPECT_EQ(value(u"%Inetpub%"), u"c:\\Inetpub");
  system.environment[u"SystemDrive"] = u"W:";
  system.ansiRegistry[FakeSystem::registryKey(true, inetStp, u"PathWWWRoot")] =
      u"%SystemDrive%\\web\\root\\";
  EXPECT_EQ(value(u"%Inetpub%"), u"W:\\web");
}

TEST_F(PathVariablesTest, RunStateAndConfiguration) {
  context.installFolder = u"d:\\Apps\\Tool";
  context.uninstallFolder = u"d:\\Apps\\Tool\\uninstall";
  context.sharedFolder = u"C:\\Common\\Acme";
  context.productName = u"Tool";
  context.companyName = u"Acme";
  context.version = u"1.2";
  context.portable = true;
  EXPECT_EQ(expand(u"%InstallDir%|%InstallDrive%|%UninstallDir%|%SharedDir%"),
            u"d:\\Apps\\Tool|d:|d:\\Apps\\Tool\\uninstall|C:\\Common\\Acme");
  EXPECT_EQ(expand(u"%ProductName% %CompanyName% %Version% %Portable%"), u"Tool Acme 1.2 1");
  context.installFolder = u"\\\\server\\share\\Tool";
  context.portable = false;
  // A network path has no drive, so the variable becomes empty instead of staying in the text.
  EXPECT_EQ(expand(u"[%InstallDrive%] %Portable%"), u"[] 0");

  // %InstallerDrive% is raised to upper case, while %InstallerDir% keeps the e: of the path and
  // %InstallDrive% above keeps its d: too.
  EXPECT_EQ(expand(u"%InstallerDir%|%InstallerDrive%|%InstallerFilename%|%InstallerFilepath%"),
            u"e:\\Media|E:|setup.exe|e:\\Media\\setup.exe");
  // A path in the context takes precedence over the one the system reports.
  context.installerPath = u"\\\\host\\share\\setup2.exe";
  EXPECT_EQ(expand(u"%InstallerDir%|%InstallerDrive%|%InstallerFilename%"),
            u"\\\\host\\share||setup2.exe");

  EXPECT_EQ(expand(u"%WinDir%|%SystemDir%|%Temp%"),
            u"C:\\Windows|C:\\Windows\\system32|C:\\Temp\\");
  // Without an answer from the system the folder is put together from the Windows folder: System32
  // on the NT family, System on others.
  system.system.clear();
  EXPECT_EQ(value(u"%SystemDir%"), u"C:\\Windows\\System32");
  system.nt = false;
  EXPECT_EQ(value(u"%SystemDir%"), u"C:\\Windows\\System");
  EXPECT_EQ(expand(u"%OS% %OSMajor%.%OSMinor% %OSName%"), u"36 6.1 7");
}

TEST_F(PathVariablesTest, ShortcutFoldersFollowTheShortcutMode) {
  system.special[16] = u"C:\\Users\\me\\Desktop";
  system.special[25] = u"C:\\Users\\Public\\Desktop";
  system.special[2] = u"C:\\Users\\me\\Programs";
  system.special[23] = u"C:\\ProgramData\\Programs";
  context.desktopFolder = u"Tools";
  context.productStartMenu = u"Acme\\Tool";
  EXPECT_EQ(value(u"%DesktopShortcuts%"), u"C:\\Users\\me\\Desktop\\Tools");
  EXPECT_EQ(value(u"%StartMenuChosen%"), u"C:\\Users\\me\\Programs\\Acme\\Tool");
  context.shortcutMode = 1;
  EXPECT_EQ(value(u"%DesktopShortcuts%"), u"C:\\Users\\Public\\Desktop\\Tools");
  EXPECT_EQ(value(u"%StartMenuChosen%"), u"C:\\ProgramData\\Programs\\Acme\\Tool");
  // Without a desktop folder name the join still puts its backslash after the desktop.
  context.desktopFolder.clear();
  EXPECT_EQ(value(u"%DesktopShortcuts%"), u"C:\\Users\\Public\\Desktop\\");
  context.productStartMenu.clear();
  EXPECT_EQ(value(u"%StartMenuChosen%"), u"C:\\ProgramData\\Programs\\");
}

// Joining puts one backslash between the parts unless the first already ends with one: never a
// second one, and also one before an empty second part.
TEST_F(PathVariablesTest, JoinedFoldersHaveOneBackslashBetweenTheParts) {
  struct Case {
    const char16_t* desktop;
    const char16_t* name;
    const char16_t* expected;
  } cases[] = {
      {u"D:\\Desk", u"Tools", u"D:\\Desk\\Tools"},
      {u"D:\\Desk\\", u"Tools", u"D:\\Desk\\Tools"},
      {u"D:\\", u"Tools", u"D:\\Tools"},
      {u"D:\\Desk", u"", u"D:\\Desk\\"},
      {u"D:\\Desk\\", u"", u"D:\\Desk\\"},
      {u"D:\\Desk", u"A\\B", u"D:\\Desk\\A\\B"},
  };
  for (const Case& c : cases) {
    system.special[16] = c.desktop;
    context.desktopFolder = c.name;
    EXPECT_EQ(value(u"%DesktopShortcuts%"), c.expected) << utf8(c.desktop) << " + " << utf8(c.name);
  }
  // The fallbacks join the same way: the Windows folder with and without its backslash.
  system.windows = u"C:\\Win\\";
  EXPECT_EQ(value(u"%MediaDir%"), u"C:\\Win\\Media");
  system.windows = u"C:\\Win";
  EXPECT_EQ(value(u"%MediaDir%"), u"C:\\Win\\Media");
  system.user.clear();
  EXPECT_EQ(PathVariableResolver(context, system).userProfileDir(), u"C:\\Win\\Profiles\\");
}

// Joining adds a backslash only where one is missing, and an empty second part adds nothing at
// all. Removing one spares a drive root, but a lone backslash becomes empty.
TEST(PathVariableHelpers, JoinAndTrailingBackslash) {
  EXPECT_EQ(joinPath(u"C:\\a", u"b"), u"C:\\a\\b");
  EXPECT_EQ(joinPath(u"C:\\", u"b"), u"C:\\b");
  EXPECT_EQ(joinPath(u"C:\\a", u""), u"C:\\a");
  EXPECT_EQ(withoutTrailingBackslash(u"D:\\Data\\"), u"D:\\Data");
  EXPECT_EQ(withoutTrailingBackslash(u"D:\\"), u"D:\\");
  EXPECT_EQ(withoutTrailingBackslash(u"\\"), u"");
  EXPECT_EQ(withoutTrailingBackslash(u""), u"");
}

TEST(PathVariableHelpers, EnvironmentReferences) {
  auto lookup = [](const std::u16string& name, std::u16string& value) {
    if (name != u"A") return false;
    value = u"1";
    return true;
  };
  // %A% is known and becomes 1, %B% is unknown and stays, and the last percent sign has no partner
  // and stays as well.
  EXPECT_EQ(expandEnvironmentReferences(u"%A%-%B%-%A%%", lookup), u"1-%B%-1%");
  // Two percent signs in a row enclose an empty name, which is no reference. The first stays as
  // text and the second can still open %A%, so the result is 50%1.
  EXPECT_EQ(expandEnvironmentReferences(u"50%%A%", lookup), u"50%1");
  EXPECT_EQ(expandEnvironmentReferences(u"%%%A", lookup), u"%%%A");
}

}  // namespace
}  // namespace rp
