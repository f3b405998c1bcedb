// The installer start-up sequence: from the configuration to the first archive file. It settles
// language, system checks, the previous installation and install type, the install, uninstall
// and shared folders, opens the run log, begins the restore point and runs the Pre-Installation,
// Upgrade and Reinstall batches, then hands over to the install run.
#include <windows.h>
#include <mmsystem.h>

#include "batch/batch_runner_win32.h"
#include "batch/batch_script.h"
#include "payload/language_tables.h"
#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/fatal.h"
#include "core/process_win32.h"
#include "core/handle_win32.h"
#include "engine/failure_summary.h"
#include "engine/finish_programs_win32.h"
#include "engine/file_rules.h"
#include "engine/install_run_win32.h"
#include "engine/install_state.h"
#include "engine/close_applications_win32.h"
#include "engine/folder_rights_win32.h"
#include "engine/restore_point_win32.h"
#include "net/notifications_win32.h"
#include "ui/wizard_pages_win32.h"
#include "config/command_line.h"
#include "config/run_mode.h"
#include "core/exit.h"
#include "core/file.h"
#include "core/text.h"
#include "payload/compare_versions.h"
#include "records/install_log.h"
#include "payload/configuration_record.h"
#include "ui/message_boxes_win32.h"
#include "ui/progress_page_win32.h"
#include "records/uninstall_data.h"
#include "payload/installer_payload_win32.h"
#include "startup/installer_path_win32.h"
#include "engine/startup_rules.h"
#include "ui/wizard_pages_win32.h"
#include "ui/installer_windows_win32.h"

