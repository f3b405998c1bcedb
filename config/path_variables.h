#pragma once
// Path variables: %Name% placeholders for folders and facts of the target system in configured
// texts (folders, shortcut targets, registry data, command lines, firewall lines, the default
// install folder). expandPathVariables replaces them in a fixed order and then expands the
// environment variables.
//
// The chains that find each folder are portable (PathVariableResolver); the questions they ask
// the system go through PathVariableSystem, answered by the running Windows system
// (path_variables_win32.cpp) or, in tests, by a fake.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/path.h"

namespace rp {

struct ConfigurationRecord;

// The run-time values the variables read. One process-wide instance (pathVariableContext()):
// the start-up sequence copies the configuration into it and fills the folders as they are
// settled, so each expansion sees the state at the time of the call.
struct PathVariableContext {
  // From the configuration record.
  std::u16string productName;       // %ProductName% (DisplayName, after the /n: override)
  std::u16string companyName;       // %CompanyName% (Publisher)
  std::u16string version;           // %Version%: DisplayVersion in UTF-16
  std::u16string desktopFolder;     // DesktopFolder, joined to the desktop for %DesktopShortcuts%
  std::u16string productStartMenu;  // ProductStartMenu, joined to the programs folder
  uint8_t bitness = 0;              // Bitness: 1 = 64-bit installation
  uint8_t shortcutMode = 0;         // ShortcutMode: 1 = all users

  // Run state.
  std::u16string installFolder;    // %InstallDir%
  std::u16string uninstallFolder;  // %UninstallDir%
  std::u16string sharedFolder;     // %SharedDir%
  std::u16string oldVersion;       // %OldVersion%: version of the earlier installation
  std::u16string installerPath;    // full path of the running executable; empty: ask the system
  bool portable = false;           // %Portable%

  // Copies the configuration fields listed above (DisplayVersion through the ANSI code page).
  void takeConfiguration(const ConfigurationRecord& record);
};

PathVariableContext& pathVariableContext();

enum class KnownFolder { ProgramFiles, ProgramFilesX64, ProgramFilesCommon, ProgramFilesCommonX64 };

// What the chains ask the system. Every text answer is empty when the system has none.
class PathVariableSystem {
 public:
  virtual ~PathVariableSystem() = default;
  // The shell's special-folder query for a folder number, without creating the folder.
  virtual std::u16string specialFolder(int folder) = 0;
  virtual std::u16string knownFolder(KnownFolder folder) = 0;
  // A string value under HKEY_LOCAL_MACHINE (localMachine) or HKEY_CURRENT_USER.
  virtual std::u16string registryText(bool localMachine, std::u16string_view key,
                                      std::u16string_view name) = 0;
  // A string value under HKEY_LOCAL_MACHINE read as ANSI text, widened from the ANSI code page.
  virtual std::u16string registryAnsiText(std::u16string_view key, std::u16string_view name) = 0;
  virtual std::u16string environmentVariable(std::u16string_view name) = 0;
  // The system's expansion of %NAME% environment references (unknown names stay); false when
  // the expansion fails or its result exceeds 31,999 characters.
  virtual bool expandEnvironment(const std::u16string& text, std::u16string& out) = 0;
  virtual std::u16string windowsFolder() = 0;
  virtual std::u16string systemFolder() = 0;
  virtual std::u16string tempFolder() = 0;
  virtual std::u16string executablePath() = 0;
  virtual bool is64BitSystem() = 0;
  virtual bool isNTFamily() = 0;
  virtual uint32_t systemCode() = 0;
  virtual uint32_t majorVersion() = 0;
  virtual uint32_t minorVersion() = 0;
  virtual std::u16string shortSystemName() = 0;  // systemNameWide(4)
  // Logon name of the current user; empty when the query fails.
  virtual std::u16string userName() = 0;
};

// The running system (on the host build: no folders, environment expansion from the process
// environment).
PathVariableSystem& runningSystem();

// Shell folder numbers the chains use.
namespace shell_folder {
inline constexpr int kPrograms = 2;
inline constexpr int kPersonal = 5;
inline constexpr int kFavorites = 6;
inline constexpr int kStartup = 7;
inline constexpr int kStartMenu = 11;
inline constexpr int kDesktop = 16;
inline constexpr int kFonts = 20;
inline constexpr int kCommonStartMenu = 22;
inline constexpr int kCommonPrograms = 23;
inline constexpr int kCommonStartup = 24;
inline constexpr int kCommonDesktop = 25;
inline constexpr int kAppData = 26;
inline constexpr int kCommonFavorites = 31;
inline constexpr int kCommonAppData = 35;
inline constexpr int kProgramFiles = 38;
inline constexpr int kProfile = 40;
inline constexpr int kProgramFilesCommon = 43;
inline constexpr int kCommonDocuments = 46;
}  // namespace shell_folder

// The value of every variable, found through the context and the system.
class PathVariableResolver {
 public:
  PathVariableResolver(const PathVariableContext& context, PathVariableSystem& system)
      : context_(context), system_(system) {}

