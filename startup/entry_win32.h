#pragma once
// What the entry keeps of the process: the instance handle and the application icon.
#include <windows.h>

namespace rp {

HINSTANCE instanceHandle();
void setInstanceHandle(HINSTANCE instance);

// Icon resource 1 at the system's large-icon and small-icon sizes, loaded at the first call (null
// when not loaded).
struct ProcessIcons {
  HICON largeIcon = nullptr;
  HICON smallIcon = nullptr;
};
ProcessIcons& processIcons();

}  // namespace rp