namespace rp {

namespace {

// A view of the string's own buffer, not a copy: the pointer is valid only while the string lives
// unchanged. The cast relies on wchar_t being 16 bits wide on Windows.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }
std::u16string u(const wchar_t* s) { return std::u16string(reinterpret_cast<const char16_t*>(s)); }

constexpr char16_t kUninstallKey[] = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall";

ConfigurationRecord& config() { return configurationRecord(); }
bool flag(uint32_t bit) { return config().productFlags.has(bit); }
bool flagHigh(uint32_t bit) { return config().productFlags.hasHigh(bit); }
bool flag2(uint32_t bit) { return productFlags2().has(bit); }
bool automatic() { return automaticMode(); }

// Replaces the first "%s" or "%d" of a language string by the argument; nothing else of the
// payload's text is interpreted.
std::u16string formatText(const std::u16string& format, const std::u16string& argument) {
  // With "Needs %d bits" and "64" the match is at i = 6 and the result is "Needs 64 bits". The
  // bound i + 1 keeps the look-ahead inside the text, so a lone "%" at the end is left alone. A
  // text with two placeholders needs two calls, the first argument first.
  for (size_t i = 0; i + 1 < format.size(); ++i)
    if (format[i] == u'%' && (format[i + 1] == u's' || format[i + 1] == u'd'))
      return format.substr(0, i) + argument + format.substr(i + 2);
  return format;
}

// A refusal: the error box (none in silent mode), then the end of the run with code 1.
[[noreturn]] void refuse(const std::u16string& text) {
  showErrorBox(text);
  exitInstaller(1);
}

// The cancel notice (language string 98 under caption 111; not in automatic mode), then the end
// of the run with code 1.
[[noreturn]] void cancelExit() { ui::cancelNotice(); }

// Reads a string value (REG_SZ or REG_EXPAND_SZ, unexpanded); empty when missing.
std::u16string readRegistryText(HKEY root, const std::u16string& key, const std::u16string& name, REGSAM view = 0) {
  UniqueRegistryKey opened;
  if (opened.open(root, w(key), KEY_QUERY_VALUE | view) != ERROR_SUCCESS) return {};
  const HKEY h = opened.get();
  DWORD type = 0, size = 0;
  std::u16string out;
  if (RegQueryValueExW(h, w(name), nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      (type == REG_SZ || type == REG_EXPAND_SZ) && size > 0) {
    // The size is in bytes: "C:\A" with its terminator takes 10, which gives 6 characters here.
    // The spare one leaves room for an odd byte count. After the read the text is cut to 5
    // characters and the loop below drops the terminator, leaving 4. A value that grows between
    // the two calls makes the second one fail, and the result stays empty.
    std::u16string data(size / 2 + 1, u'\0');
    if (RegQueryValueExW(h, w(name), nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size) == ERROR_SUCCESS) {
      data.resize(size / 2);
      while (!data.empty() && data.back() == u'\0') data.pop_back();
      out = data;
    }
  }
  return out;
}

// Tests presence alone: a value of any type counts, even an empty one.
bool registryValueExists(HKEY root, const std::u16string& key, const std::u16string& name, REGSAM view) {
  UniqueRegistryKey opened;
  if (opened.open(root, w(key), KEY_QUERY_VALUE | view) != ERROR_SUCCESS) return false;
  return RegQueryValueExW(opened.get(), w(name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

// The 64-bit view for a 64-bit product; 0 leaves the process's default view in place.
REGSAM registryView() { return config().Bitness == 1 ? KEY_WOW64_64KEY : 0; }

bool isFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(w(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

// Creates missing parents first. "C:\Apps\Tool" recurses to "C:\Apps" and then to "C:", where the
// length test ends the recursion; the folders are then created from the top down. An empty path
// also counts as done, so callers that care must test for it themselves.
bool createFolderTree(const std::u16string& folder) {
  if (folder.size() <= 3 || isFolder(folder)) return true;
  size_t slash = folder.find_last_of(u'\\');
  if (slash != std::u16string::npos && slash > 0 && !createFolderTree(folder.substr(0, slash))) return false;
  // A folder that appeared since the check above counts as success, but a file of the same name
  // does not.
  return CreateDirectoryW(w(folder), nullptr) || (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(folder));
}

FolderPath folderPath(const std::u16string& wide) { return {wide, toNarrowPath(wide)}; }

// "HKLM\..." or "HKCU\..." registry paths whose last part is the value name.
bool splitRegistryPath(const std::u16string& text, HKEY& root, std::u16string& key, std::u16string& name) {
  // On false the three outputs are left untouched, so callers may use them only after true.
  // installFolderStep() relies on the false result to tell an ordinary folder from a registry
  // path.
  RegistryValuePath path;
  if (!splitInstallFolderRegistryPath(text, path)) return false;
  root = path.localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER;
  key = path.key;
  name = path.value;
  return true;
}

// Registry path of the configured install-folder value ("\HKLM\..." prefix or "HKLM\..." name form).
std::u16string readInstallFolderValue() {
  // Brings the accepted spellings to the short form: "\HKEY_LOCAL_MACHINE\Software\X\Dir" loses
  // its leading backslash, then its 19-character root name is replaced, giving
  // "hklm\Software\X\Dir". The lower-case copy serves for matching, so key and value names keep
  // their case. Text that is no registry path gives an empty result.
  std::u16string path = fromNarrowPath(config().installFolderRegistryValue);
  while (!path.empty() && path[0] == u'\\') path.erase(0, 1);
  std::u16string lower = lowerCaseInvariant(path);
  for (auto [longName, shortName] : {std::pair{u"hkey_local_machine\\", u"hklm\\"}, std::pair{u"hkey_current_user\\", u"hkcu\\"}})
    if (lower.rfind(longName, 0) == 0) path = std::u16string(shortName) + path.substr(std::u16string(longName).size());
  HKEY root;
  std::u16string key, name;
  if (!splitRegistryPath(path, root, key, name)) return {};
  return readRegistryText(root, key, name, registryView());
}

// ---- steps ------------------------------------------------------------------------------------

void bitnessStep() {
  // 1 demands a 64-bit system and 2 a 32-bit one; any other value runs on both. An automatic run
  // ends without a box, with the same exit code 1 as the refusal.
  uint8_t bitness = config().Bitness;
  bool is64 = is64BitSystem();
  if ((bitness == 1 && !is64) || (bitness == 2 && is64)) {
    if (automatic()) exitInstaller(1);
    refuse(formatText(languageString(81), bitness == 1 ? u"64" : u"32"));
  }
  if (bitness == 1) {
    // The redirection was switched off while the configuration was read; a failure there is a
    // fatal error now (the installer's box, none when silent, and exit code 1).
    if (fsRedirectionFailed()) fatalError(std::string_view("Wow64DisableWow64FsRedirection() failed"));
    installState().redirectionDisabled = true;
  }
}

// Both sides are bit masks: the running system's bit is looked up in the record's set, and any
// overlap refuses the run.
void excludedSystemsStep() {
  if (systemVersionBit() & config().excludedSystems)
    refuse(formatText(languageString(61), cp1252ToUtf16(systemName(3))));
}

void masterProductStep() {
  if (!flag(flags::kRequiresMasterProduct)) return;
  const ConfigurationRecord& c = config();
  std::u16string key = std::u16string(kUninstallKey) + u"\\" + c.masterUninstallKeyName;
  // Either uninstall command is enough to prove that the master product is installed; its folder
  // and version are read separately and may be empty.
  bool found = registryValueExists(HKEY_LOCAL_MACHINE, key, u"UninstallString", 0) ||
               registryValueExists(HKEY_LOCAL_MACHINE, key, u"QuietUninstallString", 0);
  std::u16string folder = readRegistryText(HKEY_LOCAL_MACHINE, key, u"InstallLocation");
  std::u16string version = readRegistryText(HKEY_LOCAL_MACHINE, key, u"DisplayVersion");
  // "<master>" in any letter case stands for the master product's folder. The product can't be
  // placed without that folder, so an empty InstallLocation is then refused like a missing master
  // product.
  bool masterFolderDefault = lowerCaseInvariant(c.defaultInstallFolder) == u"<master>";
  if (!found || (masterFolderDefault && folder.empty()))
    refuse(formatText(languageString(12), c.masterDisplayName));
  if (!c.masterMinimumVersion.empty() && compareVersions(utf16ToNarrow(version), c.masterMinimumVersion) < 0) {
    // String 112 takes two arguments: this call fills the first placeholder with the minimum
    // version and the next call fills the second with the product name.
    std::u16string text = formatText(languageString(112), cp1252ToUtf16(c.masterMinimumVersion));
    refuse(formatText(text, c.masterDisplayName));
  }
  // Has to happen before installFolderStep(), which would otherwise see the literal "<master>" as
  // a folder.
  if (masterFolderDefault) config().defaultInstallFolder = folder;
}

void singleInstallerStep() {
  if (!flag(flags::kSingleInstaller)) return;
  // A second installer opens the same named mutex and succeeds in that, so the creation proves
  // nothing; the wait with a zero timeout does, as it fails at once while another process owns the
  // mutex. Closing the handle early would give up the guard.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Ramparton TRS");  // held until the process ends
  if (!mutex || WaitForSingleObject(mutex, 0) != WAIT_OBJECT_0) refuse(languageString(91));
}

void previousInstallationStep() {
  if (!flag(flags::kUninstallSupport)) return;
  PreviousInstallation& previous = installState().previous;
  std::u16string key = std::u16string(kUninstallKey) + u"\\" + config().uninstallKeyName;
  // The uninstall entry lives in the 32-bit view whatever the product's bitness; only the
  // configured install-folder value follows the product's view.
  previous.folder = readRegistryText(HKEY_LOCAL_MACHINE, key, u"InstallLocation").substr(0, 4096);
  previous.version = readRegistryText(HKEY_LOCAL_MACHINE, key, u"DisplayVersion");
  previous.sharedFiles = readRegistryText(HKEY_LOCAL_MACHINE, key, u"SharedFiles");
  previous.startMenu = readRegistryText(HKEY_LOCAL_MACHINE, key, u"ProductStartMenu").substr(0, 4096);
  // The configured registry value is a fallback, read when the uninstall entry has no
  // InstallLocation.
  const std::string& folderValue = config().installFolderRegistryValue;
  if (previous.folder.empty() && !folderValue.empty()) previous.folder = readInstallFolderValue();
  if (flag2(flags2::kRecordInstallFolderValue) && !folderValue.empty())
    AddUninstallEntry(folderValue, UninstallEntryKind::RegistryValueEntry);
  // An uninstall entry whose folder was deleted by hand doesn't count as installed, so the run
  // then picks its folder as for a new installation. The version read above is kept all the same
  // and still reaches the path variables.
  previous.installed = !previous.folder.empty() && isFolder(previous.folder);
}

void startSoundStep() {
  if (automatic() || config().startSound.empty()) return;
  // SND_MEMORY makes PlaySoundA read straight from this buffer and SND_ASYNC makes it return at
  // once, so a local copy would be gone while the sound is still playing.
  static std::string sound = config().startSound;  // must outlive the asynchronous play
  PlaySoundA(sound.data(), nullptr, SND_MEMORY | SND_ASYNC | SND_NODEFAULT);
}

// Strips spaces and tabs at both ends; a text of nothing else becomes empty, which
// installFolderStep() treats as no downgrade limit.
std::u16string trim(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  return s.substr(i);
}

// A folder on a removable, optical or RAM drive (a portable installation).
bool isPortableFolder(const std::u16string& folder) {
  if (folder.size() < 2 || folder[1] != u':') return false;
  const UINT type = GetDriveTypeW(w(folder.substr(0, 2) + u"\\"));
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

// The start-menu page follows the destination page (the folder's portability decides with ProductFlags2 0x800).
bool startMenuPageShown(bool portable) {
  return !automatic() && flagHigh(flags_high::kChooseStartMenu) && !(portable && flag2(flags2::kNoStartMenuPageWhenPortable));
}

void installFolderStep() {
  InstallState& state = installState();
  const ConfigurationRecord& c = config();
  const std::u16string& configured = c.defaultInstallFolder;
  HKEY root;
  std::u16string key, name;
  if (splitRegistryPath(configured, root, key, name)) {
    std::u16string value = readRegistryText(root, key, name);
    if (value.empty()) refuse(formatText(u"Failed to obtain installation path from \"%s\"", configured));
    std::u16string folder = expandedPathVariables(value);
    if (!isFolder(folder))
      refuse(formatText(formatText(u"Installation path \"%s\" obtained from \"%s\" does not exist.", folder), configured));
    state.installFolder = folderPath(folder);
    return;
  }
  if (flag(flags::kUninstallSupport) && state.previous.installed) {
    std::u16string uninstallKey = std::u16string(kUninstallKey) + u"\\" + c.uninstallKeyName;
    if (flag(flags::kUninstallPreviousFirst) &&
        (c.mustUninstallLimit.empty() ||
         compareVersions(utf16ToNarrow(state.previous.version), c.mustUninstallLimit) < 0)) {
      std::u16string command = readRegistryText(HKEY_LOCAL_MACHINE, uninstallKey, u"QuietUninstallString");
      if (command.empty()) command = readRegistryText(HKEY_LOCAL_MACHINE, uninstallKey, u"UninstallString");
      if (command.empty()) refuse(languageString(9));
      // Shown even in automatic mode, but a silent run has no window to ask in: it ends as if
      // the page had been cancelled instead of waiting for an answer nobody sees. The old
      // uninstaller starts this installer again when it has finished (/r: with this command
      // line, its double quotes turned into back-quotes).
      if (silentMode()) exitInstaller(1);
      setAutomaticMode(false);
      if (wizard::showMustUninstallPage() == 1001) {
        std::u16string again = u(GetCommandLineW());
        for (char16_t& c : again)
          if (c == u'"') c = u'`';
        // Not waited for; a command that cannot be started is reported in a box.
        LaunchProcess(command + u" /r:\"" + again + u"\"", LaunchReportFailure | LaunchDefaultFolder);
      }
      exitInstaller(1);
    }
    std::u16string noDowngrade = trim(readRegistryText(HKEY_LOCAL_MACHINE, uninstallKey, u"NoDowngradeBelow"));
    if (!noDowngrade.empty() && compareVersions(c.DisplayVersion, utf16ToNarrow(noDowngrade)) < 0) {
      if (!automatic()) showMessageBox(formatText(languageString(106), noDowngrade), config().DisplayName, MB_OK | MB_ICONWARNING);
      exitInstaller(1);
    }
    state.installType = installTypeFor(flagHigh(flags_high::kCompareVersions), utf16ToNarrow(state.previous.version),
                                       c.DisplayVersion, compareVersions);
    if (!automatic() && !flag(flags::kNoConfirmationQuestion)) {
      std::u16string text = languageString(static_cast<int>(state.installType)) + u"\r\n" +
                            state.previous.folder + u"\r\n\r\n" + languageString(7);
      if (!askYesNo(text, languageString(2))) cancelExit();
      if (flagHigh(flags_high::kAskBeforeUpgrade) && !state.previous.version.empty() &&
          (c.upgradeQuestionLimit.empty() ||
           compareVersions(c.upgradeQuestionLimit, utf16ToNarrow(state.previous.version)) > 0) &&
          !askYesNo(languageString(72), languageString(20)))
        exitInstaller(1);
    }
    state.installFolder = folderPath(state.previous.folder);
    return;
  }
  std::u16string folder = commandLine().destinationOverride;
  if (folder.empty()) folder = configured;
  if (!automatic() && flag(flags::kChooseDestination)) {
    // The destination page, repeated until its folder passes the acceptance checks.
    wizard::DestinationSettings page;
    page.startMenuPageFollows = [](const std::u16string& chosen) { return startMenuPageShown(isPortableFolder(chosen)); };
    page.forbidNetwork = flagHigh(flags_high::kNoNetworkInstallFolder);
    page.forbidRemovable = flagHigh(flags_high::kNoRemovableInstallFolder);
    page.asciiOnly = flag2(flags2::kAsciiInstallFolder);
    page.askFreeSpace = !state.previous.installed;
    page.confirm = flag(flags::kConfirmDestination);
    page.spaceNeeded = [](char16_t drive) { return SpaceNeeded(drive); };
    if (!wizard::chooseInstallFolder(folder, page)) cancelExit();
  } else {
    // Automatic runs and runs without the destination page create the folder and use it.
    createFolderTree(folder);
  }
  state.installFolder = folderPath(folder);
}

void portableStep() { installState().portable = isPortableFolder(installState().installFolder.wide); }

// An installed product keeps its previous start-menu folder (the configured one when it had
// none) and never shows the page; a first installation takes the configured folder with its
// placeholders ("<product>" ...) filled in and may let the user change it.
void startMenuStep() {
  InstallState& state = installState();
  if (state.previous.installed && !state.previous.startMenu.empty()) {
    state.startMenuFolder = state.previous.startMenu;
  } else {
    state.startMenuFolder = replacePlaceholders(config().ProductStartMenu);
    if (!state.previous.installed && startMenuPageShown(state.portable) &&
        !wizard::chooseStartMenuFolder(state.startMenuFolder, config().ShortcutMode == 1))
      cancelExit();
  }
  pathVariableContext().productStartMenu = state.startMenuFolder;
}

void restorePointStep() {
  if (!flag2(flags2::kRestorePoint)) return;
  SetStatusText(97);
  logText("Creating restore point...");
  std::u16string description = config().DisplayName;
  if (!config().DisplayVersion.empty()) description += u" " + narrowToUtf16(config().DisplayVersion);
  std::string errorText;
  if (beginRestorePoint(description, errorText)) {
    logText("OK\r\n");
  } else {
    logText("FAILED\r\n" + errorText + "\r\n\r\n");
    // Cleared so that code testing the flag later doesn't take a restore point for begun. The
    // failure is logged and the installation goes on.
    productFlags2().set(flags2::kRestorePoint, false);
  }
  SetStatusText(0);
}

// "<what> \"<folder>\": <system error text>\r\n" in the run log; the folder goes in as UTF-16, so
// that names outside the code page read as they are.
void logFolderFailure(const char* what, const std::u16string& folder) {
  const std::string error = lastErrorText();
  logText(std::string(what) + " \"");
  logText(std::u16string_view(folder));
  logText("\": " + error + "\r\n");
}

void uninstallFolderStep() {
  InstallState& state = installState();
  state.uninstallFolder = folderPath(joinPath(state.installFolder.wide, config().UninstallSubdir));
  if (flagHigh(flags_high::kGrantInstallFolderRights)) grantFolderRights(state.installFolder.wide);
  if (!config().UninstallSubdir.empty() && !createFolderTree(state.uninstallFolder.wide))
    logFolderFailure("Failed to create uninstall data folder", state.uninstallFolder.wide);
}

void sharedFolderStep() {
  InstallState& state = installState();
  const ConfigurationRecord& c = config();
  std::u16string shared;
  if (flag(flags::kUninstallSupport)) {
    if (state.portable && !c.portableSharedSubfolder.empty()) {
      shared = joinPath(state.installFolder.wide, c.portableSharedSubfolder);
    } else {
      // 1 all users' application data, 2 the 32-bit and 3 the 64-bit common files folder, else
      // the 64-bit one for a 64-bit product and the native one otherwise.
      std::u16string base;
      switch (c.sharedFolderBase) {
        case 1: base = pathVariables().appDataAllDir(); break;
        case 2: base = commonFilesFolder(1); break;
        case 3: base = commonFilesFolder(2); break;
        default: base = commonFilesFolder(c.Bitness == 1 ? 2 : 3); break;
      }
      shared = joinPath(base, c.SharedPath);
    }
  }
  state.sharedFolder = folderPath(shared);
  if (shared.empty()) return;
  if (!createFolderTree(shared)) logFolderFailure("Failed to create shared folder", shared);
  if (flagHigh(flags_high::kGrantSharedFolderRights) && flagHigh(flags_high::kGrantInstallFolderRights))
    grantFolderRights(shared);
}

void systemFoldersStep() {
  InstallState& state = installState();
  state.systemFolder = folderPath(pathVariables().systemDir());
  state.fontsFolder = folderPath(pathVariables().fontDir());
}

void spaceNeededStep() {
  InstallState& state = installState();
  // A figure that is already known is kept rather than worked out again.
  if (state.spaceNeededKnown) return;
  const std::u16string& folder = state.installFolder.wide;
  // "D:\App" asks for drive D; a path without a drive letter passes a null character instead.
  state.spaceNeeded = SpaceNeeded(folder.size() >= 2 && folder[1] == u':' ? folder[0] : u'\0');
  state.spaceNeededKnown = true;
}

// Needs the folders published as path variables first. The Pre-Installation batch comes first,
// with the command line's addition.
void batchesStep() {
  const ConfigurationRecord& c = config();
  const InstallState& state = installState();
  RunBatch(batchCommandsWithAddition(c.preInstallationBatch, commandLine().preInstallBatch), flag(flags::kHidePreInstallationBatch), flag2(flags2::kNamedPreInstallationBatch) ? u"Pre-Installation Batch" : u"");
  if (state.installType == InstallType::Upgrade)
    RunBatch(c.upgradeBatch, flagHigh(flags_high::kHideUpgradeBatch), flag2(flags2::kNamedUpgradeBatch) ? u"Upgrade Batch" : u"");
  // An upgrade can run two batches: after the upgrade batch the reinstall batch follows too,
  // unless it is limited to the same version. With that limit set, only the Reinstall type gets
  // here.
  if (state.previous.installed &&
      (state.installType == InstallType::Reinstall || !flag2(flags2::kReinstallBatchSameVersionOnly)))
    RunBatch(c.reinstallBatch, flagHigh(flags_high::kHideReinstallBatch), flag2(flags2::kNamedReinstallBatch) ? u"Reinstall Batch" : u"");
}

// The path variables read the folders as they are settled.
void publishPathVariables() {
  const InstallState& state = installState();
  PathVariableContext& context = pathVariableContext();
  context.installFolder = state.installFolder.wide;
  context.uninstallFolder = state.uninstallFolder.wide;
  context.sharedFolder = state.sharedFolder.wide;
  context.oldVersion = state.previous.version;
  context.portable = state.portable;
}

// A configured installation password must be entered, in every mode.
void passwordStep() {
  if (!config().installationPassword.empty() && !wizard::askInstallationPassword()) cancelExit();
}

// The language page when there is a choice; the product heading follows the chosen language.
void languageStep() {
  // The page's result 1001 means that a language was accepted; anything else ends the run.
  // Automatic and silent runs keep the current language.
  if (languageTables().languageCount() != 1 && !automatic() && !silentMode() &&
      wizard::showLanguagePage() != 1001)
    exitInstaller(1);
  std::u16string heading = languageString(114);
  // An empty string 114 leaves the existing heading in place.
  if (!heading.empty()) wizard::productHeading() = heading;
}

void greetingStep() {
  if (silentMode()) return;
  // The greeting option for automatic mode overrides both tests in the brackets, so it also brings
  // back a greeting that the skip option would suppress. It can't do so in a silent run, which has
  // already returned.
  if (!flag(flags::kGreetingInAutomaticMode) && (automatic() || flagHigh(flags_high::kSkipGreeting))) return;
  // The address is looked up when the link is used, not now.
  wizard::setGreetingLinkAction([] {
    if (!config().linkNotificationUrl.empty()) requestNotification(config().linkNotificationUrl);
  });
  if (!wizard::showGreeting()) exitInstaller(1);
}

// Licences first, then readme texts, each non-empty text one page; language strings 63 and 64
// come in front of their lists.
void documentsStep() {
  if (automatic()) return;
  // Collects the lead text and the non-empty documents into one list, then shows them in order;
  // 1003 from either kind of page cancels the run.
  auto pages = [](int leadString, const std::vector<std::string>& texts, int (*show)(const std::string&)) {
    std::vector<std::string> documents;
    std::u16string lead = languageString(leadString);
    if (!lead.empty()) documents.push_back(utf16ToUtf8(lead));
    for (const std::string& text : texts)
      if (!text.empty()) documents.push_back(text);
    for (const std::string& document : documents)
      if (show(document) == 1003) cancelExit();
  };
  pages(63, config().licenceTexts, wizard::showLicencePage);
  pages(64, config().readmeTexts, wizard::showReadmePage);
}

// The summary page's choices are carried out by the end of the install run.
void prepareSummaryPage() {
  installLogSettings().showSummaryPage = [] {
    // The log is offered only when the end of the run writes it (it clears the bit otherwise).
    wizard::SummaryChoices c = wizard::showSummaryPage((installLogSettings().flagsHigh & flags_high::kSummaryPage) != 0);
    finishChoices() = {c.openDocument, c.launch, c.showLog, c.openDocument2};
  };
}

}  // namespace

[[noreturn]] void runStartupSequence() {
  refreshInstallerWindows();
  batchSettings().silent = silentMode();
  batchSettings().automatic = automaticMode();
  // Owned by the progress page, else the background window.
  batchSettings().showError = [](const std::u16string& text) { ui::message(text, u"Error", MB_OK | MB_ICONERROR); };
  pathVariableContext().takeConfiguration(config());
  prepareSummaryPage();
  languageStep();
  refreshInstallerWindows();  // the background window again, after the language page
  bitnessStep();
  excludedSystemsStep();
  masterProductStep();
  singleInstallerStep();
  previousInstallationStep();
  startSoundStep();
  greetingStep();
  passwordStep();
  documentsStep();
  if (!config().autoCloseRules.empty()) closeApplicationsBeforeInstall();
  installFolderStep();
  portableStep();
  publishPathVariables();
  startMenuStep();
  if (flagHigh(flags_high::kShowProgressWindow) && !silentMode()) showProgressWindow();
  if (!config().installNotificationUrl.empty()) requestNotification(config().installNotificationUrl);
  runLog().open();
  restorePointStep();
  SetStatusText(113);
  setProgressStage(1);
  uninstallFolderStep();
  sharedFolderStep();
  publishPathVariables();
  systemFoldersStep();
  spaceNeededStep();
  if (flagHigh(flags_high::kNoUninstallWhenPortable) && installState().portable)
    config().productFlags.flags &= ~flags::kUninstallSupport;
  prepareInstallLog();  // a crash from here on leaves its block in "Install.log"
  batchesStep();
  SetStatusText(8);
  setProgressStage(2);
  RunInstall();
}

}  // namespace rp
