#include "engine/install_steps_win32.h"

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
void replaceUninstallerIcon(const std::u16string&) {}
bool commitRestorePoint() { return false; }
bool beginRestorePoint(const std::u16string&, std::string& errorText) {
  errorText = "System restore is not available.";
  return false;
}
void writeUninstallEntry() {}
void finishInstallLog(const std::string&, bool, bool) {}
void openRunLog() {}
void showInstallLog() {}
void launchFinishProgram(const std::u16string&) {}
void runBatch(const std::string&, const std::u16string&, bool) {}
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
