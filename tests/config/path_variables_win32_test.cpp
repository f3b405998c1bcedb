// The path variables on the running system (Wine's 64-bit prefix for this 32-bit program).
#include <gtest/gtest.h>
#include <windows.h>
#include <shlobj.h>

#include <string>

#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/text.h"

namespace rp {
namespace {

// FALSE asks the shell not to create a missing folder, so a folder that does not exist gives an
// empty string here. The tests rely on that empty result to tell a missing folder from a present
// one.
std::u16string specialFolder(int csidl) {
  wchar_t path[MAX_PATH] = {};
  if (!SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE)) return {};
  return fromWide(path);
}

// Takes the name with its percent signs. The check is an EXPECT, so a name that is not found marks
// the test as failed but still returns, and the caller's own comparison runs as well.
std::u16string variable(const char16_t* name) {
  std::u16string out;
  EXPECT_TRUE(pathVariables().value(name, out));
  return out;
}

std::string utf8(const std::u16string& s) { return utf16ToUtf8(s); }

TEST(PathVariablesOnSystem, ShellFoldersComeFromTheShell) {
  struct Case {
    const char16_t* name;
    int folder;
  } cases[] = {
      {u"%AppDataAllDir%", CSIDL_COMMON_APPDATA}, {u"%AppDataDir%", CSIDL_APPDATA},
      {u"%DesktopAllDir%", CSIDL_COMMON_DESKTOPDIRECTORY}, {u"%DesktopDir%", CSIDL_DESKTOPDIRECTORY},
      {u"%DocumentAllDir%", CSIDL_COMMON_DOCUMENTS}, {u"%DocumentDir%", CSIDL_PERSONAL},
      {u"%FavoritesDir%", CSIDL_FAVORITES}, {u"%FontDir%", CSIDL_FONTS},
      {u"%SMProgramsAllDir%", CSIDL_COMMON_PROGRAMS}, {u"%SMProgramsDir%", CSIDL_PROGRAMS},
      {u"%StartMenuAllDir%", CSIDL_COMMON_STARTMENU}, {u"%StartMenuDir%", CSIDL_STARTMENU},
      {u"%StartupAllDir%", CSIDL_COMMON_STARTUP}, {u"%StartupDir%", CSIDL_STARTUP},
  };
  // The expected value is asked from the shell at run time, so the table holds no user name or
  // drive and works in whatever prefix runs it.
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.name));
    std::u16string expected = specialFolder(c.folder);
    // An empty expected value could match an empty variable and prove nothing, so the test stops
    // here instead.
    ASSERT_FALSE(expected.empty());
    EXPECT_EQ(variable(c.name), expected);
  }
  // Wine has no common favorites folder: the chain falls through to the user's favorites.
  std::u16string commonFavorites = specialFolder(CSIDL_COMMON_FAVORITES);
  EXPECT_EQ(variable(u"%FavoritesAllDir%"),
            commonFavorites.empty() ? specialFolder(CSIDL_FAVORITES) : commonFavorites);
}

// The running system as an older one without the shell's folder queries: every other answer
// is the real one.
class WithoutShellQueries final : public PathVariableSystem {
 public:
  std::u16string specialFolder(int) override { return {}; }
  std::u16string knownFolder(KnownFolder) override { return {}; }
  std::u16string registryText(bool localMachine, std::u16string_view key, std::u16string_view name) override {
    return real.registryText(localMachine, key, name);
  }
  std::u16string registryAnsiText(std::u16string_view key, std::u16string_view name) override {
    return real.registryAnsiText(key, name);
  }
  std::u16string environmentVariable(std::u16string_view name) override { return real.environmentVariable(name); }
  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    return real.expandEnvironment(text, out);
  }
  std::u16string windowsFolder() override { return real.windowsFolder(); }
  std::u16string systemFolder() override { return real.systemFolder(); }
  std::u16string tempFolder() override { return real.tempFolder(); }
  std::u16string executablePath() override { return real.executablePath(); }
  bool is64BitSystem() override { return real.is64BitSystem(); }
  bool isNTFamily() override { return real.isNTFamily(); }
  uint32_t systemCode() override { return real.systemCode(); }
  uint32_t majorVersion() override { return real.majorVersion(); }
  uint32_t minorVersion() override { return real.minorVersion(); }
  std::u16string shortSystemName() override { return real.shortSystemName(); }
  std::u16string userName() override { return real.userName(); }

  PathVariableSystem& real = runningSystem();
};

