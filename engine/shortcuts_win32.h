#pragma once
// Shortcuts: the shortcut requests queued in InstallState, and pinning to the taskbar.
//
// Planned module: until it lands, no shortcut is created and nothing is pinned.

namespace rp {

// Creates every shortcut request of InstallState.
void createShortcuts();
// Pins the configured shortcuts to the taskbar.
void pinToTaskbar();

}  // namespace rp
