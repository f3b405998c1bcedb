// The uninstall run: start-up, the undo sequence in its fixed order, and the end.
#include "uninstall/uninstall_run_win32.h"

#include <shellapi.h>
#include <shlobj.h>

#include "engine/close_applications_win32.h"
#include "batch/batch_runner_win32.h"
#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/process_win32.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "core/exit.h"
#include "net/notifications_win32.h"
#include "records/uninstall_entry_win32.h"
#include "engine/deferred_file_operations_win32.h"
#include "uninstall/self_removal.h"
#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"

namespace rp {

using namespace uninst;

UninstallHooks& uninstallHooks() {
  static UninstallHooks hooks = [] {
    UninstallHooks h;
    h.messageBox = [](const std::wstring& text, const std::wstring& caption, UINT type) {
      return MessageBoxW(nullptr, text.c_str(), caption.c_str(), type | MB_SETFOREGROUND);
    };
    h.exitProcess = [](int code) { exitInstaller(code); };
    h.restartSystem = [] { RestartSystem(); };
    return h;
  }();
  return hooks;
}

// ---- state helpers -------------------------------------------------------------------------
std::wstring UninstallState::text(int number) const {
  auto it = data.strings.find(number);
  if (it == data.strings.end()) return {};
  std::wstring out = wide(it->second);
  for (size_t at = 0; (at = out.find(L"<product>", at)) != std::wstring::npos; at += displayName.size())
    out.replace(at, 9, displayName);
  return out;
}

void UninstallState::errorBox(const std::wstring& message) const {
  if (message.empty()) return;
  if (automatic && !(flagsHigh & 0x8)) return;
  const std::wstring caption = text(21).empty() ? L"Error" : text(21);
  uninstallHooks().messageBox(message, caption, MB_OK | MB_ICONERROR);
}

int UninstallState::question(const std::wstring& message, const std::wstring& caption, UINT type) const {
  return uninstallHooks().messageBox(message, caption, type);
}

void UninstallState::progress(int percent, int textNumber) const {
  if (uninstallHooks().progress) uninstallHooks().progress(percent, textNumber ? text(textNumber) : std::wstring());
}

void UninstallState::beginStage() { stageStart = GetTickCount(); }

void UninstallState::endStage() {
  if (automatic) return;
  const DWORD elapsed = GetTickCount() - stageStart;
  if (elapsed < 700) pumpMessagesFor(700 - elapsed);
}

// ---- batches and the search path -----------------------------------------------------------
void RunUninstallBatch(UninstallState& state, const std::string& commands, bool hidden) {
  if (commands.empty()) return;
  BatchSettings& settings = batchSettings();
  settings.silent = state.silent;
  settings.automatic = state.automatic;
  PathVariableContext& variables = pathVariableContext();
  variables.sharedFolder = fromWide(state.sharedPath);
  variables.productStartMenu = fromWide(state.productStartMenu);
  RunBatch(commands, hidden);
}

namespace {

void removeFromSearchPath(UninstallState& state) {
  // The folder the installation added: the install folder itself for an empty subfolder.
  std::wstring folder = trim(state.addToPathSubfolder);
  if (!isAbsolutePath(folder)) folder = joinPath(state.installFolder, folder);
  RegistryKey key;
  if (!key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(u"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment"),
                   kRegOpenExisting, KEY_READ | KEY_WRITE))
    return;
  RegistryValue value;
  if (!key.read(std::u16string_view(u"Path"), value) || value.kind != RegistryValue::Kind::Text) return;
  const std::wstring path = wide(value.wideText());
  std::wstring kept;
  bool removed = false;
  size_t start = 0;
  while (start <= path.size()) {
    size_t end = path.find(L';', start);
    const std::wstring part = path.substr(start, end == std::wstring::npos ? std::wstring::npos : end - start);
    if (!part.empty() && equalsIgnoringCase(normalisedFolder(part), normalisedFolder(folder))) {
      removed = true;
    } else if (!part.empty()) {
      if (!kept.empty()) kept += L';';
      kept += part;
    }
    if (end == std::wstring::npos) break;
    start = end + 1;
  }
  if (removed) {
    key.writeText(u"Path", fromWide(kept), value.type == REG_SZ ? 0 : kRegWriteExpandable);
    DWORD_PTR result = 0;
    SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"), SMTO_ABORTIFHUNG,
                        1000, &result);
  }
}

void startProgram(const std::wstring& program) {
  std::wstring commandLine = trim(program);
  if (commandLine.empty()) return;
  if (commandLine[0] != L'"' && fileExists(commandLine)) commandLine = L"\"" + commandLine + L"\"";
  LaunchProcess(fromWide(commandLine), LaunchDefaultFolder);
}

void finish(UninstallState& state) {
  state.productKey.closeAll();
  if (state.redirectionDisabled) {
    revertFsRedirection(state.redirectionState);
    state.redirectionDisabled = false;
  }
}

