/*
 * Keeps the instance handle and the icons for the whole process; while no handle is set, the
 * running executable's module handle is returned instead.
 */
#include "startup/entry_win32.h"

namespace rp {
namespace {
HINSTANCE gInstance = nullptr;
}  // namespace

HINSTANCE instanceHandle() { return gInstance ? gInstance : GetModuleHandleW(nullptr); }
void setInstanceHandle(HINSTANCE instance) { gInstance = instance; }

ProcessIcons& processIcons() {
  static ProcessIcons icons;
  return icons;
}

}  // namespace rp
