#pragma once
// The uninstaller's windows: the ui module told about the uninstall run (its stored strings,
// modes and options), the background window from the uninstall entry's values and "uninstall.ico",
// and the boxes and progress page behind the run's hooks.
#include "records/uninstall_entry.h"
#include "uninstall/uninstall_state_win32.h"

namespace rp {

// Step 2 of the start-up, once the entry is read: the context, the icons and (unless flags
// 0x20000000 or silent) the background window.
void prepareUninstallWindows(const UninstallState& state, const UninstalledProduct& product);

// Step 3, once "Uninstall.DAT" is read: its language strings and product heading for the windows.
void takeUninstallStrings(const UninstallState& state);

}  // namespace rp
