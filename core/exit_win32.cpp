// The orderly exit: the registered steps in their order, then the end of the process.
#include "core/exit.h"

#include <windows.h>
#include "core/message_pump_win32.h"
#include "core/ole_win32.h"

namespace rp {
namespace {

constexpr int kExitStepCount = int(ExitStep::SendCrashReport) + 1;
static_assert(kExitStepCount == 6);

ExitHook gHooks[kExitStepCount] = {};
bool gExiting = false;
int gExitCode = 0;

void runStep(ExitStep step) {
  ExitHook hook = gHooks[int(step)];
  if (!hook) return;
  try {
    hook();
  } catch (...) {
    // the exit goes on whatever a step does
  }
}

}  // namespace

void setExitHook(ExitStep step, ExitHook hook) { gHooks[int(step)] = hook; }

bool exitUnderWay() { return gExiting; }

void exitInstaller(int code) {
  // A step that fails by ending the run again (a fatal error inside a hook) still ends the
  // process with the code of the exit already under way.
  if (gExiting) ExitProcess(UINT(gExitCode));
  gExiting = true;
  gExitCode = code;
  runStep(ExitStep::DestroyProgressWindow);
  runStep(ExitStep::DestroyBackgroundWindow);
  try {
    pumpMessages();
  } catch (...) {
  }
  runStep(ExitStep::CloseRunLog);
  runStep(ExitStep::StopNotificationWorker);
  runStep(ExitStep::RemoveFirewallEntry);
  runStep(ExitStep::SendCrashReport);
  releaseOle();
  ExitProcess(UINT(code));
}

}  // namespace rp
