#include "engine/install_steps_win32.h"

#include "batch/batch_runner_win32.h"
#include "records/install_log.h"

namespace rp {

// Filled by the font, component and applet modules.
void registerFont(const FileRecord&, const std::u16string&) {}
void installPackage(const FileRecord&, const std::u16string&) {}
void registerControlPanelApplet(const FileRecord&, const std::u16string&) {}

}  // namespace rp

namespace rp::steps {
void countSharedFiles() {}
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
void requestNotification(const std::string&) {}
void showProgressWindow() {}
void closeProgressWindow() {}
void setProgress(int) {}
void setStatusLine(const std::u16string&) {}
void setProgressStage(int) {}
}  // namespace rp::steps

namespace rp::steps {
void closeApplicationsBeforeInstall() {}
}  // namespace rp::steps
