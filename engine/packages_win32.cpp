// Windows Installer packages (kind 11): the package engine is loaded at run time and told the
// record's user-interface level; "[MSI]" keeps the packages the uninstaller removes again.
#include <windows.h>

#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "core/ole_win32.h"
#include "core/text.h"
#include "engine/components_win32.h"
#include "engine/failure_summary.h"
#include "ui/progress_page_win32.h"
#include "config/run_mode.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

using SetInternalUi = int(WINAPI*)(int, HWND*);
using InstallProduct = UINT(WINAPI*)(LPCWSTR, LPCWSTR);

uint32_t runPackageEngine(const std::u16string& package, int uiLevel) {
  HMODULE msi = LoadLibraryW(L"MSI.DLL");
  if (!msi) return components::kNoPackageEngine;
  auto setUi = reinterpret_cast<SetInternalUi>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiSetInternalUI")));
  auto install = reinterpret_cast<InstallProduct>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiInstallProductW")));
  uint32_t result = components::kNoPackageEngine;
  if (setUi && install) {
    GuardOutcome outcome = runGuarded("package installation", [&] {
      // The engine's windows belong to the window that is active now (the progress window, or
      // the main window).
      HWND owner = GetActiveWindow();
      setUi(uiLevel, owner ? &owner : nullptr);
      result = install(asWide(package), L"REBOOT=R");
    });
    if (outcome.crashed()) result = components::kPackageCrashed;
  }
  FreeLibrary(msi);
  return result;
}

}  // namespace

void installPackage(const FileRecord& record, const std::u16string& destination) {
  ensureOle();
  setStatusLine(components::componentStatusText(destination));
  const int uiLevel = silentMode() ? 2 : record.packageUiLevel;
  const uint32_t result = runPackageEngine(destination, uiLevel);
  std::string outcome;
  if (result == 0) {
    outcome = "OK\r\n";
    if (record.flags & file_flags::kRecordPackage) uninstallRecords().addMsi(toNarrowPath(destination), uiLevel);
  } else {
    outcome = "FAILED code " + std::to_string(static_cast<int32_t>(result)) + ": " + systemErrorText(result) + "\r\n";
    failureSummary().append(u"Installing MSI package \"" + destination + u"\"..." + narrowToUtf16(outcome));
  }
  logText(u"Installing MSI package \"" + destination + u"\"...");
  logText(outcome);
}

}  // namespace rp
