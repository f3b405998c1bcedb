#include "config/path_variables.h"

#include <cstdlib>

#include "core/text.h"
#include "payload/configuration_record.h"

namespace rp {

namespace {

constexpr std::u16string_view kShellFoldersKey =
    u"Software\\Microsoft\\Windows\\CurrentVersion\\Explorer\\Shell Folders";
constexpr std::u16string_view kCurrentVersionKey = u"Software\\Microsoft\\Windows\\CurrentVersion";
constexpr std::u16string_view kSetupKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Setup";
constexpr std::u16string_view kInetStpKey = u"SOFTWARE\\Microsoft\\INetStp";

bool isAsciiLetter(char16_t c) { return (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z'); }
char16_t upperAscii(char16_t c) { return (c >= u'a' && c <= u'z') ? char16_t(c - 32) : c; }

std::u16string decimal(uint32_t n) { return latin1ToUtf16(std::to_string(n)); }

// Everything before the last backslash (the backslash dropped); empty without one.
std::u16string withoutLastComponent(std::u16string_view path) {
  // Only backslashes count as separators. "C:\Setup\x.exe" gives "C:\Setup", and "C:\x.exe" gives
  // "C:" with no backslash.
  size_t cut = path.rfind(u'\\');
  if (cut == std::u16string_view::npos) return std::u16string();
  return std::u16string(path.substr(0, cut));
}

// Unlike withoutTrailingBackslash, this also shortens a drive root, so "c:\" becomes "c:".
std::u16string removeTrailingBackslash(std::u16string text) {
  if (!text.empty() && text.back() == u'\\') text.pop_back();
  return text;
}

// Removes the first " (x86)" from a folder of the 32-bit subsystem.
std::u16string withoutX86(std::u16string folder) {
  constexpr std::u16string_view kX86 = u" (x86)";
  // "C:\Program Files (x86)\Common Files" becomes "C:\Program Files\Common Files". A folder
  // without the mark comes back unchanged.
  size_t at = folder.find(kX86);
  if (at != std::u16string::npos) folder.erase(at, kX86.size());
  return folder;
}

// Part of a dotted version: index 0 before the first dot, 1 between the first and second.
std::u16string versionPart(const std::u16string& version, int index) {
  // For "2.5.1" and index 1 the loop moves start to 2 and the next dot is at 3, which gives "5". A
  // version with too few dots gives an empty part, while index 0 without a dot gives the whole
  // text.
  size_t start = 0;
  for (int i = 0; i < index; ++i) {
    size_t dot = version.find(u'.', start);
    if (dot == std::u16string::npos) return std::u16string();
    start = dot + 1;
  }
  size_t end = version.find(u'.', start);
  return version.substr(start, end == std::u16string::npos ? std::u16string::npos : end - start);
}

// Replaces every %SystemRoot% (ignoring case) by the environment's value.
std::u16string expandSystemRoot(std::u16string text, PathVariableSystem& system) {
  constexpr std::u16string_view kName = u"%SystemRoot%";
  size_t pos = 0;
  std::u16string root;
  bool looked = false;
  while ((pos = text.find(u'%', pos)) != std::u16string::npos) {
    if (pos + kName.size() <= text.size() &&
        equalsIgnoreCase(std::u16string_view(text).substr(pos, kName.size()), kName)) {
      // The environment is asked at the first match and the answer kept, so a text without the
      // name costs no lookup and several matches cost one.
      if (!looked) {
        root = system.environmentVariable(u"SystemRoot");
        looked = true;
      }
      text.replace(pos, kName.size(), root);
      // Continues behind the inserted value, so a root that itself contained the name could not
      // keep the loop running.
      pos += root.size();
    } else {
      ++pos;
    }
  }
  return text;
}

// One backslash between the parts unless the first already ends with one (also before an empty
// second part: a folder joined with an empty name is that folder with a trailing backslash).
std::u16string joined(std::u16string_view first, std::u16string_view second) {
  std::u16string out(first);
  if (out.empty() || out.back() != u'\\') out += u'\\';
  out += second;
  return out;
}

bool nameMatches(std::u16string_view candidate, std::u16string_view name, bool exactCase) {
  return exactCase ? candidate == name : equalsIgnoreCase(candidate, name);
}

}  // namespace

// ---- helpers -------------------------------------------------------------------------------

std::u16string withoutTrailingBackslash(std::u16string_view value) {
  std::u16string text(value);
  // The backslash of a drive root has to stay: on Windows "C:" alone means the current folder of
  // that drive, not its root. "D:\Media\" loses its last backslash, "D:\" doesn't.
  bool driveRoot = text.size() == 3 && text[1] == u':' && text[2] == u'\\';
  if (!driveRoot && !text.empty() && text.back() == u'\\') text.pop_back();
  return text;
}

// Replaces each %name% that the lookup knows and keeps the others with their percent signs. The
// lookup's return value decides, not the text it delivers, so a known but empty variable is
// replaced by nothing. Inserted values are not searched again.
std::u16string expandEnvironmentReferences(
    const std::u16string& text,
    const std::function<bool(const std::u16string&, std::u16string&)>& lookup) {
  std::u16string out;
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find(u'%', pos);
    size_t close = open == std::u16string::npos ? open : text.find(u'%', open + 1);
    // With no complete pair left, the rest is copied as it is, including a single percent sign.
    if (close == std::u16string::npos) {
      out.append(text, pos, std::u16string::npos);
      break;
    }
    out.append(text, pos, open - pos);
    std::u16string name = text.substr(open + 1, close - open - 1);
    std::u16string value;
    if (!name.empty() && lookup(name, value)) {
      out += value;
      pos = close + 1;
    } else {
      out += u'%';
      out += name;
      // In "100% %HOME%" the first pair encloses just a blank, which is kept when the lookup
      // doesn't know it. Starting again at its closing sign lets that sign open %HOME%; skipping
      // it would lose the reference.
      pos = close;  // the closing sign may open the next reference
    }
  }
  return out;
}

// ---- context -------------------------------------------------------------------------------

void PathVariableContext::takeConfiguration(const ConfigurationRecord& record) {
  // Takes over just the values the record holds. The install, uninstall and shared folders, the
  // installer path, the old version and the portable flag keep what they had and have to be set
  // separately.
  productName = record.DisplayName;
  companyName = record.Publisher;
  // The version is narrow text in the ANSI code page, so it is converted before it joins the
  // UTF-16 values.
  version = narrowToUtf16(record.DisplayVersion, kAnsiCodePage);
  desktopFolder = record.DesktopFolder;
  productStartMenu = record.ProductStartMenu;
  bitness = record.Bitness;
  shortcutMode = record.ShortcutMode;
}

PathVariableContext& pathVariableContext() {
  // One context for the whole process, created at the first call. The function returns a
  // reference, so changes made through it show in expansions that follow.
  static PathVariableContext context;
  return context;
}

// ---- chains --------------------------------------------------------------------------------

std::u16string PathVariableResolver::shellFoldersValue(bool localMachine,
                                                       std::u16string_view name) const {
  return withoutTrailingBackslash(system_.registryText(localMachine, kShellFoldersKey, name));
}

std::u16string PathVariableResolver::shellFolder(int folder, bool localMachine,
                                                 std::u16string_view name) const {
  // Asks the shell first and the registry's Shell Folders key second. An empty result means that
  // both had nothing, and the caller then applies its own default. The flag picks the machine-wide
  // or the user's registry branch and has no effect on the shell query.
  std::u16string value = system_.specialFolder(folder);
  if (value.empty()) value = shellFoldersValue(localMachine, name);
  return value;
}

std::u16string PathVariableResolver::nativeProgramFiles() const {
  std::u16string value = system_.specialFolder(shell_folder::kProgramFiles);
  if (value.empty()) value = system_.knownFolder(KnownFolder::ProgramFiles);
  if (value.empty())
    value = withoutTrailingBackslash(
        system_.registryText(true, kCurrentVersionKey, u"ProgramFilesDir"));
  // The fixed path ends the chain, so callers can rely on a folder that is not empty.
  if (value.empty()) value = u"c:\\Program Files";
  return value;
}

std::u16string PathVariableResolver::nativeCommonFiles() const {
  std::u16string value = system_.specialFolder(shell_folder::kProgramFilesCommon);
  if (value.empty()) value = system_.knownFolder(KnownFolder::ProgramFilesCommon);
  if (value.empty())
    value = withoutTrailingBackslash(
        system_.registryText(true, kCurrentVersionKey, u"CommonFilesDir"));
  if (value.empty()) value = joined(nativeProgramFiles(), u"Common Files");
  return value;
}

std::u16string PathVariableResolver::programFilesFolder(int variant) const {
  // Variants 2 and 4 ask for the 64-bit folder, and this counts only on a 64-bit system. Other
  // variants, and any variant on a 32-bit system, get the native folder.
  bool wide = system_.is64BitSystem() && (variant == 2 || variant == 4);
  if (!wide) return nativeProgramFiles();
  std::u16string value = system_.knownFolder(KnownFolder::ProgramFilesX64);
  // Windows sets ProgramW6432 to the 64-bit folder even for 32-bit processes. If it is missing
  // too, the folder is derived from the native one by removing " (x86)".
  if (value.empty()) value = system_.environmentVariable(u"ProgramW6432");
  if (value.empty()) value = withoutX86(nativeProgramFiles());
  return value;
}

std::u16string PathVariableResolver::commonFilesFolder(int variant) const {
  // Follows the same variant rule and order of sources as programFilesFolder, so both give folders
  // of the same bitness for one variant.
  bool wide = system_.is64BitSystem() && (variant == 2 || variant == 4);
  if (!wide) return nativeCommonFiles();
  std::u16string value = system_.knownFolder(KnownFolder::ProgramFilesCommonX64);
  if (value.empty()) value = system_.environmentVariable(u"CommonProgramW6432");
  if (value.empty()) value = withoutX86(nativeCommonFiles());
  return value;
}

std::u16string PathVariableResolver::installerPath() const {
  // A path set in the context wins over that of the running executable, and the installer
  // variables for folder, drive and file name all follow it.
  return context_.installerPath.empty() ? system_.executablePath() : context_.installerPath;
}

std::u16string PathVariableResolver::appDataAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonAppData, true, u"Common AppData");
  // Variant 3 is not one of the 64-bit variants, so the fallback is the native common files folder
  // even on a 64-bit system.
  return value.empty() ? commonFilesFolder(3) : value;
}

