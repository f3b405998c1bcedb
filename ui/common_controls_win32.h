#pragma once
// The common controls library (version 6, as the manifest asks), loaded when the first window
// that needs it is made rather than with the program: it loads the display driver as it starts,
// which a silent run, showing no window at all, never needs.

namespace rp::ui {

// Loads the library once and registers the progress bar, link and standard control classes.
void loadCommonControls();

}  // namespace rp::ui
