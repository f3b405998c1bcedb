#include "engine/install_steps_win32.h"

#include <windows.h>

#include <optional>
#include <vector>

#include "batch/batch_runner_win32.h"
#include "engine/close_applications_win32.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "engine/services_win32.h"
#include "payload/configuration_record.h"
#include "records/uninstall_data.h"
#include "records/install_log.h"

namespace rp {

// Filled by the font, component and applet modules.
void registerFont(const FileRecord&, const std::u16string&) {}
void installPackage(const FileRecord&, const std::u16string&) {}
void registerControlPanelApplet(const FileRecord&, const std::u16string&) {}

}  // namespace rp

namespace rp::steps {
namespace {
// The "SharedFiles" text once countSharedFiles has extended it.
std::optional<std::string>& extendedSharedFiles() {
  static std::optional<std::string> text;
  return text;
}

// Raises the SharedDLLs count of one path by one; a missing value counts as 0.
bool incrementReferenceCount(HKEY counters, const std::string& path) {
  DWORD type = 0, count = 0, size = sizeof count;
  if (!path.empty() && path[0] == '|') {
    std::u16string wide = services::widePath(path);
    const wchar_t* name = reinterpret_cast<const wchar_t*>(wide.c_str());
    if (RegQueryValueExW(counters, name, nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
        type != REG_DWORD || size != sizeof count)
      count = 0;
    ++count;
    LSTATUS status = RegSetValueExW(counters, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
    SetLastError(static_cast<DWORD>(status));
    return status == ERROR_SUCCESS;
  }
  if (RegQueryValueExA(counters, path.c_str(), nullptr, &type, reinterpret_cast<BYTE*>(&count), &size) != ERROR_SUCCESS ||
      type != REG_DWORD || size != sizeof count)
    count = 0;
  ++count;
  LSTATUS status = RegSetValueExA(counters, path.c_str(), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&count), sizeof count);
  SetLastError(static_cast<DWORD>(status));
  return status == ERROR_SUCCESS;
}
}  // namespace

std::string sharedFilesText() {
  if (extendedSharedFiles()) return *extendedSharedFiles();
  return services::ansi(installState().previous.sharedFiles);
}

void countSharedFiles() {
  std::string text = services::ansi(installState().previous.sharedFiles);
  // Nothing to count: the counters are not touched, so a system without the counter key does not
  // turn an installation without shared files into a failed one.
  if (installState().referenceCounts.empty()) return;
  HKEY counters = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0,
                    KEY_READ | KEY_WRITE, &counters) != ERROR_SUCCESS) {
    failureSummary().append("Registry error: unable to increment shared file reference counts.\r\n\r\n");
    return;
  }
  for (const std::string& entry : installState().referenceCounts) {
    const std::string quoted = "\"" + entry + "\"";
    if (text.find(quoted) != std::string::npos) continue;  // counted by an earlier installation
    std::string path = entry;
    if (!path.empty() && (path.back() == ' ' || path.back() == '^' || static_cast<unsigned char>(path.back()) == 0xA9))
      path.pop_back();
    if (!incrementReferenceCount(counters, path))
      services::runLog("Failed to increment reference count of shared file \"" + path + "\" : " +
                       services::lastErrorText() + "\r\n");
    if (!text.empty()) text += ";";
    text += quoted;
  }
  RegCloseKey(counters);
  extendedSharedFiles() = std::move(text);
}
void registerComponents() {}
void installDrivers() {}
void createShortcuts() {}
void pinToTaskbar() {}
void writeRegistryEntries() {}
void createAssociations() {}
void addFirewallExceptions() {}
void addToPath() {}
void grantFolderRights(const std::u16string&) {}
void finishInstallLog(const std::string& failureSummary, bool reinstall, bool interactive) {
  FinishInstallLog(failureSummary, reinstall, interactive);
}
void setInstallLogContext(const InstallLogContext& c) {
  InstallLogSettings& s = installLogSettings();
  s.uninstallFolder = c.uninstallFolder;
  s.productName = c.productName;
  s.installFolder = c.installFolder;
  s.productVersion = c.productVersion;
  s.overwritingVersion = c.overwritingVersion;
  s.systemName = c.systemName;
  s.flags = c.flags;
  s.flagsHigh = c.flagsHigh;
  s.automatic = c.automatic;
  s.launchOptionsConfigured = c.launchOptionsConfigured;
}
void openRunLog() { runLog().open(); }
void showInstallLog() { ShowInstallLog(); }
void launchFinishProgram(const std::u16string&) {}
void runBatch(const std::string& text, const std::u16string& name, bool hidden) {
  if (!text.empty()) RunBatch(text, hidden, name);
}
// No page can ask for the password yet, so a protected installation never goes on without it.
bool askInstallationPassword() { return false; }
void showProgressWindow() {}
void closeProgressWindow() {}
void setProgress(int) {}
void setStatusLine(const std::u16string&) {}
void setProgressStage(int) {}
}  // namespace rp::steps

namespace rp::steps {
void closeApplicationsBeforeInstall() {
  CloseApplicationsSettings settings;
  settings.automatic = services::automaticMode();
  settings.silent = services::silentMode();
  settings.codePage = 1252;  // the installer code page of the configuration's 8-bit texts
  settings.languageString = [](int number) {
    std::u16string text = services::languageString(number);
    return std::wstring(text.begin(), text.end());
  };
  settings.cancelExit = [](const std::wstring& text, const std::wstring& caption) {
    if (!services::automaticMode() && !text.empty())
      MessageBoxW(nullptr, text.c_str(), caption.c_str(), MB_OK | MB_ICONWARNING);
    services::exitInstaller(1);
  };
  // The pass drops the rules that are not kept for the uninstaller; the rest go to "[AutoClose]".
  std::vector<AutoCloseRule> rules = configurationRecord().autoCloseRules;
  RunInstallClosePass(rules, settings, nullptr);  // no background window to bring back yet
  uninstallRecords().autoCloseRules = std::move(rules);
}
}  // namespace rp::steps
