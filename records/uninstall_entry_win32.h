#pragma once
// Writing and reading the uninstall registry entry (see records/uninstall_entry.h).
#include <functional>
#include <string>

#include "core/registry_win32.h"
#include "records/uninstall_entry.h"

namespace rp {

struct UninstallEntryWriteHooks {
  // Expands the path variables of configured value data; none: the data stays as it is.
  std::function<std::u16string(const std::u16string&)> expand;
  // Called with 200 for a configured value of an unknown type; it ends the installer. When it
  // returns (or is unset), writing stops and WriteUninstallEntry returns false.
  std::function<void(int code)> corrupt;
};

// Writes every value in order, the configured values, "InstallLocation" and "InstallDate"; reads
// "UninstallString" back; then writes the install folder into the configured install-folder value.
// Failures are appended to `failureSummary` (ANSI). True when the entry was written and verified.
bool WriteUninstallEntry(const UninstallEntry& entry, std::string& failureSummary,
                         const UninstallEntryWriteHooks& hooks = {});

enum class UninstallEntryStatus {
  Ok,
  NotInstalled,      // "No product named '%s' is installed."
  PermissionDenied,  // "Permission denied.  Please run the uninstaller with administrator rights."
  Unreadable,        // "Unable to access the uninstall information for:..."
  Corrupt,           // empty "InstallLocation": "The uninstall information for %s is corrupt...."
};

// Opens the product's subkey for reading and writing (it stays open for the uninstall run).
UninstallEntryStatus OpenUninstallEntry(std::u16string_view name, RegistryKey& key);
// Reads the values the uninstaller needs at its start, in their order, with the defaults for
// missing values. `key` is the key OpenUninstallEntry opened.
UninstallEntryStatus ReadUninstallEntry(RegistryKey& key, std::u16string_view name, UninstalledProduct& product);
// Both in one call.
UninstallEntryStatus ReadUninstallEntry(std::u16string_view name, UninstalledProduct& product);

// Deletes the product's subkey from the uninstall key (end of a successful uninstallation).
bool RemoveUninstallEntry(std::u16string_view name);

}  // namespace rp