// A "Shell Folders" value as the registry holds it, read in this program's (32-bit) view.
std::u16string shellFoldersValue(HKEY root, const wchar_t* name) {
  wchar_t value[MAX_PATH] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(root, L"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders", name,
                   RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return {};
  return fromWide(value);
}

TEST(PathVariablesOnSystem, WithoutTheShellTheShellFoldersValuesAndTheRegistryAnswer) {
  WithoutShellQueries system;
  PathVariableContext context;
  PathVariableResolver resolver(context, system);
  struct Case {
    const char16_t* variable;
    HKEY root;
    const wchar_t* name;
  } cases[] = {
      {u"%AppDataAllDir%", HKEY_LOCAL_MACHINE, L"Common AppData"},
      {u"%AppDataDir%", HKEY_CURRENT_USER, L"AppData"},
      {u"%DesktopAllDir%", HKEY_LOCAL_MACHINE, L"Common Desktop"},
      {u"%DesktopDir%", HKEY_CURRENT_USER, L"Desktop"},
      {u"%DocumentAllDir%", HKEY_LOCAL_MACHINE, L"Common Documents"},
      {u"%DocumentDir%", HKEY_CURRENT_USER, L"Personal"},
      {u"%FavoritesAllDir%", HKEY_LOCAL_MACHINE, L"Common Favorites"},
      {u"%FavoritesDir%", HKEY_CURRENT_USER, L"Favorites"},
      {u"%FontDir%", HKEY_CURRENT_USER, L"Fonts"},
      {u"%SMProgramsAllDir%", HKEY_LOCAL_MACHINE, L"Common Programs"},
      {u"%SMProgramsDir%", HKEY_CURRENT_USER, L"Programs"},
      {u"%StartMenuAllDir%", HKEY_LOCAL_MACHINE, L"Common Start Menu"},
      {u"%StartMenuDir%", HKEY_CURRENT_USER, L"Start Menu"},
      {u"%StartupAllDir%", HKEY_LOCAL_MACHINE, L"Common Startup"},
      {u"%StartupDir%", HKEY_CURRENT_USER, L"Startup"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(utf8(c.variable));
    const std::u16string stored = shellFoldersValue(c.root, c.name);
    ASSERT_FALSE(stored.empty()) << "the prefix lists every folder under \"Shell Folders\"";
    std::u16string out;
    ASSERT_TRUE(resolver.value(c.variable, out));
    EXPECT_EQ(utf8(out), utf8(withoutTrailingBackslash(stored)));
  }
  // Program files: the 32-bit view's "ProgramFilesDir" and "CommonFilesDir"; the 64-bit folders
  // from the environment of the 32-bit subsystem.
  EXPECT_EQ(resolver.programFilesFolder(1), u"C:\\Program Files (x86)");
  EXPECT_EQ(resolver.commonFilesFolder(1), u"C:\\Program Files (x86)\\Common Files");
  EXPECT_EQ(resolver.programFilesFolder(2), u"C:\\Program Files");
  EXPECT_EQ(resolver.commonFilesFolder(2), u"C:\\Program Files\\Common Files");
}

TEST(PathVariablesOnSystem, ProgramFilesOfBothViews) {
  // The literal paths below exist as two separate folders only on a 64-bit system, so nothing
  // after this line would make sense without it.
  ASSERT_TRUE(is64BitSystem()) << "the test prefix is a 64-bit one";
  std::u16string native = specialFolder(CSIDL_PROGRAM_FILES);
  EXPECT_EQ(utf8(native), "C:\\Program Files (x86)");
  // Arguments 1 and 3 give the folder the shell reports to this 32-bit process, the one with
  // (x86). Arguments 2 and 4 give the 64-bit folder.
  EXPECT_EQ(programFilesFolder(1), native);
  EXPECT_EQ(programFilesFolder(3), native);
  EXPECT_EQ(programFilesFolder(2), u"C:\\Program Files");
  EXPECT_EQ(programFilesFolder(4), u"C:\\Program Files");
  EXPECT_EQ(commonFilesFolder(1), specialFolder(CSIDL_PROGRAM_FILES_COMMON));
  EXPECT_EQ(commonFilesFolder(2), u"C:\\Program Files\\Common Files");
  EXPECT_EQ(variable(u"%Bits%"), u"64");

  // The context is a reference to state shared by the whole program, so the test works on it
  // directly and puts the saved copy back at the end. Only EXPECT checks stand between the two: an
  // ASSERT that failed there would return early and leave the changed bitness to later tests.
  PathVariableContext& context = pathVariableContext();
  PathVariableContext saved = context;
  context.bitness = 1;
  EXPECT_EQ(variable(u"%ProgramsDir%"), u"C:\\Program Files");
  EXPECT_EQ(variable(u"%CommonDir%"), u"C:\\Program Files\\Common Files");
  // With bitness 0 the plain name follows the 32-bit folder, while the names ending in 32 and 64
  // still reach each folder explicitly.
  context.bitness = 0;
  EXPECT_EQ(variable(u"%ProgramsDir%"), native);
  EXPECT_EQ(variable(u"%ProgramsDir32%"), native);
  EXPECT_EQ(variable(u"%ProgramsDir64%"), u"C:\\Program Files");
  context = saved;
}

TEST(PathVariablesOnSystem, RegistryAndSystemValues) {
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  EXPECT_EQ(variable(u"%WinDir%"), fromWide(windows));
  EXPECT_EQ(variable(u"%SystemDir%"), fromWide(system));
  EXPECT_EQ(variable(u"%Temp%"), tempFolder());
  EXPECT_EQ(variable(u"%BootDrive%"), u"C:");
  // Wine keeps DevicePath and MediaPath under CurrentVersion; either way a folder comes out.
  std::u16string device = variable(u"%DeviceDir%");
  // DevicePath in the registry may be a list separated by semicolons and may contain references
  // such as %SystemRoot%. The variable has to be one folder with its references already replaced.
  EXPECT_EQ(device.find(u';'), std::u16string::npos);
  EXPECT_EQ(device.find(u'%'), std::u16string::npos);
  // Letter case is ignored because the registry and GetWindowsDirectoryW may spell the same folder
  // differently.
  EXPECT_TRUE(startsWithIgnoreCase(device, fromWide(windows))) << utf8(device);
  EXPECT_TRUE(startsWithIgnoreCase(variable(u"%MediaDir%"), fromWide(windows)));
  EXPECT_EQ(variable(u"%Inetpub%"), u"c:\\Inetpub");

  EXPECT_EQ(variable(u"%OS%"), latin1ToUtf16(std::to_string(systemCode())));
  EXPECT_EQ(variable(u"%OSMajor%"), u"6");
  EXPECT_EQ(variable(u"%OSMinor%"), u"1");
  EXPECT_EQ(variable(u"%OSName%"), u"7");

  wchar_t self[MAX_PATH] = {};
  // A null module means the running program, so the installer variables describe this test
  // executable. Renaming the test binary means changing the literals below.
  GetModuleFileNameW(nullptr, self, MAX_PATH);
  std::u16string path = fromWide(self);
  EXPECT_EQ(variable(u"%InstallerFilepath%"), path);
  EXPECT_EQ(variable(u"%InstallerFilename%"), u"rp_unit_tests.exe");
  // The folder comes without a trailing backslash, so the separator is added here to rebuild the
  // full path.
  EXPECT_EQ(variable(u"%InstallerDir%") + u"\\rp_unit_tests.exe", path);
  EXPECT_EQ(variable(u"%InstallerDrive%").size(), 2u);
}

TEST(PathVariablesOnSystem, ExpandPathVariablesWithEnvironment) {
  PathVariableContext& context = pathVariableContext();
  PathVariableContext saved = context;
  // The folder itself holds a path variable, which shows that a replaced value is expanded in
  // turn.
  context.installFolder = u"C:\\Program Files (x86)\\%CompanyName%\\Tool";
  context.companyName = u"Acme";
  context.oldVersion = u"2.10.3";
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);

  std::u16string text =
      u"%installdir%\\bin;%SystemRoot%\\x;%NoSuchVar%;%OldVersionMajor%.%oldversionminor%";
  expandPathVariables(text);
  // %installdir% is found in lower case, but %oldversionminor% is not and stays as written. Of
  // version 2.10.3 only the major part, 2, appears. %SystemRoot% comes from the environment, and
  // an unknown name is left untouched.
  EXPECT_EQ(utf8(text), utf8(u"C:\\Program Files (x86)\\Acme\\Tool\\bin;" + fromWide(windows) +
                             u"\\x;%NoSuchVar%;2.%oldversionminor%"));

  // Values follow the state at the time of the call.
  context.installFolder = u"D:\\Other";
  text = u"%InstallDir%";
  expandPathVariables(text);
  EXPECT_EQ(text, u"D:\\Other");

  // An expansion longer than 31,999 characters is not taken: the text keeps its environment
  // references, while the path variables are replaced.
  context.productName = u"Tool";
  // Tool and the 31,990 letters make 31,994 characters, so a Windows folder of ten characters,
  // such as C:\windows, would bring the result to 32,004.
  std::u16string longText = u"%ProductName%" + std::u16string(31990, u'x') + u"%SystemRoot%";
  expandPathVariables(longText);
  EXPECT_EQ(longText, u"Tool" + std::u16string(31990, u'x') + u"%SystemRoot%");
  std::u16string fits = u"%ProductName%" + std::u16string(100, u'x') + u"%SystemRoot%";
  expandPathVariables(fits);
  EXPECT_EQ(fits, u"Tool" + std::u16string(100, u'x') + fromWide(windows));
  // Restored before the ASSERT below, whose early return would otherwise skip it.
  context = saved;

  auto values = pathVariableValues();
  // These names carry no percent signs. Count and positions are fixed, so adding a variable to the
  // list changes the 50 and may move WinDir away from index 45.
  ASSERT_EQ(values.size(), 50u);
  EXPECT_EQ(values.front().first, u"AppDataAllDir");
  EXPECT_EQ(values[45].first, u"WinDir");
  EXPECT_EQ(values[45].second, fromWide(windows));
}

}  // namespace
}  // namespace rp