  // Replaces the variables in table order, then expands environment variables.
  void expand(std::u16string& text) const;
  // The value of one variable given with its percent signs ("%InstallDir%"), matched like
  // expand matches it; false for unknown names.
  bool value(std::u16string_view name, std::u16string& out) const;

  // variant 1 = 32-bit, 2 = 64-bit, 3 = native, 4 = 64-bit.
  std::u16string programFilesFolder(int variant) const;
  std::u16string commonFilesFolder(int variant) const;

  std::u16string appDataAllDir() const;
  std::u16string appDataDir() const;
  std::u16string bits() const;
  std::u16string bootDrive() const;
  std::u16string commonDir() const;
  std::u16string commonDir32() const;
  std::u16string commonDir64() const;
  std::u16string desktopAllDir() const;
  std::u16string desktopDir() const;
  std::u16string desktopShortcuts() const;
  std::u16string deviceDir() const;
  std::u16string documentAllDir() const;
  std::u16string documentDir() const;
  std::u16string favoritesAllDir() const;
  std::u16string favoritesDir() const;
  std::u16string fontDir() const;
  std::u16string inetpub() const;
  std::u16string installDir() const;
  std::u16string installDrive() const;
  std::u16string installerDir() const;
  std::u16string installerDrive() const;
  std::u16string installerFilename() const;
  std::u16string installerFilepath() const;
  std::u16string mediaDir() const;
  std::u16string oldVersion() const;
  std::u16string oldVersionMajor() const;
  std::u16string oldVersionMinor() const;
  std::u16string portable() const;
  std::u16string productName() const;
  std::u16string companyName() const;
  std::u16string programsDir() const;
  std::u16string programsDir32() const;
  std::u16string programsDir64() const;
  std::u16string sharedDir() const;
  std::u16string smProgramsAllDir() const;
  std::u16string smProgramsDir() const;
  std::u16string startMenuAllDir() const;
  std::u16string startMenuChosen() const;
  std::u16string startMenuDir() const;
  std::u16string startupAllDir() const;
  std::u16string startupDir() const;
  std::u16string systemDir() const;
  std::u16string temp() const;
  std::u16string uninstallDir() const;
  std::u16string versionText() const;
  std::u16string winDir() const;
  std::u16string os() const;
  std::u16string osMajor() const;
  std::u16string osMinor() const;
  std::u16string osName() const;

  // Not a variable: the user-profile folder (shell folder 40; else the Windows folder joined
  // with "Profiles" and the user name), one of the folders the uninstaller never deletes.
  std::u16string userProfileDir() const;

 private:
  std::u16string nativeProgramFiles() const;
  std::u16string nativeCommonFiles() const;
  // Special folder, else the "Shell Folders" value of that name, else empty.
  std::u16string shellFolder(int folder, bool localMachine, std::u16string_view name) const;
  std::u16string shellFoldersValue(bool localMachine, std::u16string_view name) const;
  std::u16string installerPath() const;

  const PathVariableContext& context_;
  PathVariableSystem& system_;
};

// One entry of the variable table.
struct PathVariable {
  const char16_t* name;  // with both percent signs
  std::u16string (PathVariableResolver::*value)() const;
  bool exactCase;  // matched case-sensitively (%OldVersionMajor%, %OldVersionMinor%)
};
// The fifty variables in replacement order.
const std::vector<PathVariable>& pathVariableTable();

// A registry folder value without its trailing backslash, unless it is a bare drive root.
std::u16string withoutTrailingBackslash(std::u16string_view value);

// Expands %NAME% references the way the system expands environment strings: lookup gives a
// name's value; names it does not know (and "%%") stay as they are.
std::u16string expandEnvironmentReferences(
    const std::u16string& text,
    const std::function<bool(const std::u16string&, std::u16string&)>& lookup);

// Process-wide forms over pathVariableContext() and runningSystem().
void expandPathVariables(std::u16string& text);
std::u16string expandedPathVariables(std::u16string_view text);
// The resolver over the process-wide context and the running system, for the single folders
// (pathVariables().desktopDir(), ...).
PathVariableResolver pathVariables();
std::u16string programFilesFolder(int variant);
std::u16string commonFilesFolder(int variant);
// Every variable's name (without percent signs) and current value, in table order; the batch
// runner defines environment variables from them.
std::vector<std::pair<std::u16string, std::u16string>> pathVariableValues();

}  // namespace rp
