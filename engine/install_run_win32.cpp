#include "engine/install_run_win32.h"

#include <windows.h>
#include <shlobj.h>

#include <memory>

#include "batch/batch_script.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/crash_guard_win32.h"
#include "core/handle_win32.h"
#include "core/lazy_imports_win32.h"
#include "core/message_pump_win32.h"
#include "core/process_win32.h"
#include "engine/failure_summary.h"
#include "engine/file_install_win32.h"
#include "engine/file_rules.h"
#include "engine/finish_programs_win32.h"
#include "engine/install_journal_win32.h"
#include "engine/install_state.h"
#include "batch/batch_runner_win32.h"
#include "engine/associations_win32.h"
#include "engine/components_win32.h"
#include "engine/firewall_win32.h"
#include "engine/registry_entries_win32.h"
#include "engine/restore_point_win32.h"
#include "engine/search_path_win32.h"
#include "engine/shared_files_win32.h"
#include "engine/shell_folders_win32.h"
#include "engine/shortcuts_win32.h"
#include "engine/uninstall_entry_step_win32.h"
#include "engine/uninstaller_icon_win32.h"
#include "engine/finish_programs_win32.h"
#include "net/notifications_win32.h"
#include "records/install_log_win32.h"
#include "config/command_line.h"
#include "config/run_mode.h"
#include "core/exit.h"
#include "core/text.h"
#include "engine/uninstall_data_file_win32.h"
#include "payload/language_tables.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"
#include "payload/configuration_record.h"
#include "ui/progress_page_win32.h"
#include "payload/installer_payload_win32.h"
#include "engine/startup_rules.h"
#include "engine/deferred_file_operations_win32.h"
#include "ui/message_boxes_win32.h"

