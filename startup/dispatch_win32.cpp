/*
 * Holds one function pointer each for the installer, the uninstaller and the crash handler, and
 * forwards the enter calls to them. Registration must come before the matching enter call: without
 * it the first two end in a fatal message, while the crash handler call does nothing.
 */
#include "startup/dispatch.h"

#include "core/fatal.h"

namespace rp {
namespace {

struct Entries {
  InstallerEntry installer = nullptr;
  UninstallEntry uninstaller = nullptr;
  CrashHandlerEntry crashHandler = nullptr;
};
// Built on first use, so a setter may be called even during another file's static initialisation.
Entries& entries() {
  static Entries e;
  return e;
}

}  // namespace

void setInstallerEntry(InstallerEntry entry) { entries().installer = entry; }
void setUninstallEntry(UninstallEntry entry) { entries().uninstaller = entry; }
void setCrashHandlerEntry(CrashHandlerEntry entry) { entries().crashHandler = entry; }

void enterInstaller(const InstallerRunOptions& options) {
  if (entries().installer) entries().installer(options);
  fatalError(std::string_view(kNoInstallationDataText));
}

void enterUninstaller(const std::u16string& productName) {
  if (entries().uninstaller) {
    entries().uninstaller(productName);
    return;
  }
  fatalError(std::string_view("This build has no uninstaller: the uninstall request cannot be carried out."));
}

void enterCrashHandler() {
  if (entries().crashHandler) entries().crashHandler();
}

}  // namespace rp