std::u16string PathVariableResolver::appDataDir() const {
  std::u16string value = shellFolder(shell_folder::kAppData, false, u"AppData");
  return value.empty() ? commonFilesFolder(3) : value;
}

std::u16string PathVariableResolver::bits() const {
  return system_.is64BitSystem() ? u"64" : u"32";
}

std::u16string PathVariableResolver::bootDrive() const {
  std::u16string bootDir = system_.registryText(true, kSetupKey, u"BootDir");
  // Only a drive letter and colon at the start are used: "c:\" gives "C:". A missing or
  // differently formed value gives the fixed "C:".
  if (bootDir.size() >= 2 && isAsciiLetter(bootDir[0]) && bootDir[1] == u':')
    return std::u16string{upperAscii(bootDir[0]), u':'};
  return u"C:";
}

std::u16string PathVariableResolver::commonDir() const {
  // A bitness of 1 selects variant 2, the 64-bit folder. On a 32-bit system that variant still
  // ends at the native folder, so the choice needs no further check here.
  return commonFilesFolder(context_.bitness == 1 ? 2 : 1);
}
std::u16string PathVariableResolver::commonDir32() const { return commonFilesFolder(1); }
std::u16string PathVariableResolver::commonDir64() const { return commonFilesFolder(2); }

std::u16string PathVariableResolver::desktopAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonDesktop, true, u"Common Desktop");
  // Without a folder for all users the user's own desktop is taken, which in turn falls back to a
  // folder under the Windows folder.
  return value.empty() ? desktopDir() : value;
}

