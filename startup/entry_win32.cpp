#include "startup/entry_win32.h"

namespace rp {
namespace {
HINSTANCE gInstance = nullptr;
}  // namespace

HINSTANCE instanceHandle() { return gInstance ? gInstance : GetModuleHandleW(nullptr); }
void setInstanceHandle(HINSTANCE instance) { gInstance = instance; }

ProcessIcons& processIcons() {
  // Loaded at the first use: icons need the window system, which a silent run never starts.
  static ProcessIcons icons = [] {
    const HINSTANCE instance = instanceHandle();
    ProcessIcons loaded;
    loaded.largeIcon = HICON(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXICON),
                                        GetSystemMetrics(SM_CYICON), LR_DEFAULTCOLOR));
    loaded.smallIcon = HICON(LoadImageW(instance, MAKEINTRESOURCEW(1), IMAGE_ICON, GetSystemMetrics(SM_CXSMICON),
                                        GetSystemMetrics(SM_CYSMICON), LR_DEFAULTCOLOR));
    return loaded;
  }();
  return icons;
}

}  // namespace rp
