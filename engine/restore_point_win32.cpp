// System restore point around an installation: begun by the start-up sequence, committed at the
// end of the install run. "srclient.dll" is loaded at run time; where the system has none the
// step fails with the system's error text.
#include <windows.h>
#include <srrestoreptapi.h>

#include <cstring>

#include "engine/install_state.h"
#include "engine/restore_point_win32.h"
#include "core/file.h"
#include "core/ole_win32.h"

namespace rp {

namespace {
using SetRestorePoint = BOOL(WINAPI*)(PRESTOREPOINTINFOW, PSTATEMGRSTATUS);

SetRestorePoint restorePointFunction() {
  ensureOle();  // the system's restore service is reached through COM
  static HMODULE library = LoadLibraryW(L"srclient.dll");
  if (!library) return nullptr;
  return reinterpret_cast<SetRestorePoint>(reinterpret_cast<void*>(GetProcAddress(library, "SRSetRestorePointW")));
}
}  // namespace

bool beginRestorePoint(const std::u16string& description, std::string& errorText) {
  SetRestorePoint set = restorePointFunction();
  if (!set) {
    errorText = lastErrorText();
    return false;
  }
  RESTOREPOINTINFOW info{};
  info.dwEventType = BEGIN_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  size_t n = std::min<size_t>(description.size(), MAX_DESC_W - 1);
  std::memcpy(info.szDescription, description.data(), n * sizeof(wchar_t));
  STATEMGRSTATUS status{};
  if (!set(&info, &status)) {
    errorText = systemErrorText(status.nStatus ? status.nStatus : GetLastError());
    return false;
  }
  installState().restorePointBegun = true;
  installState().restorePointSequence = status.llSequenceNumber;
  return true;
}

bool commitRestorePoint() {
  InstallState& state = installState();
  SetRestorePoint set = restorePointFunction();
  bool begun = state.restorePointBegun;
  state.restorePointBegun = false;
  int64_t sequence = state.restorePointSequence;
  state.restorePointSequence = 0;
  if (!set || !begun) return false;
  RESTOREPOINTINFOW info{};
  info.dwEventType = END_SYSTEM_CHANGE;
  info.dwRestorePtType = APPLICATION_INSTALL;
  info.llSequenceNumber = sequence;
  STATEMGRSTATUS status{};
  return set(&info, &status) != FALSE;
}

}  // namespace rp
