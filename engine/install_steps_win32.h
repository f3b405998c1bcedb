#pragma once
// Follow-up steps of single files that belong to other install modules (fonts, packages,
// control-panel applets). The file step calls them at their place; each module fills its own.
#include <cstdint>
#include <string>

#include "payload/archive.h"

namespace rp {

void registerFont(const FileRecord& record, const std::u16string& destination);
void installPackage(const FileRecord& record, const std::u16string& destination);
void registerControlPanelApplet(const FileRecord& record, const std::u16string& destination);

}  // namespace rp

namespace rp {

// Steps of the install run and the start-up sequence whose work belongs to other modules
// (components, shortcuts, registry, associations, firewall, PATH, rights, progress window,
// batches, notifications, install log, uninstall entry, restore point). Each is called at its
// place in the run; the owning module fills it.
namespace steps {
void countSharedFiles();
// The "SharedFiles" text of the uninstall entry: the previous installation's, extended by
// countSharedFiles with each reference-counted file as "\"path\"" (";" between entries).
std::string sharedFilesText();
void registerComponents();           // COM servers, then type libraries
void installDrivers();
void createShortcuts();
void pinToTaskbar();
void writeRegistryEntries();         // entries, the product key, the merge file
void createAssociations();
void addFirewallExceptions();
void addToPath();
void grantFolderRights(const std::u16string& folder);
void replaceUninstallerIcon(const std::u16string& uninstallerPath);
bool commitRestorePoint();
bool beginRestorePoint(const std::u16string& description, std::string& errorText);
void writeUninstallEntry();
struct InstallLogContext {
  std::u16string uninstallFolder, productName, installFolder;
  std::string productVersion, overwritingVersion, systemName;
  uint32_t flags = 0, flagsHigh = 0;
  bool automatic = false;
  bool launchOptionsConfigured = false;
};
void setInstallLogContext(const InstallLogContext& context);
void finishInstallLog(const std::string& failureSummary, bool reinstall, bool interactive);
void openRunLog();
void showInstallLog();
void launchFinishProgram(const std::u16string& command);
void runBatch(const std::string& text, const std::u16string& name, bool hidden);
// The configured address queued as a notification request (engine/notification_step_win32.cpp).
void requestNotification(const std::string& url);
// The password page: true when the configured installation password was entered.
bool askInstallationPassword();
// Progress window: shown by the start-up sequence, told the percentage and status line.
void showProgressWindow();
void closeProgressWindow();
void setProgress(int percent);
void setStatusLine(const std::u16string& text);
void setProgressStage(int stage);
}  // namespace steps

}  // namespace rp

namespace rp::steps {
// The install pass of the AutoClose rules (closing the windows they name).
void closeApplicationsBeforeInstall();
}  // namespace rp::steps