namespace rp {

namespace {

// Relies on wchar_t being 16 bits wide on Windows. The pointer is valid only as long as the
// string, so a temporary may be passed within one call but its pointer must not be kept.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The time of the last status change, from which pauseStep measures. The separate bool is needed
// because 0 is a valid tick count.
struct PauseClock {
  bool recorded = false;
  DWORD tick = 0;
};
PauseClock& pauseClock() {
  static PauseClock clock;
  return clock;
}

void recordTick() {
  pauseClock().recorded = true;
  pauseClock().tick = GetTickCount();
}

// Declared ahead because the pump needs it, while its body needs steps that are defined further
// down and that may pump themselves.
void stopIfCancelled();

// The install run's stage texts reach the line before their step begins, even when the text before
// is only moments old (in automatic mode nothing pauses between them), and none is lost to the
// next. The start-up's lines (SetStatusText) may wait for the page's next refresh, so that each
// stays a moment, but are not lost either.
void showStageText(int languageStringNumber) {
  recordTick();
  setStatusLineNow(languageString(languageStringNumber));
}

// The windows' message pump; a Cancel confirmed on the progress page stops the run right here.
void pumpWindows() {
  ui::pumpMessages();
  stopIfCancelled();
}

bool portable() { return installState().portable; }
const ProductFlags& productFlags() { return configurationRecord().productFlags; }
// The three flag words have separate accessors: flags:: constants go with flag, flags_high:: with
// flagHigh and flags2:: with flag2. All take a plain uint32_t, so a constant passed to the wrong
// accessor still compiles and tests an unrelated bit.
bool flag(uint32_t bit) { return productFlags().has(bit); }
bool flagHigh(uint32_t bit) { return productFlags().hasHigh(bit); }
bool flag2(uint32_t bit) { return productFlags2().has(bit); }

// Writes bytes to a file (created or truncated); false with the system error set on failure.
bool writeWholeFile(const std::u16string& path, const std::string& bytes) {
  UniqueHandle file(CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  bool ok =
      WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) && written == bytes.size();
  // The error is fetched before the handle is closed, since closing may change it. A short write
  // that reports success may leave no error code, and it is then given as a full disk.
  DWORD error = GetLastError();
  file.close();
  if (!ok) SetLastError(error ? error : ERROR_DISK_FULL);
  return ok;
}

void showPathUnlessHidden(const std::u16string& path) {
  if (!flagHigh(flags_high::kHideFileNames)) setStatusLine(path);
}

std::u16string uninstallerPath() {
  return joinPath(installState().uninstallFolder.wide, fromNarrowPath(configurationRecord().uninstallerFileName));
}
std::u16string uninstallerArguments() { return u"/u:\"" + configurationRecord().uninstallKeyName + u"\""; }

// ---- the steps --------------------------------------------------------------------------------

std::unique_ptr<ArchiveReader> openArchiveStep() {
  showStageText(8);
  SetProgress(2);
  std::unique_ptr<ArchiveReader> archive = openInstallerArchive(silentMode());
  // The first blocks are decoded while the checksum is computed; nothing of the archive is used,
  // and nothing is deleted by the rules, before the checksum matched.
  archive->startReadingAhead();
  pauseStep();
  showStageText(62);
  SetProgress(21);
  if (int code = archive->verifyChecksum()) corruptInstaller(code);
  pauseStep();
  showStageText(54);
  SetProgress(26);
  return archive;
}

void fileLoopStep(ArchiveReader& archive) {
  // The shell's change notice at the end of the run needs OLE: its libraries load beside the files
  // (not earlier: the start-up steps would wait for the loader whenever they bind a function).
  loadLibraryInBackground(L"ole32.dll");
  const int count = installerPayload().header.fileCount;
  FileRecord record;
  archive.setBeforeBlock([] { showStageText(29); });
  int index = 0;
  // A streamed record moves the progress on as its data is written, never past the next file's.
  archive.setDataProgress([&index, count](std::uint64_t done, std::uint64_t total) {
    SetProgress(28 + (62 * index + static_cast<int>(62 * done / total)) / count);
  });
  for (int i = 0; i < count; ++i) {
    index = i;
    SetProgress(28 + (62 * i) / count);
    recordTick();
    int code = archive.next(record);
    if (code != 0) corruptInstaller(code);
    InstallFile(record, i);
    // The data of a streamed record that was not written is still checked.
    if (int skipped = archive.skipData()) corruptInstaller(skipped);
  }
  archive.setBeforeBlock(nullptr);
  archive.setDataProgress(nullptr);
  int code = archive.finish();
  if (code != 0) corruptInstaller(code);
  SetProgress(91);
  showStageText(54);
}

void fontChangeStep() {
  if (!installState().fontsChanged) return;
  DWORD_PTR result;
  // The timeout keeps the run from waiting without end on a window that does not answer: each
  // window gets at most 1000 ms, and one already known to hang is skipped.
  SendMessageTimeoutW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0, SMTO_ABORTIFHUNG, 1000, &result);
}

void componentsStep() {
  SetProgress(92);
  // Shared files are counted only for a product that can be uninstalled and is not portable.
  if (flag(flags::kUninstallSupport) && !portable()) countSharedFiles();
  SetProgress(93);
  InstallState& state = installState();
  if (!state.comServers.empty() || !state.typeLibraries.empty()) {
    registerComponents();
    pumpMessages(100);
    reactivateInstallerWindow();
  }
  if (!state.drivers.empty()) installDrivers();
}

void uninstallerShortcutsStep() {
  InstallState& state = installState();
  if (flag(flags::kUninstallSupport)) {
    std::u16string icon;
    const std::string& iconData = configurationRecord().uninstallerIcon;
    if (!iconData.empty()) {
      icon = joinPath(state.uninstallFolder.wide, u"uninstall.ico");
      if (writeWholeFile(icon, iconData)) {
        AddUninstallEntry(toNarrowPath(icon), UninstallEntryKind::FileEntry);
      } else {
        const std::string error = lastErrorText();
        logText(u"Failed to install uninstaller icon to " + icon + u"\r\n" + narrowToUtf16(error) + u"\r\n");
      }
    }
    auto queue = [&](bool startMenu, bool desktop, const std::u16string& extraFolder) {
      ShortcutRequest r;
      r.startMenu = startMenu;
      r.desktop = desktop;
      r.quiet = true;
      r.target = uninstallerPath();
      r.arguments = uninstallerArguments();
      r.name = languageString(33);
      r.icon = toNarrowPath(icon);
      r.folder = toNarrowPath(extraFolder);
      state.shortcuts.push_back(std::move(r));
    };
    if (flag(flags::kUninstallerStartMenuShortcut)) queue(true, false, u"");
    if (flagHigh(flags_high::kUninstallerDesktopShortcut)) queue(false, true, u"");
    if (flagHigh(flags_high::kUninstallerShortcutInUninstallFolder)) queue(false, false, state.uninstallFolder.wide);
  }
  if (flagHigh(flags_high::kInstallLogStartMenuShortcut)) {
    ShortcutRequest r;
    r.startMenu = true;
    r.target = joinPath(state.uninstallFolder.wide, u"Install.log");
    r.name = languageString(86);
    state.shortcuts.push_back(std::move(r));
  }
}

void shortcutsStep() {
  queueConfiguredShortcuts();
  bool skip = (flag2(flags2::kNoStartMenuPageWhenPortable) && portable()) || installState().shortcuts.empty();
  if (!skip) createShortcuts();
  createRootShortcut();
  pinToTaskbar();
  showStageText(78);
  SetProgress(97);
}

void systemIntegrationStep() {
  if (!registryEntriesSkipped()) writeRegistryEntries();
  mergeRegistryFile();  // also when the entries were skipped
  if (!(portable() && flag2(flags2::kNoAssociationsWhenPortable))) createAssociations();
  if (!(portable() && flag2(flags2::kNoFirewallWhenPortable))) addFirewallExceptions();
  pauseStep();
  showStageText(32);
  SetProgress(98);
}

void documentFilesStep() {
  const ConfigurationRecord& config = configurationRecord();
  InstallState& state = installState();
  if (flag(flags::kWriteBackgroundBitmap) && !config.backgroundBitmap.empty()) {
    std::u16string path = joinPath(state.uninstallFolder.wide, u"Installer Background.bmp");
    showPathUnlessHidden(path);
    // The uninstall entry is added only after the whole file was written. A failure here does not
    // stop the run.
    if (writeWholeFile(path, bitmapFileBytes(config.backgroundBitmap))) AddUninstallEntry(toNarrowPath(path), UninstallEntryKind::FileEntry);
  }
  auto writeList = [&](const std::vector<std::string>& texts, const char* base) {
    for (const DocumentFile& file : documentFileNames(texts, base)) {
      // Number 0 stands for the plain name: a single readme text becomes "readme.txt", while two
      // become "readme1.txt" and "readme2.txt". The index still points into the full list, where
      // empty texts keep their places.
      std::string name = file.number ? std::string(base) + std::to_string(file.number) + ".txt" : std::string(base) + ".txt";
      std::u16string path = joinPath(state.installFolder.wide, narrowToUtf16(name));
      showPathUnlessHidden(path);
      if (writeWholeFile(path, texts[file.index])) AddUninstallEntry(toNarrowPath(path), UninstallEntryKind::FileEntry);
    }
  };
  if (flagHigh(flags_high::kWriteReadmeFiles)) writeList(config.readmeTexts, "readme");
  if (flagHigh(flags_high::kWriteLicenceFiles)) writeList(config.licenceTexts, "eula");
  if (flag(flags::kAddToPath)) addToPath();
  SetProgress(99);
}

std::u16string selfPath() {
  const std::wstring& path = installerPayload().programPath;
  // The path recorded with the payload takes precedence; the path of the running program is used
  // when that is empty.
  if (!path.empty()) return std::u16string(path.begin(), path.end());
  return ownProgramPath();
}

// A copy of this program; a target in use is replaced at the next restart.
bool copyUninstaller(const std::u16string& target) {
  std::u16string self = selfPath();
  if (CopyFileW(w(self), w(target), FALSE)) return true;
  const DWORD copyError = GetLastError();
  // A copy that stopped on a full disk is a part of the program: it must not stay in place.
  if (copyError == ERROR_DISK_FULL || copyError == ERROR_HANDLE_DISK_FULL) {
    DeleteFileW(w(target));
    SetLastError(copyError);
  }
  FailureSummary& summary = failureSummary();
  std::u16string folder = target.substr(0, target.find_last_of(u'\\'));
  std::u16string temp = makeTempFileName(folder, {}, true);
  bool haveTemp = !temp.empty();
  if (haveTemp) {
    SetFileAttributesW(w(temp), FILE_ATTRIBUTE_NORMAL);
    if (!CopyFileW(w(self), w(temp), FALSE)) {
      DWORD error = GetLastError();
      DeleteFileW(w(temp));
      SetLastError(error);
      haveTemp = false;
    }
  }
  if (!haveTemp) {
    summary.append(u"Failed to register '" + target +
                   u"' for replacement because no temporary file could be created.\r\n" + narrowToUtf16(lastErrorText()) +
                   u"\r\n\r\n");
    return false;
  }
  if (MoveFileDeferred(temp, target)) {
    installState().restartRequired = true;
    logText(u"\"" + target + u"\" was successfully registered for replacement.\r\nTemporary file is \"" + temp +
            u"\"\r\nReboot will be required.\r\n\r\n");
    return true;  // whole, in place after the restart
  }
  summary.append(u"Failed to register '" + target + u"' for replacement with temporary file '" + temp + u"'\r\n" +
                 narrowToUtf16(lastErrorText()) + u"\r\n\r\n");
  DeleteFileW(w(temp));
  return false;
}

// Copies the restart request into the product flags, which installLogStep hands to the log. It
// only sets the bit and never clears it, so repeated calls do no harm.
void syncRestartFlag() {
  if (installState().restartRequired) configurationRecord().productFlags.flags |= flags::kRestartRequired;
}

// Puts the uninstaller in place, either from the image in the payload or as a copy of this
// program. The result goes into uninstallerWritten, which uninstallDataStep reads to decide about
// the uninstall entry, so this step must come first.
void uninstallerStep() {
  if (!flag(flags::kUninstallSupport)) return;
  std::u16string target = uninstallerPath();
  bool whole = false;
  if (flag2(flags2::kUninstallerFromImage)) {
    const std::string& image = installerPayload().uninstallerImage;
    bool deferred = false;
    bool written = WriteInstalledFile(toNarrowPath(target), reinterpret_cast<const uint8_t*>(image.data()),
                                      static_cast<int64_t>(image.size()), configurationRecord().uninstallerTimestamp,
                                      failureSummary(), 0, true, deferred);
    // A fault inside the resource update leaves the uninstaller with its own icon and the run goes on.
    if (written && !configurationRecord().uninstallerIcon.empty())
      runGuarded("uninstaller icon replacement", [&] { replaceUninstallerIcon(target); });
    // A replacement that waits for the restart counts as whole too, just as in copyUninstaller.
    whole = written || deferred;
  } else {
    whole = copyUninstaller(target);
  }
  installState().uninstallerWritten = whole;
  syncRestartFlag();
  writeProductIcon();
}

void restartMarkerStep() {
  if (flagHigh(flags_high::kWriteRestartMarker)) WriteRestartMarker(installState().installFolder.wide);
  pauseStep();
  showStageText(36);
  SetProgress(100);
}

void uninstallDataStep() {
  if (!flag(flags::kUninstallSupport)) return;
  std::string errorText;
  std::u16string folder = installState().uninstallFolder.wide;
  mergeInstallJournal();
  if (!writeUninstallData(folder, errorText)) {
    failureSummary().appendEntry(joinPath(folder, u"Uninstall.DAT"), errorText);
    return;
  }
  // The entry points at the uninstaller and its records: it is written only when both are whole,
  // so that a product is never registered with an uninstaller that cannot remove it.
  if (installState().uninstallerWritten && writeUninstallEntry()) finishInstallJournal();
}

void postInstallationBatchStep() {
  RunBatch(batchCommandsWithAddition(configurationRecord().postInstallationBatch, commandLine().postInstallBatch), flag(flags::kHidePostInstallationBatch), flag2(flags2::kNamedPostInstallationBatch) ? u"Post-Installation Batch" : u"");
}

void notificationStep() {
  const ConfigurationRecord& config = configurationRecord();
  const InstallState& state = installState();
  const std::string* url = &config.newInstallationNotificationUrl;
  if (state.installType == InstallType::Upgrade) url = &config.upgradeNotificationUrl;
  else if (state.installType == InstallType::Downgrade) url = &config.downgradeNotificationUrl;
  else if (state.previous.installed) url = &config.reinstallNotificationUrl;
  if (!url->empty()) requestNotification(*url);
  const std::u16string desktop = shellFolderPath(ShellFolder::Desktop, configurationRecord().ShortcutMode == 1);
  if (!desktop.empty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, desktop.c_str(), nullptr);
}

void restorePointStep() {
  if (flag2(flags2::kRestorePoint) && !commitRestorePoint()) logText("Failed to commit restore point.\r\n");
  pauseStep();
  // The progress window is closed after the last pause, so the boxes that may follow do not appear
  // beside it.
  closeProgressWindow();
}

// Must run before installLogStep, which finishes the log; a line added later would come too late
// for it.
void launchOnExitLogStep() {
  const std::u16string& launch = commandLine().runAfterInstall;
  if (!launch.empty()) logText(u"Launch on exit: " + launch + u"\r\n");
}

// "Install.log": the header block of this run, the failure summary and the run log.
void installLogStep() {
  prepareInstallLog();
  InstallLogSettings& log = installLogSettings();
  // The end-of-run boxes: the log offer after a failure, the completion message otherwise.
  if (!log.askYesNo) log.askYesNo = [](const std::u16string& text, const std::u16string& caption) {
    return ui::askYesNo(text, caption);
  };
  if (!log.showInformation) log.showInformation = [](const std::u16string& text, const std::u16string& caption) {
    ui::message(text, caption, MB_OK | MB_ICONINFORMATION);
  };
  FinishInstallLog(failureSummary().wideText(), installState().previous.installed, true);
}

// Decides only; the restart itself comes after the exit batch and the folder cleanup. A silent run
// restarts without asking, an automatic one asks only if its flag demands it, and any other run
// asks the user.
bool restartDecisionStep() {
  if (!installState().restartRequired) return false;
  if (silentMode()) return true;
  if (automaticMode() && !flagHigh(flags_high::kAskRestartInAutomaticMode)) return true;
  std::u16string text = languageString(37), title = languageString(20);
  return ui::askYesNo(text, title);
}

void exitBatchStep() {
  RunBatch(batchCommandsWithAddition(configurationRecord().installationExitBatch, commandLine().exitBatch), flag(flags::kHideInstallationExitBatch), u"");
}

// The shell's cache and folder settings go, whatever else the folder holds, so that a folder the
// run made and left empty can be removed; a file of that name that this run installed is the
// product's own and stays.
void removeIfEmpty(const std::u16string& folder) {
  if (folder.size() <= 3) return;
  for (const char16_t* name : {u"thumbs.db", u"desktop.ini"}) {
    const std::u16string path = joinPath(folder, name);
    if (!installState().installedFiles.count(fileSetKey(path))) DeleteFileW(w(path));
  }
  RemoveDirectoryW(w(folder));
}

void folderCleanupStep() {
  const InstallState& state = installState();
  removeIfEmpty(state.sharedFolder.wide);
  // The uninstall folder goes before the install folder, so that an empty one lying inside it does
  // not block its removal.
  removeIfEmpty(state.uninstallFolder.wide);
  removeIfEmpty(state.installFolder.wide);
  if (configurationRecord().Bitness == 1 && state.redirectionDisabled) {
    using Revert = BOOL(WINAPI*)(PVOID);
    // Looked up at run time because not every Windows version exports this function; where it is
    // absent, nothing is reverted. It follows the removals, which thus still see the unredirected
    // system folders.
    auto revert = reinterpret_cast<Revert>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "Wow64RevertWow64FsRedirection")));
    if (revert) revert(nullptr);
  }
}