std::u16string PathVariableResolver::desktopDir() const {
  std::u16string value = shellFolder(shell_folder::kDesktop, false, u"Desktop");
  return value.empty() ? joined(system_.windowsFolder(), u"Desktop") : value;
}

std::u16string PathVariableResolver::desktopShortcuts() const {
  return joined(context_.shortcutMode == 1 ? desktopAllDir() : desktopDir(),
                context_.desktopFolder);
}

std::u16string PathVariableResolver::deviceDir() const {
  std::u16string value = system_.registryText(true, kCurrentVersionKey, u"DevicePath");
  size_t semicolon = value.find(u';');
  if (semicolon != std::u16string::npos) value.resize(semicolon);
  value = withoutTrailingBackslash(expandSystemRoot(value, system_));
  return value.empty() ? joined(system_.windowsFolder(), u"INF") : value;
}

std::u16string PathVariableResolver::documentAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonDocuments, true, u"Common Documents");
  return value.empty() ? documentDir() : value;
}

std::u16string PathVariableResolver::documentDir() const {
  std::u16string value = shellFolder(shell_folder::kPersonal, false, u"Personal");
  return value.empty() ? std::u16string(u"c:\\My Documents") : value;
}

std::u16string PathVariableResolver::favoritesAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonFavorites, true, u"Common Favorites");
  return value.empty() ? favoritesDir() : value;
}

