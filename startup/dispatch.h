#pragma once
// The hand-over points of the entry: the installer path, the uninstall request and the crash
// handler that the entry installs first. The modules that own them register their functions,
// normally from a static registrar in their own source file:
//
//   static const rp::EntryRegistrar registrar(rp::EntryPoint::Installer, &myInstallerPath);
//
// (the program links its Windows library whole, so such registrars always run). Until a module has
// registered, a stand-in says plainly what is missing.
#include <string>

#include "startup/installer_payload_win32.h"

namespace rp {

// The text an executable without payload and without uninstall parameters shows (fatal narrow
// message, exit code 1).
inline constexpr const char* kNoInstallationDataText =
    "This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    "No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

// The installer path (payload search onward; does not return). Stand-in: kNoInstallationDataText.
using InstallerEntry = void (*)(const InstallerRunOptions& options);
// The uninstall request for a product (name not empty): the uninstall run and, after a successful
// run, the uninstall notification and the self-removal. The entry then ends with exitInstaller(0).
// The run mode and the other command-line values are in startup/run_mode.h, startup/command_line.h.
// Stand-in: a fatal message that this build has no uninstaller.
using UninstallEntry = void (*)(const std::u16string& productName);
// Installs the crash handler as the process's unhandled-exception filter. Stand-in: nothing.
using CrashHandlerEntry = void (*)();

void setInstallerEntry(InstallerEntry entry);
void setUninstallEntry(UninstallEntry entry);
void setCrashHandlerEntry(CrashHandlerEntry entry);

struct EntryRegistrar {
  explicit EntryRegistrar(InstallerEntry entry) { setInstallerEntry(entry); }
  explicit EntryRegistrar(UninstallEntry entry) { setUninstallEntry(entry); }
  explicit EntryRegistrar(CrashHandlerEntry entry) { setCrashHandlerEntry(entry); }
};

// Used by the entry.
[[noreturn]] void enterInstaller(const InstallerRunOptions& options);
void enterUninstaller(const std::u16string& productName);
void enterCrashHandler();

}  // namespace rp