void launchStep() {
  // Set only after the folder cleanup, since Windows does not remove a folder that is the current
  // directory of a process.
  SetCurrentDirectoryW(w(installState().installFolder.wide));
  startFinishPrograms();
}

void restartSystem() { RestartSystem(); }

// After a confirmed Cancel the run stops at the next message pump, which comes between two files
// or between two steps, never inside a file. What was installed so far is recorded first (the
// uninstaller, its uninstall entry and "Uninstall.DAT"), so that the uninstaller can remove it;
// then the cancel notice and the exit with code 1.
void stopIfCancelled() {
  // The steps below may pump messages again and so come back here; the flag makes such a nested
  // call return at once instead of starting the shutdown twice.
  static bool stopping = false;
  if (stopping || !ui::stopRequested()) return;
  stopping = true;
  ui::closeProgressPage();
  uninstallerStep();
  syncRestartFlag();
  uninstallDataStep();
  ui::cancelNotice();
}

}  // namespace

void prepareInstallLog() {
  const ConfigurationRecord& c = configurationRecord();
  const InstallState& state = installState();
  InstallLogSettings& log = installLogSettings();
  log.uninstallFolder = state.uninstallFolder.wide;
  log.productName = c.DisplayName;
  log.installFolder = state.installFolder.wide;
  log.productVersion = c.DisplayVersion;
  log.overwritingVersion = utf16ToNarrow(state.previous.version);
  log.systemName = systemName(0);
  log.flags = c.productFlags.flags;
  log.flagsHigh = c.productFlags.flagsHigh;
  log.automatic = automaticMode();
  log.launchOptionsConfigured = !c.endProgram.empty() || !c.endFile1.empty() || !c.endFile2.empty();
}

