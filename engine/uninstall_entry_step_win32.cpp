// The uninstall registry entry step of the install run.
#include <windows.h>

#include "config/path_variables.h"
#include "core/handle_win32.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/file_rules.h"
#include "engine/install_state.h"
#include "engine/registry_entries_win32.h"
#include "engine/shared_files_win32.h"
#include "engine/uninstall_entry_step_win32.h"
#include "payload/configuration_record.h"
#include "payload/installer_payload_win32.h"
#include "records/uninstall_data.h"
#include "records/uninstall_entry_win32.h"

namespace rp {
namespace {
bool writeBytes(const std::u16string& path, const std::string& bytes) {
  UniqueHandle file(CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, 0, nullptr,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!file) return false;
  DWORD written = 0;
  // A write counts only when every byte arrived, so a short write that reports success is still a
  // failure.
  const bool ok = WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr) &&
                  written == bytes.size();
  if (!ok) {
    // The handle was opened without sharing, so it must be closed first or the deletion would
    // fail.
    file.close();
    DeleteFileW(reinterpret_cast<const wchar_t*>(path.c_str()));  // a part of the icon does not stay
  }
  return ok;
}
}  // namespace

// Has to run before writeUninstallEntry, which takes the icon path from the state set here.
// Without a configured icon nothing is written and that path stays as it was.
void writeProductIcon() {
  const ConfigurationRecord& config = configurationRecord();
  InstallState& state = installState();
  if (config.productIcon.empty()) return;
  std::u16string icon = joinPath(state.uninstallFolder.wide, u"product.ico");
  // The path and the removal record are set only after a complete write, so neither names a file
  // that is not there.
  if (writeBytes(icon, config.productIcon)) {
    state.productIconPath = icon;
    AddUninstallEntry(toNarrowPath(icon), UninstallEntryKind::FileEntry);
  }
}

bool writeUninstallEntry() {
  const ConfigurationRecord& config = configurationRecord();
  const InstallState& state = installState();
  UninstallEntry entry = uninstallEntryFromConfiguration(config);
  entry.uninstallerPath = joinPath(state.uninstallFolder.wide, fromNarrowPath(config.uninstallerFileName));
  entry.installSource = ownProgramPath();
  entry.installLocation = state.installFolder.wide;
  if (registryEntriesSkipped()) entry.productRegistry.clear();  // the product key was not made
  entry.productStartMenu = state.startMenuFolder.empty() ? config.ProductStartMenu : state.startMenuFolder;
  entry.productFonts = state.fontList;
  entry.flags2 = productFlags2().bits;
  entry.sharedPath = state.sharedFolder.wide;
  entry.sharedFiles = sharedFilesText();
  // "EstimatedSize": the space the installation takes on its drive (files rounded to whole
  // clusters, the uninstaller image and the configured extra space).
  entry.installedBytes = state.spaceNeeded;
  if (!state.productIconPath.empty()) entry.displayIcon = state.productIconPath;
  UninstallEntryWriteHooks hooks;
  hooks.expand = [](const std::u16string& text) { return expandedPathVariables(text); };
  hooks.corrupt = [](int code) { corruptInstaller(code); };
  std::string failures;
  const bool written = WriteUninstallEntry(entry, failures, hooks);
  failureSummary().append(failures);
  return written;
}
}  // namespace rp