std::u16string PathVariableResolver::favoritesDir() const {
  std::u16string value = shellFolder(shell_folder::kFavorites, false, u"Favorites");
  return value.empty() ? joined(system_.windowsFolder(), u"Favorites") : value;
}

std::u16string PathVariableResolver::fontDir() const {
  std::u16string value = shellFolder(shell_folder::kFonts, false, u"Fonts");
  return value.empty() ? joined(system_.windowsFolder(), u"Fonts") : value;
}

std::u16string PathVariableResolver::inetpub() const {
  std::u16string root = system_.registryAnsiText(kInetStpKey, u"PathWWWRoot");
  if (!root.empty()) {
    std::u16string expanded;
    // The expansion writes to a separate text, so if it fails the value from the registry stays in
    // use. If it succeeds with an empty text, the default below applies.
    if (system_.expandEnvironment(root, expanded)) root = expanded;
  }
  if (root.empty()) root = u"c:\\Inetpub\\wwwroot";
  // The trailing backslash must go before the last component is cut, or the cut would remove
  // nothing but that backslash. "d:\web\wwwroot\" first becomes "d:\web\wwwroot" and then
  // "d:\web".
  root = removeTrailingBackslash(root);
  return removeTrailingBackslash(withoutLastComponent(root));
}

std::u16string PathVariableResolver::installDir() const { return context_.installFolder; }

std::u16string PathVariableResolver::installDrive() const {
  const std::u16string& folder = context_.installFolder;
  // A folder without a drive letter, such as a network path or an unset folder, has an empty
  // drive. The letter keeps its case here, while installerDrive turns it into a capital.
  if (folder.size() >= 2 && isAsciiLetter(folder[0]) && folder[1] == u':')
    return folder.substr(0, 2);
  return std::u16string();
}

std::u16string PathVariableResolver::installerDir() const {
  return withoutLastComponent(installerPath());
}

std::u16string PathVariableResolver::installerDrive() const {
  std::u16string path = installerPath();
  if (path.size() >= 2 && isAsciiLetter(path[0]) && path[1] == u':')
    return std::u16string{upperAscii(path[0]), u':'};
  return std::u16string();
}

std::u16string PathVariableResolver::installerFilename() const {
  std::u16string path = installerPath();
  // Splits at either kind of slash, whereas installerDir looks for backslashes alone. A path with
  // no separator is returned whole as the file name.
  size_t cut = path.find_last_of(u"\\/");
  return cut == std::u16string::npos ? path : path.substr(cut + 1);
}

std::u16string PathVariableResolver::installerFilepath() const { return installerPath(); }

std::u16string PathVariableResolver::mediaDir() const {
  std::u16string value =
      withoutTrailingBackslash(system_.registryText(true, kCurrentVersionKey, u"MediaPath"));
  return value.empty() ? joined(system_.windowsFolder(), u"Media") : value;
}