void SetStatusText(int languageStringNumber) {
  recordTick();
  showWaitingStatusLine();  // the text before is shown, even if only for a moment
  setStatusLine(languageStringNumber ? languageString(languageStringNumber) : std::u16string());
}

// May not return: a confirmed Cancel is handled inside the pump. Callers should therefore call it
// only where the work done so far can be recorded as it stands.
void SetProgress(int percent) {
  setProgress(percent);
  // The file loop sets the position once per file, and every look at the message queue is a
  // round trip to the window system: pump when the position moves, or after 50 ms.
  static int lastPercent = -1;
  static DWORD lastPump = 0;
  const DWORD now = GetTickCount();
  if (percent == lastPercent && now - lastPump < 50) return;
  lastPercent = percent;
  lastPump = now;
  pumpWindows();
}

// Waits out the rest of the configured time in slices of 50 ms, pumping before each, so the window
// stays responsive and Cancel works. With 200 ms configured and a status change just made, that is
// about four passes. The first call without a recorded time only starts the clock.
void pauseStep() {
  if (automaticMode()) return;
  PauseClock& clock = pauseClock();
  if (!clock.recorded) {
    recordTick();
    return;
  }
  DWORD wanted = configurationRecord().statusPause;
  // The unsigned subtraction stays right when the tick count wraps around. The pass limit ends the
  // loop even if the clock is restarted again and again.
  for (DWORD pass = 0; pass < wanted && GetTickCount() - clock.tick < wanted; ++pass) {
    pumpWindows();
    Sleep(50);
  }
}

