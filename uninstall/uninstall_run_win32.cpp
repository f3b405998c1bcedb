// The uninstall run: start-up, the undo sequence in its fixed order, and the end.
#include "uninstall/uninstall_run_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include "batch/batch_runner_win32.h"
#include "config/path_variables.h"
#include "engine/search_path_win32.h"
#include "config/system_facts.h"
#include "core/exit.h"
#include "core/file.h"
#include "core/message_pump_win32.h"
#include "core/path.h"
#include "core/process_win32.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/close_applications_win32.h"
#include "net/notifications_win32.h"
#include "engine/deferred_file_operations_win32.h"
#include "payload/configuration_record.h"
#include "records/uninstall_entry_win32.h"
#include "uninstall/self_removal.h"
#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"
#include "ui/wizard_pages_win32.h"
#include "payload/configuration_record.h"
#include "ui/message_boxes_win32.h"
#include "ui/progress_page_win32.h"

namespace rp {

using namespace uninst;

UninstallHooks& uninstallHooks() {
  static UninstallHooks hooks = [] {
    UninstallHooks h;
    h.messageBox = [](const std::u16string& text, const std::u16string& caption, UINT type) {
      return ui::message(text, caption, type);
    };
    h.progress = [](int percent, const std::u16string& text) {
      // A step text (it comes with its percentage) goes to the line at once, before its bar
      // position, and shows a path still waiting first; a path alone (a file, a folder) may wait
      // for the page's next refresh, as file names do in the install run.
      if (!text.empty()) {
        if (percent >= 0) ui::setProgressStatusNow(text);
        else ui::setProgressStatus(text);
      }
      if (percent >= 0) ui::setProgressPercent(percent);
      // The stage's wait does not go through the page's pump: the step text is drawn now.
      if (percent >= 0 && !text.empty()) ui::pumpMessages();
    };
    h.progressWindow = [](bool open) {
      if (open) ui::showProgressPage();
      else ui::closeProgressPage();
    };
    h.exitProcess = [](int code) { exitInstaller(code); };
    h.restartSystem = [] { RestartSystem(); };
    h.supportOffer = [](const std::u16string&) { return wizard::showSupportOffer() == 1001; };
    return h;
  }();
  return hooks;
}

// ---- state helpers -------------------------------------------------------------------------
std::u16string UninstallState::text(int number) const {
  // An unknown number gives empty text, which errorBox takes as "show nothing".
  auto it = data.strings.find(number);
  if (it == data.strings.end()) return {};
  std::u16string out = it->second;
  // The search resumes behind the inserted name, so a name that itself contains the placeholder
  // cannot loop. With "Remove <product>?" and "Foo" the match is at 7, its 9 characters are
  // replaced, and the search goes on at 10.
  for (size_t at = 0; (at = out.find(u"<product>", at)) != std::u16string::npos; at += displayName.size())
    out.replace(at, 9, displayName);
  return out;
}

void UninstallState::errorBox(const std::u16string& message) const {
  if (message.empty()) return;
  // flagsHigh is still 0 until the uninstall entry has been read, so lookup errors show no box in
  // an automatic run.
  if (automatic && !(flagsHigh & flags_high::kErrorBoxesInAutomaticMode)) return;
  // Before "Uninstall.DAT" is loaded the string table is empty, hence the built-in caption.
  const std::u16string caption = text(21).empty() ? u"Error" : text(21);
  uninstallHooks().messageBox(message, caption, MB_OK | MB_ICONERROR);
}

int UninstallState::question(const std::u16string& message, const std::u16string& caption, UINT type) const {
  return uninstallHooks().messageBox(message, caption, type);
}

void UninstallState::progress(int percent, int textNumber) const {
  // Text number 0 stands for "no new text" and sends an empty string to the hook.
  if (uninstallHooks().progress) uninstallHooks().progress(percent, textNumber ? text(textNumber) : std::u16string());
}

void UninstallState::beginStage() { stageStart = GetTickCount(); }

void UninstallState::endStage() {
  if (automatic) return;
  // Keeps a quick stage on screen for at least 700 ms: after 250 ms, messages are pumped for
  // another 450. The unsigned subtraction stays right when the tick counter wraps between the two
  // readings.
  const DWORD elapsed = GetTickCount() - stageStart;
  if (elapsed < 700) pumpMessagesFor(700 - elapsed);
}

// ---- batches and the search path -----------------------------------------------------------
void RunUninstallBatch(UninstallState& state, const std::string& commands, bool hidden) {
  if (commands.empty()) return;
  BatchSettings& settings = batchSettings();
  settings.silent = state.silent;
  settings.automatic = state.automatic;
  settings.showError = [](const std::u16string& text) { uninstallHooks().messageBox(text, u"Error", MB_OK | MB_ICONERROR); };
  PathVariableContext& variables = pathVariableContext();
  variables.sharedFolder = state.sharedPath;
  variables.productStartMenu = state.productStartMenu;
  RunBatch(commands, hidden);
}

namespace {

void removeFromSearchPath(UninstallState& state) {
  // The folder the installation added: the install folder itself for an empty subfolder.
  removeFolderFromSearchPath(searchPathFolder(state.installFolder, trimBlanks(state.addToPathSubfolder)));
}

void startProgram(const std::u16string& program) {
  std::u16string commandLine = trimBlanks(program);
  if (commandLine.empty()) return;
  // Quotes are added when the whole text names an existing file, so blanks in the path do not
  // split it. C:\My App\run.exe gets quotes; the same path followed by /x is not a file and is
  // passed on unchanged.
  if (commandLine[0] != u'"' && isExistingFile(commandLine)) commandLine = u"\"" + commandLine + u"\"";
  LaunchProcess(commandLine, LaunchDefaultFolder);
}

void finish(UninstallState& state) {
  state.productKey.closeAll();
  // The flag keeps the revert paired with a successful disable; a second call, or a run that never
  // disabled redirection, skips it.
  if (state.redirectionDisabled) {
    revertFsRedirection(state.redirectionState);
    state.redirectionDisabled = false;
  }
}

// 7: progress window, folders that the steps need later.
void openingStep(UninstallState& state, bool progressWindow) {
  if (progressWindow && uninstallHooks().progressWindow) uninstallHooks().progressWindow(true);
  state.progress(0, 71);
  state.sharedPath = state.productKey.readText(u"SharedPath");
  state.productStartMenu = state.productKey.readText(u"ProductStartMenu");
}

// 8: first uninstall batch.
void firstBatchStep(UninstallState& state) {
  const std::string batch1 = state.productKey.readNarrowText("UninstallBatch1");
  if (!batch1.empty()) {
    RunUninstallBatch(state, batch1, state.flags & flags::kHideUninstallBatch1);
    // The entry survives a run with failures, so the value is dropped once its batch has run; a
    // repeated uninstallation does not run it again.
    state.productKey.deleteValue(u"UninstallBatch1");
  }
}

// 9: file associations.
void associationsStep(UninstallState& state) {
  state.beginStage();
  state.progress(1, 70);
  if (!state.data.associations.empty()) {
    RunAssociationsStep(state);
    // Tells the shell that associations changed, so that it stops using its cached icons and
    // types.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  }
  state.endStage();
}

// 10: fonts.
void fontsStep(UninstallState& state) {
  if (state.productFonts.empty()) return;
  state.beginStage();
  state.progress(3, 67);
  RunFontsStep(state);
  state.endStage();
}

// 11-13: the install log, shared files, taskbar pins.
void installLogAndSharedFilesStep(UninstallState& state) {
  state.beginStage();
  state.progress(5, 68);
  // The result is ignored on purpose of the flow: a log that is missing or cannot be deleted does
  // not count as a failure.
  if (!(state.flagsHigh & flags_high::kKeepInstallLog)) DeleteFileW(asWide(joinPath(state.uninstallFolder, u"Install.log")));
  RunSharedFilesStep(state);
  // Has to precede entriesStep: the unpin verb is run on the pinned files listed in the main
  // entries, and those files are deleted there.
  RunUnpinStep(state);
  state.endStage();
}

// 14: packages.
void packagesStep(UninstallState& state) {
  if (state.data.msiLines.empty()) return;
  state.beginStage();
  state.progress(5, 108);
  // Packages that fail are put back into state.data.msiLines, from where foldersStep writes them
  // to the new data file.
  RunMsiStep(state);
  state.endStage();
}

// 15-17: main entries (what cannot be undone is collected again), pending operations and
// conditional deletions.
void entriesStep(UninstallState& state) {
  state.progress(10, 0);
  state.leftovers.clear();
  // File entries move the bar from 11 towards 92 by their index; with four entries it shows 11,
  // 31, 51 and 71.
  RunMainEntriesStep(state);
  state.progress(92, 0);
  // Uses the set of deleted files that the main entries step has just filled, so the two cannot
  // change places.
  RunPendingOperationsStep(state);
  state.progress(93, 0);
}

// 18-20: folders, the rewritten data file, the start menu folder.
void foldersStep(UninstallState& state) {
  // Works on the folders collected from the main entries and removes them only when empty, so the
  // files must be gone first.
  RunFoldersStep(state);
  // Saves what could not be undone, then clears the leftovers; a later step that adds to them
  // would be lost.
  RunRewriteDataStep(state);
  state.beginStage();
  RunStartMenuStep(state);
  state.endStage();
}

// 21-22: registry.
void registryStep(UninstallState& state) {
  // This stage has no endStage here. closingStep ends it, so the minimum display time covers the
  // registry and system steps together.
  state.beginStage();
  state.progress(95, 69);
  RunProductRegistryStep(state);
  RunRegistryRecordsStep(state);
}

// 23-26: firewall, drivers, the install tree, the shared folder.
void systemStep(UninstallState& state) {
  state.progress(96, 0);
  RunFirewallStep(state);
  state.progress(97, 0);
  RunInfStep(state);
  // Refused paths are added to the failure summary, which is why undo judges the run after this
  // step and not before.
  RunInstallTreeStep(state);
  state.progress(98, 0);
  RunSharedFolderStep(state);
}

// 27: without failures every trace of the product goes.
void productRemovalStep(UninstallState& state) {
  // Reached only without failures. Otherwise the data file and the uninstall entry stay, so the
  // product can be uninstalled again with what is left.
  DeleteFileW(asWide(state.dataPath));
  if (state.flags & flags::kAddToPath) removeFromSearchPath(state);
  const std::string batch2 = state.productKey.readNarrowText("UninstallBatch2");
  if (!batch2.empty()) {
    RunUninstallBatch(state, batch2, state.flags & flags::kHideUninstallBatch2);
    state.productKey.deleteValue(u"UninstallBatch2");
  }
  // Closed before the entry is removed, because Windows keeps a deleted key around until its last
  // handle is closed. The second batch must be read and cleared before this point.
  state.productKey.closeAll();
  RemoveUninstallEntry(state.keyName);
}

// 28: close up.
void closingStep(UninstallState& state, bool progressWindow) {
  finish(state);
  const PathVariableResolver folders = pathVariables();
  const std::u16string desktop = state.shortcutMode == 1 ? folders.desktopAllDir() : folders.desktopDir();
  if (!desktop.empty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, desktop.c_str(), nullptr);
  state.progress(100, 0);
  if (progressWindow) {
    state.endStage();
    if (uninstallHooks().progressWindow) uninstallHooks().progressWindow(false);
  }
}

// 29: the end: the failure box, or the completion message, the restart and the /r: program.
bool endStep(UninstallState& state, bool failed) {
  // A failed run ends here: no completion message, no restart and no /r: program.
  if (failed) {
    if (!state.automatic)
      uninstallHooks().messageBox(formatLanguageText(state.text(10), state.failureSummary), state.text(20),
                                  MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!state.automatic && (state.flags2 & flags2::kUninstallCompletionMessage))
    uninstallHooks().messageBox(state.text(34), state.text(15), MB_OK | MB_ICONINFORMATION);
  if (state.flagsHigh & flags_high::kUninstallRestartRequired) {
    // An automatic run restarts without asking; otherwise the user has to answer Yes.
    if (state.automatic || uninstallHooks().messageBox(state.text(74), state.text(20), MB_YESNO | MB_ICONQUESTION) == IDYES)
      uninstallHooks().restartSystem();
  }
  if (!state.options.restartProgram.empty()) startProgram(state.options.restartProgram);
  return true;
}

// The uninstall run after its start (steps 1-6 in BeginUninstall), as its step list.
bool undo(UninstallState& state) {
  // Silent suppresses the window, whereas automatic alone still shows it.
  const bool progressWindow = (state.flagsHigh & flags_high::kShowProgressWindow) && !state.silent;
  openingStep(state, progressWindow);
  firstBatchStep(state);
  associationsStep(state);
  fontsStep(state);
  installLogAndSharedFilesStep(state);
  packagesStep(state);
  entriesStep(state);
  foldersStep(state);
  registryStep(state);
  systemStep(state);
  const bool failed = !state.failureSummary.empty();
  if (!failed) productRemovalStep(state);
  closingStep(state, progressWindow);
  return endStep(state, failed);
}

}  // namespace

namespace {
// What the caller needs from a run: the folders for the self-removal and the notification.
struct UninstallOutcome {
  // Copied out because the UninstallState lives only inside runUninstall, while notification and
  // self-removal follow after it has returned.
  std::u16string installFolder, uninstallSubdir, notifyUrl, version;
};

bool runUninstall(const std::u16string& name, const UninstallOptions& options, UninstallOutcome* outcome) {
  UninstallState state;
  state.keyName = name;
  state.options = options;
  // Silent implies automatic, so code that must not ask questions needs to test automatic alone.
  state.automatic = options.automatic || options.silent;
  state.silent = options.silent;
  if (!BeginUninstall(state)) {
    // BeginUninstall can refuse after it has opened the key and switched redirection off, so both
    // are put back here too.
    finish(state);
    return false;
  }
  if (outcome) *outcome = {state.installFolder, state.uninstallSubdir, state.notifyUrl, state.version};
  return undo(state);
}

std::string ansiText(const std::u16string& text) { return utf16ToNarrow(text, kAnsiCodePage); }
}  // namespace

// Passes no outcome and stops after the undo sequence: neither notification nor self-removal
// follows.
bool RunUninstall(const std::u16string& name, const UninstallOptions& options) {
  return runUninstall(name, options, nullptr);
}

int runUninstaller(const std::u16string& name, const UninstallOptions& options) {
  UninstallOutcome outcome;
  if (runUninstall(name, options, &outcome)) {
    requestNotification(ansiText(outcome.notifyUrl), ansiText(outcome.version));
    StartSelfRemoval(outcome.installFolder, outcome.uninstallSubdir);
  }
  // Also returned after a refused or failed run; a declined confirmation exits with 1 through the
  // exitProcess hook instead.
  return 0;
}

}  // namespace rp
