#pragma once
// State of one uninstall run: what the uninstall entry and "Uninstall.DAT" say, and what the run
// collects on its way.
#include <windows.h>

#include <cstdint>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/registry_win32.h"
#include "records/uninstall_data.h"
#include "uninstall/uninstall_run_win32.h"

namespace rp {

struct UninstallState {
  // From the command line.
  std::u16string keyName;
  UninstallOptions options;
  bool automatic = false;
  bool silent = false;

  // From the uninstall entry.
  RegistryKey productKey;  // open for reading and writing for the whole run
  std::u16string displayName, installFolder, uninstallFolder, version, uninstallSubdir, addToPathSubfolder;
  std::u16string desktopFolder, notifyUrl, sharedPath, productStartMenu;
  std::string productFonts;
  std::uint32_t flags = 0, flagsHigh = 0, flags2 = 0;
  DWORD bitness = 0, shortcutMode = 0;
  bool portable = false;
  bool redirectionDisabled = false;
  PVOID redirectionState = nullptr;

  // From "Uninstall.DAT".
  std::u16string dataPath;
  UninstallData data;

  // Collected by the run.
  std::u16string failureSummary;
  std::set<std::u16string> deletedFiles;  // lower-cased
  std::vector<std::u16string> folders;
  // Entries that could not be undone, for the rewrite of the data file.
  std::vector<std::pair<std::u16string, UninstallEntryKind>> leftovers;
  DWORD stageStart = 0;

  // View bits for the product's own registry keys.
  uint32_t view() const { return bitness == 1 ? kRegistryView64 : 0; }
  std::u16string text(int number) const;
  // Error box: caption "Error", not in automatic mode unless flags-high 0x8.
  void errorBox(const std::u16string& text) const;
  int question(const std::u16string& text, const std::u16string& caption, UINT type) const;
  void progress(int percent, int textNumber) const;
  void beginStage();
  void endStage();
};

// Start-up and confirmation: false ends the run without uninstalling.
bool BeginUninstall(UninstallState& state);

// The undo sequence.
void RunAssociationsStep(UninstallState& state);
void RunFontsStep(UninstallState& state);
void RunSharedFilesStep(UninstallState& state);
void RunUnpinStep(UninstallState& state);
void RunMsiStep(UninstallState& state);
// Removes one package through the package engine's functions; 120 (not implemented) when the
// engine or one of its functions is missing.
using MsiSetInternalUiFunction = INT(WINAPI*)(INT, HWND*);
using MsiInstallProductFunction = UINT(WINAPI*)(LPCWSTR, LPCWSTR);
UINT RemoveMsiPackage(MsiSetInternalUiFunction setUi, MsiInstallProductFunction install, const std::u16string& package,
                      int uiLevel);
void RunMainEntriesStep(UninstallState& state);
void RunPendingOperationsStep(UninstallState& state);
void RunFoldersStep(UninstallState& state);
void RunRewriteDataStep(UninstallState& state);
void RunStartMenuStep(UninstallState& state);
void RunProductRegistryStep(UninstallState& state);
void RunRegistryRecordsStep(UninstallState& state);
void RunFirewallStep(UninstallState& state);
void RunInfStep(UninstallState& state);
void RunInstallTreeStep(UninstallState& state);
void RunSharedFolderStep(UninstallState& state);

// Removes the folder and then its emptied parents, at most maxLevels folders, never the install
// folder (stopFolder, normalised; empty = no stop).
void RemoveFolderAndParents(const std::u16string& folder, const std::u16string& stopFolder, int maxLevels);

// Recursive deletion of a folder tree that refuses the system's own folders (and every folder
// that holds one of them) at every level. Refused paths are returned.
std::vector<std::u16string> DeleteFolderTree(const std::u16string& folder);

// Batch runner for the uninstall batches.
void RunUninstallBatch(UninstallState& state, const std::string& commands, bool hidden);

}  // namespace rp
