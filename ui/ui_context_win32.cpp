/*
 * Hands out one shared context, built on first use with ExitProcess as its preset exit.
 */
#include "ui/ui_context_win32.h"

namespace rp::ui {

UiContext& uiContext() {
  static UiContext context = [] {
    UiContext c;
    c.instance = GetModuleHandleW(nullptr);
    c.exitProcess = [](int code) { ExitProcess(static_cast<UINT>(code)); };
    return c;
  }();
  return context;
}

}  // namespace rp::ui