std::u16string PathVariableResolver::oldVersion() const { return context_.oldVersion; }
std::u16string PathVariableResolver::oldVersionMajor() const {
  // Major and minor come from the text before the first dot and between the first and second, so
  // an old version of "7" has the major part "7" and an empty minor part.
  return versionPart(context_.oldVersion, 0);
}
std::u16string PathVariableResolver::oldVersionMinor() const {
  return versionPart(context_.oldVersion, 1);
}
std::u16string PathVariableResolver::portable() const { return context_.portable ? u"1" : u"0"; }
std::u16string PathVariableResolver::productName() const { return context_.productName; }
std::u16string PathVariableResolver::companyName() const { return context_.companyName; }

std::u16string PathVariableResolver::programsDir() const {
  return programFilesFolder(context_.bitness == 1 ? 2 : 1);
}
std::u16string PathVariableResolver::programsDir32() const { return programFilesFolder(1); }
std::u16string PathVariableResolver::programsDir64() const { return programFilesFolder(2); }
std::u16string PathVariableResolver::sharedDir() const { return context_.sharedFolder; }

std::u16string PathVariableResolver::smProgramsAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonPrograms, true, u"Common Programs");
  // The common Startup folder normally lies inside Programs, so its parent stands in for a missing
  // Programs entry. If that is missing too, the user's own folder is used.
  if (value.empty())
    value = removeTrailingBackslash(withoutLastComponent(shellFoldersValue(true, u"Common Startup")));
  return value.empty() ? smProgramsDir() : value;
}

std::u16string PathVariableResolver::smProgramsDir() const {
  std::u16string value = shellFolder(shell_folder::kPrograms, false, u"Programs");
  return value.empty() ? joined(startMenuDir(), u"Programs") : value;
}

std::u16string PathVariableResolver::startMenuAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonStartMenu, true, u"Common Start Menu");
  // Goes up two levels from Startup, past Programs, to reach the start menu itself. An empty
  // registry value stays empty through both cuts and leads on to the user's folder.
  if (value.empty())
    value = removeTrailingBackslash(withoutLastComponent(
        withoutLastComponent(shellFoldersValue(true, u"Common Startup"))));
  return value.empty() ? startMenuDir() : value;
}

std::u16string PathVariableResolver::startMenuChosen() const {
  return joined(context_.shortcutMode == 1 ? smProgramsAllDir() : smProgramsDir(),
                context_.productStartMenu);
}

std::u16string PathVariableResolver::startMenuDir() const {
  std::u16string value = shellFolder(shell_folder::kStartMenu, false, u"Start Menu");
  return value.empty() ? joined(system_.windowsFolder(), u"Start Menu") : value;
}

std::u16string PathVariableResolver::startupAllDir() const {
  std::u16string value = shellFolder(shell_folder::kCommonStartup, true, u"Common Startup");
  return value.empty() ? startupDir() : value;
}

std::u16string PathVariableResolver::startupDir() const {
  std::u16string value = shellFolder(shell_folder::kStartup, false, u"Startup");
  return value.empty() ? joined(smProgramsDir(), u"StartUp") : value;
}

std::u16string PathVariableResolver::systemDir() const {
  std::u16string value = system_.systemFolder();
  if (value.empty())
    value = joined(system_.windowsFolder(), system_.isNTFamily() ? u"System32" : u"System");
  return value;
}

std::u16string PathVariableResolver::temp() const { return system_.tempFolder(); }
std::u16string PathVariableResolver::uninstallDir() const { return context_.uninstallFolder; }
std::u16string PathVariableResolver::versionText() const { return context_.version; }
std::u16string PathVariableResolver::winDir() const { return system_.windowsFolder(); }
std::u16string PathVariableResolver::os() const { return decimal(system_.systemCode()); }
std::u16string PathVariableResolver::osMajor() const { return decimal(system_.majorVersion()); }
std::u16string PathVariableResolver::osMinor() const { return decimal(system_.minorVersion()); }
std::u16string PathVariableResolver::osName() const { return system_.shortSystemName(); }

std::u16string PathVariableResolver::userProfileDir() const {
  std::u16string value = system_.specialFolder(shell_folder::kProfile);
  return value.empty() ? joined(joined(system_.windowsFolder(), u"Profiles"), system_.userName()) : value;
}