uint64_t SpaceNeeded(char16_t driveLetter) {
  // The cluster size assumed when there is no drive letter or the query fails. Otherwise it is
  // sectors times bytes, for example 8 * 512 = 4096.
  uint64_t cluster = 4096;
  bool letter = (driveLetter >= u'A' && driveLetter <= u'Z') || (driveLetter >= u'a' && driveLetter <= u'z');
  if (letter) {
    wchar_t root[4] = {static_cast<wchar_t>(driveLetter), L':', L'\\', 0};
    DWORD sectorsPerCluster = 0, bytesPerSector = 0, freeClusters = 0, clusters = 0;
    if (GetDiskFreeSpaceW(root, &sectorsPerCluster, &bytesPerSector, &freeClusters, &clusters))
      cluster = static_cast<uint64_t>(sectorsPerCluster) * bytesPerSector;
  }
  const InstallerPayload& payload = installerPayload();
  // Counts what uninstallerStep will write: the separate image, or this program's whole file when
  // it copies itself.
  uint64_t image = flag2(flags2::kUninstallerFromImage) ? payload.uninstallerImage.size() : payload.fileSize;
  return spaceNeededFor(image, payload.header.fileSizes.data(), payload.header.fileSizes.size(), cluster,
                        configurationRecord().extraSpace);
}