bool undo(UninstallState& state) {
  const bool progressWindow = (state.flagsHigh & 0x80000) && !state.silent;
  // 7: progress window, folders that the steps need later.
  state.progress(0, 71);
  state.sharedPath = wide(state.productKey.readText(u"SharedPath"));
  state.productStartMenu = wide(state.productKey.readText(u"ProductStartMenu"));
  // 8: first uninstall batch.
  const std::string batch1 = state.productKey.readNarrowText("UninstallBatch1");
  if (!batch1.empty()) {
    RunUninstallBatch(state, batch1, state.flags & 0x4000000);
    state.productKey.deleteValue(u"UninstallBatch1");
  }
  // 9: file associations.
  state.beginStage();
  state.progress(1, 70);
  if (!state.data.associations.empty()) {
    RunAssociationsStep(state);
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  }
  state.endStage();
  // 10: fonts.
  if (!state.productFonts.empty()) {
    state.beginStage();
    state.progress(3, 67);
    RunFontsStep(state);
    state.endStage();
  }
  // 11: the install log.
  state.beginStage();
  state.progress(5, 68);
  if (!(state.flagsHigh & 0x400000)) DeleteFileW(joinPath(state.uninstallFolder, L"Install.log").c_str());
  // 12-14: shared files, taskbar pins, packages.
  RunSharedFilesStep(state);
  RunUnpinStep(state);
  state.endStage();
  if (!state.data.msiLines.empty()) {
    state.beginStage();
    state.progress(5, 108);
    RunMsiStep(state);
    state.endStage();
  }
  // 15-16: main entries; what cannot be undone is collected again.
  state.progress(10, 0);
  state.leftovers.clear();
  RunMainEntriesStep(state);
  // 17: pending operations and conditional deletions.
  state.progress(92, 0);
  RunPendingOperationsStep(state);
  state.progress(93, 0);
  // 18-20: folders, the rewritten data file, the start menu folder.
  RunFoldersStep(state);
  RunRewriteDataStep(state);
  state.beginStage();
  RunStartMenuStep(state);
  state.endStage();
  // 21-22: registry.
  state.beginStage();
  state.progress(95, 69);
  RunProductRegistryStep(state);
  RunRegistryRecordsStep(state);
  // 23-26: firewall, drivers, the install tree, the shared folder.
  state.progress(96, 0);
  RunFirewallStep(state);
  state.progress(97, 0);
  RunInfStep(state);
  RunInstallTreeStep(state);
  state.progress(98, 0);
  RunSharedFolderStep(state);
  // 27: without failures every trace of the product goes.
  const bool failed = !state.failureSummary.empty();
  if (!failed) {
    DeleteFileW(state.dataPath.c_str());
    if (state.flags & 0x1000) removeFromSearchPath(state);
    const std::string batch2 = state.productKey.readNarrowText("UninstallBatch2");
    if (!batch2.empty()) {
      RunUninstallBatch(state, batch2, state.flags & 0x8000000);
      state.productKey.deleteValue(u"UninstallBatch2");
    }
    state.productKey.closeAll();
    RemoveUninstallEntry(fromWide(state.keyName));
  }
  // 28: close up.
  finish(state);
  const std::wstring desktop = specialFolder(state.shortcutMode == 1 ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY);
  if (!desktop.empty()) SHChangeNotify(SHCNE_UPDATEDIR, SHCNF_PATHW, desktop.c_str(), nullptr);
  state.progress(100, 0);
  if (progressWindow) state.endStage();
  // 29: the end.
  if (failed) {
    if (!state.automatic)
      uninstallHooks().messageBox(formatLanguageText(state.text(10), state.failureSummary), state.text(20),
                                  MB_OK | MB_ICONEXCLAMATION);
    return false;
  }
  if (!state.automatic && (state.flags2 & 0x40000))
    uninstallHooks().messageBox(state.text(34), state.text(15), MB_OK | MB_ICONINFORMATION);
  if (state.flagsHigh & 0x2000) {
    if (state.automatic || uninstallHooks().messageBox(state.text(74), state.text(20), MB_YESNO | MB_ICONQUESTION) == IDYES)
      uninstallHooks().restartSystem();
  }
  if (!state.options.restartProgram.empty()) startProgram(state.options.restartProgram);
  return true;
}

}  // namespace

namespace {
// What the caller needs from a run: the folders for the self-removal and the notification.
struct UninstallOutcome {
  std::wstring installFolder, uninstallSubdir, notifyUrl, version;
};

bool runUninstall(const std::wstring& name, const UninstallOptions& options, UninstallOutcome* outcome) {
  UninstallState state;
  state.keyName = name;
  state.options = options;
  state.automatic = options.automatic || options.silent;
  state.silent = options.silent;
  if (!BeginUninstall(state)) {
    finish(state);
    return false;
  }
  if (outcome) *outcome = {state.installFolder, state.uninstallSubdir, state.notifyUrl, state.version};
  return undo(state);
}

std::string ansiText(const std::wstring& text) { return utf16ToNarrow(fromWide(text), kAnsiCodePage); }
}  // namespace

bool RunUninstall(const std::wstring& name, const UninstallOptions& options) {
  return runUninstall(name, options, nullptr);
}

int runUninstaller(const std::wstring& name, const UninstallOptions& options) {
  UninstallOutcome outcome;
  if (runUninstall(name, options, &outcome)) {
    requestNotification(ansiText(outcome.notifyUrl), ansiText(outcome.version));
    StartSelfRemoval(fromWide(outcome.installFolder), fromWide(outcome.uninstallSubdir));
  }
  return 0;
}

}  // namespace rp