// ---- table and replacement -----------------------------------------------------------------

const std::vector<PathVariable>& pathVariableTable() {
  using R = PathVariableResolver;
  // The order of rows matters to expand: a value inserted for one row is still searched for the
  // names of later rows, but not for those of earlier ones. Names carry both percent signs, so
  // %OS% can't match the start of %OSMajor%. The flag at the end demands exact case, which the two
  // old version parts use.
  static const std::vector<PathVariable> table = {
      {u"%AppDataAllDir%", &R::appDataAllDir, false},
      {u"%AppDataDir%", &R::appDataDir, false},
      {u"%Bits%", &R::bits, false},
      {u"%BootDrive%", &R::bootDrive, false},
      {u"%CommonDir%", &R::commonDir, false},
      {u"%CommonDir32%", &R::commonDir32, false},
      {u"%CommonDir64%", &R::commonDir64, false},
      {u"%DesktopAllDir%", &R::desktopAllDir, false},
      {u"%DesktopDir%", &R::desktopDir, false},
      {u"%DesktopShortcuts%", &R::desktopShortcuts, false},
      {u"%DeviceDir%", &R::deviceDir, false},
      {u"%DocumentAllDir%", &R::documentAllDir, false},
      {u"%DocumentDir%", &R::documentDir, false},
      {u"%FavoritesAllDir%", &R::favoritesAllDir, false},
      {u"%FavoritesDir%", &R::favoritesDir, false},
      {u"%FontDir%", &R::fontDir, false},
      {u"%Inetpub%", &R::inetpub, false},
      {u"%InstallDir%", &R::installDir, false},
      {u"%InstallDrive%", &R::installDrive, false},
      {u"%InstallerDir%", &R::installerDir, false},
      {u"%InstallerDrive%", &R::installerDrive, false},
      {u"%InstallerFilename%", &R::installerFilename, false},
      {u"%InstallerFilepath%", &R::installerFilepath, false},
      {u"%MediaDir%", &R::mediaDir, false},
      {u"%OldVersion%", &R::oldVersion, false},
      {u"%OldVersionMajor%", &R::oldVersionMajor, true},
      {u"%OldVersionMinor%", &R::oldVersionMinor, true},
      {u"%Portable%", &R::portable, false},
      {u"%ProductName%", &R::productName, false},
      {u"%CompanyName%", &R::companyName, false},
      {u"%ProgramsDir%", &R::programsDir, false},
      {u"%ProgramsDir32%", &R::programsDir32, false},
      {u"%ProgramsDir64%", &R::programsDir64, false},
      {u"%SharedDir%", &R::sharedDir, false},
      {u"%SMProgramsAllDir%", &R::smProgramsAllDir, false},
      {u"%SMProgramsDir%", &R::smProgramsDir, false},
      {u"%StartMenuAllDir%", &R::startMenuAllDir, false},
      {u"%StartMenuChosen%", &R::startMenuChosen, false},
      {u"%StartMenuDir%", &R::startMenuDir, false},
      {u"%StartupAllDir%", &R::startupAllDir, false},
      {u"%StartupDir%", &R::startupDir, false},
      {u"%SystemDir%", &R::systemDir, false},
      {u"%Temp%", &R::temp, false},
      {u"%UninstallDir%", &R::uninstallDir, false},
      {u"%Version%", &R::versionText, false},
      {u"%WinDir%", &R::winDir, false},
      {u"%OS%", &R::os, false},
      {u"%OSMajor%", &R::osMajor, false},
      {u"%OSMinor%", &R::osMinor, false},
      {u"%OSName%", &R::osName, false},
  };
  return table;
}

