#pragma once
// The uninstaller: /u:"name" finds the product's uninstall entry, reads "Uninstall.DAT", asks,
// undoes the installation step by step and removes itself.
#include <windows.h>

#include <functional>
#include <string>

namespace rp {

struct UninstallOptions {
  bool automatic = false;       // /a or /silent
  bool silent = false;          // /silent
  std::u16string restartProgram;  // /r:"program", started after a successful run
};

// What the run shows and does beyond its own records; the defaults are the real boxes, exit and
// restart. Tests and the dialog layer replace them.
struct UninstallHooks {
  // A message box; returns the button (IDYES, IDNO, IDOK, ...).
  std::function<int(const std::u16string& text, const std::u16string& caption, UINT type)> messageBox;
  // Ends the process (the "No" to the confirmation, a cancelled AutoClose prompt).
  std::function<void(int exitCode)> exitProcess;
  // Restarts the system (restart required after the uninstallation).
  std::function<void()> restartSystem;
  // Opens the support offer; returns true when the user accepted it.
  std::function<bool(const std::u16string& address)> supportOffer;
  // Progress window: percentage and step text, the file or folder being removed.
  std::function<void(int percent, const std::u16string& text)> progress;
  // Opens (true) or closes (false) the progress window.
  std::function<void(bool open)> progressWindow;
};

UninstallHooks& uninstallHooks();

// The uninstall run. True when the uninstallation was carried out to the end without failures.
bool RunUninstall(const std::u16string& name, const UninstallOptions& options);

// Entry for an uninstall request: an empty name is the caller's usage error. Runs the uninstall,
// and after a successful run the notification and the self-removal. Returns the exit code (0).
int runUninstaller(const std::u16string& name, const UninstallOptions& options);

}  // namespace rp
