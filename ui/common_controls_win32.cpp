#include "ui/common_controls_win32.h"

namespace rp::ui {
namespace {

struct CommonControls {
  using Init = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);
  using SetSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR, DWORD_PTR);
  using RemoveSubclass = BOOL(WINAPI*)(HWND, SUBCLASSPROC, UINT_PTR);
  using DefProc = LRESULT(WINAPI*)(HWND, UINT, WPARAM, LPARAM);
  HMODULE library = nullptr;
  SetSubclass setSubclass = nullptr;
  RemoveSubclass removeSubclass = nullptr;
  DefProc defProc = nullptr;
};

template <class Function>
Function entry(HMODULE library, const char* name) {
  return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name))) : nullptr;
}

const CommonControls& commonControls() {
  static const CommonControls loaded = [] {
    CommonControls c;
    c.library = LoadLibraryW(L"comctl32.dll");
    INITCOMMONCONTROLSEX classes = {sizeof classes, ICC_PROGRESS_CLASS | ICC_LINK_CLASS | ICC_STANDARD_CLASSES};
    if (auto init = entry<CommonControls::Init>(c.library, "InitCommonControlsEx")) init(&classes);
    c.setSubclass = entry<CommonControls::SetSubclass>(c.library, "SetWindowSubclass");
    c.removeSubclass = entry<CommonControls::RemoveSubclass>(c.library, "RemoveWindowSubclass");
    c.defProc = entry<CommonControls::DefProc>(c.library, "DefSubclassProc");
    return c;
  }();
  return loaded;
}

}  // namespace

void loadCommonControls() { commonControls(); }

bool setWindowSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id, DWORD_PTR data) {
  const CommonControls& c = commonControls();
  return c.setSubclass && c.setSubclass(window, procedure, id, data);
}

bool removeWindowSubclass(HWND window, SUBCLASSPROC procedure, UINT_PTR id) {
  const CommonControls& c = commonControls();
  return c.removeSubclass && c.removeSubclass(window, procedure, id);
}

LRESULT defSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  const CommonControls& c = commonControls();
  return c.defProc ? c.defProc(window, message, wParam, lParam) : DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace rp::ui
