#include "core/ole_win32.h"

#include <windows.h>
#include <ole2.h>

namespace rp {
namespace {
bool gAttempted = false;
bool gInitialised = false;
}  // namespace

void ensureOle() {
  if (gAttempted) return;
  gAttempted = true;
  gInitialised = SUCCEEDED(OleInitialize(nullptr));
}

void releaseOle() {
  if (!gInitialised) return;
  gInitialised = false;
  OleUninitialize();
}

}  // namespace rp