// Replaces table variables first and environment references last, so a table name such as %Temp%
// wins over an environment variable of the same name. A percent reference the table doesn't know
// is still there for the environment step.
void PathVariableResolver::expand(std::u16string& text) const {
  for (const PathVariable& variable : pathVariableTable()) {
    std::u16string_view name(variable.name);
    std::u16string value;
    bool computed = false;
    size_t pos = 0;
    while ((pos = text.find(u'%', pos)) != std::u16string::npos) {
      if (pos + name.size() <= text.size() &&
          nameMatches(std::u16string_view(text).substr(pos, name.size()), name,
                      variable.exactCase)) {
        // The value is worked out at the first match and reused for the rest of the row, which
        // spares shell and registry queries for variables the text doesn't use.
        if (!computed) {
          value = (this->*variable.value)();
          computed = true;
        }
        text.replace(pos, name.size(), value);
        // Moving past the value also guarantees an end: a product name of "%ProductName%" would
        // otherwise be replaced over and over.
        pos += value.size();  // the inserted value is not searched for this variable again
      } else {
        ++pos;
      }
    }
  }
  std::u16string expanded;
  // If the system can't expand the text, the table's replacements are kept and the other
  // references stay as written.
  if (system_.expandEnvironment(text, expanded)) text = std::move(expanded);
}

bool PathVariableResolver::value(std::u16string_view name, std::u16string& out) const {
  for (const PathVariable& variable : pathVariableTable()) {
    // The name has to be given with its percent signs, "%Bits%" and not "Bits". For an unknown
    // name the result is false and the output is left untouched.
    if (name.size() == std::char_traits<char16_t>::length(variable.name) &&
        nameMatches(name, variable.name, variable.exactCase)) {
      out = (this->*variable.value)();
      return true;
    }
  }
  return false;
}

// ---- process-wide forms --------------------------------------------------------------------

PathVariableResolver pathVariables() {
  return PathVariableResolver(pathVariableContext(), runningSystem());
}

void expandPathVariables(std::u16string& text) { pathVariables().expand(text); }

std::u16string expandedPathVariables(std::u16string_view text) {
  std::u16string out(text);
  expandPathVariables(out);
  return out;
}

std::u16string programFilesFolder(int variant) {
  return pathVariables().programFilesFolder(variant);
}

std::u16string commonFilesFolder(int variant) { return pathVariables().commonFilesFolder(variant); }

std::vector<std::pair<std::u16string, std::u16string>> pathVariableValues() {
  PathVariableResolver resolver = pathVariables();
  std::vector<std::pair<std::u16string, std::u16string>> values;
  for (const PathVariable& variable : pathVariableTable()) {
    std::u16string_view name(variable.name);
    values.emplace_back(std::u16string(name.substr(1, name.size() - 2)),
                        (resolver.*variable.value)());
  }
  return values;
}

#ifndef _WIN32
// The host build has no shell folders and no registry; environment references are expanded
// from the process environment like the system does it (unknown names stay).
namespace {
class HostSystem final : public PathVariableSystem {
 public:
  std::u16string specialFolder(int) override { return {}; }
  std::u16string knownFolder(KnownFolder) override { return {}; }
  std::u16string registryText(bool, std::u16string_view, std::u16string_view) override {
    return {};
  }
  std::u16string registryAnsiText(std::u16string_view, std::u16string_view) override {
    return {};
  }
  std::u16string environmentVariable(std::u16string_view name) override {
    const char* value = std::getenv(utf16ToUtf8(name).c_str());
    return value ? utf8ToUtf16(value) : std::u16string();
  }
  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    out = expandEnvironmentReferences(text, [this](const std::u16string& name, std::u16string& value) {
      const char* found = std::getenv(utf16ToUtf8(name).c_str());
      if (!found) return false;
      value = utf8ToUtf16(found);
      return true;
    });
    return out.size() <= 31999;
  }
  std::u16string windowsFolder() override { return u"C:\\Windows"; }
  std::u16string systemFolder() override { return {}; }
  std::u16string tempFolder() override { return {}; }
  std::u16string executablePath() override { return {}; }
  bool is64BitSystem() override { return false; }
  bool isNTFamily() override { return true; }
  uint32_t systemCode() override { return 0; }
  uint32_t majorVersion() override { return 0; }
  uint32_t minorVersion() override { return 0; }
  std::u16string shortSystemName() override { return {}; }
  std::u16string userName() override { return {}; }
};
}  // namespace

PathVariableSystem& runningSystem() {
  static HostSystem system;
  return system;
}
#endif

}  // namespace rp
