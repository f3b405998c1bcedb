#pragma once
// Run-wide state of one installation: settled by the start-up sequence (folders, previous
// installation, install type) and filled by the install run (installed files and the lists of
// follow-up work). One instance per process, reached through installState().
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "engine/shortcut_request.h"

namespace rp {

enum class InstallType : int {
  NotCompared = 3,  // no earlier version known, or versions not compared
  Reinstall = 4,    // same version
  Upgrade = 5,      // an earlier version is installed
  Downgrade = 6,    // a later version is installed
};

// A folder held both as UTF-16 and in the narrow path form.
struct FolderPath {
  std::u16string wide;
  std::string narrow;
  bool empty() const { return wide.empty() && narrow.empty(); }
};

struct PreviousInstallation {
  std::u16string folder;         // "InstallLocation", or the install-folder registry value
  std::u16string version;        // "DisplayVersion" (%OldVersion%)
  std::u16string sharedFiles;    // "SharedFiles"
  std::u16string startMenu;      // "ProductStartMenu"
  bool installed = false;        // the previous folder exists as a folder
};

struct InstallState {
  FolderPath installFolder;      // %InstallDir%
  FolderPath uninstallFolder;    // %UninstallDir% = install folder + UninstallSubdir
  FolderPath sharedFolder;       // %SharedDir%
  FolderPath systemFolder;
  FolderPath fontsFolder;
  std::u16string startMenuFolder;

  PreviousInstallation previous;
  InstallType installType = InstallType::NotCompared;
  bool portable = false;         // install drive is removable, optical or a RAM disk
  uint64_t spaceNeeded = 0;
  bool spaceNeededKnown = false;

  // Filled by the file step, in archive order.
  std::set<std::string> installedFiles;        // lower-cased narrow destinations written
  std::vector<std::string> referenceCounts;    // narrow destination + optional marker
  std::vector<std::string> comServers;
  std::vector<std::string> typeLibraries;
  std::vector<std::string> drivers;
  std::vector<ShortcutRequest> shortcuts;
  std::string fontList;
  bool fontsChanged = false;

  // The restart-required bit (flags 0x4000) as a run-time value; the install run mirrors it
  // into ProductFlags before the uninstall entry is written.
  bool restartRequired = false;
  // The uninstaller stands whole at its place (or is registered to replace the old one at the
  // restart); only then does the install run write the uninstall entry naming it.
  bool uninstallerWritten = false;
  std::u16string productIconPath;  // the written "product.ico", the entry's "DisplayIcon"
  // Set by the restore-point step when a change was begun and may be committed.
  bool restorePointBegun = false;
  int64_t restorePointSequence = 0;
  // Set when the start-up sequence switched off 64-bit file-system redirection.
  bool redirectionDisabled = false;
};

InstallState& installState();

}  // namespace rp