void applyInstallFileDeletionRules() {
  bool anyPassed = false;
  for (const FileDeletion& rule : configurationRecord().fileDeletions) {
    FileDeletionResult r = applyFileDeletionRule(rule.path, rule.condition, rule.value, rule.flags, true,
                                                 installState().installFolder.wide);
    anyPassed |= r.anyPassed;
    if (r.restartRequired) installState().restartRequired = true;
  }
  // One blank line closes the block of log text, and only if some rule passed.
  if (anyPassed) logText("\r\n");
}

void ApplyFileDeletionRules(bool installing) {
  // With false nothing happens; the rules here belong to the install phase.
  if (installing) applyInstallFileDeletionRules();
}

void RunInstall() {
  InstallState& state = installState();
  std::unique_ptr<ArchiveReader> archive = openArchiveStep();
  if (flag(flags::kUninstallSupport)) startInstallJournal(state.uninstallFolder.wide);
  applyInstallFileDeletionRules();
  SetProgress(27);
  fileLoopStep(*archive);
  archive.reset();
  fontChangeStep();
  CleanPendingRenames(state.installedFiles, true);
  componentsStep();
  pauseStep();
  showStageText(26);
  SetProgress(95);
  uninstallerShortcutsStep();
  shortcutsStep();
  systemIntegrationStep();
  documentFilesStep();
  uninstallerStep();
  restartMarkerStep();
  syncRestartFlag();
  uninstallDataStep();
  postInstallationBatchStep();
  notificationStep();
  restorePointStep();
  launchOnExitLogStep();
  installLogStep();
  bool restart = restartDecisionStep();
  exitBatchStep();
  folderCleanupStep();
  if (!restart) launchStep();
  else restartSystem();
  exitInstaller(1);
}

}  // namespace rp
