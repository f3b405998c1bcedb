/*
 * Keeps the one context record of the ui module, built on the first call and returned by
 * reference, so callers share every change.
 */
#include "ui/ui_context_win32.h"

namespace rp::ui {

UiContext& uiContext() {
  static UiContext context = [] {
    UiContext c;
    c.instance = GetModuleHandleW(nullptr);
    // A plain process exit stands in until another function is assigned.
    c.exitProcess = [](int code) { ExitProcess(static_cast<UINT>(code)); };
    return c;
  }();
  return context;
}

HICON programIcon(bool large) {
  return static_cast<HICON>(LoadImageW(GetModuleHandleW(nullptr), MAKEINTRESOURCEW(1), IMAGE_ICON,
                                       GetSystemMetrics(large ? SM_CXICON : SM_CXSMICON),
                                       GetSystemMetrics(large ? SM_CYICON : SM_CYSMICON), LR_DEFAULTCOLOR));
}

}  // namespace rp::ui
