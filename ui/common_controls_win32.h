#pragma once
// The common controls library (version 6, as the manifest asks), loaded when the first window
// that needs it is made rather than with the program: it loads the display driver as it starts,
// which a silent run, showing no window at all, never needs. Its functions are taken from the
// loaded library, so that the program does not import it.
#include <windows.h>
#include <commctrl.h>

namespace rp::ui {

// Loads the library once and registers the progress bar, link and standard control classes.
void loadCommonControls();

// The library's window subclassing (loadCommonControls() first); false, or the window's default
// procedure, when the library is missing.
bool setWindowSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data);
bool removeWindowSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id);
LRESULT defSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);

}  // namespace rp::ui
