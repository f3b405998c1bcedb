#pragma once
// Runs a risky call (a component's registration entry, the shell's link and pin objects, a
// package engine) so that an access fault or any exception inside it does not end the process:
// the call is abandoned at the fault and the caller is told what happened.
//
// The guard registers a frame handler of its own on the thread's exception chain, so handlers
// that the guarded code installs itself (a DLL catching its own exceptions) still come first;
// only what nobody below handles reaches the guard. C++ exceptions leaving the call are caught
// too. Guards nest. Objects of the abandoned frames are not destroyed (the fault may have left
// them in any state), so a guarded call should own as little as possible.
#include <cstdint>
#include <functional>

namespace rp {

struct GuardOutcome {
  bool completed = true;          // the call returned normally
  uint32_t exceptionCode = 0;     // the system exception code (0xE06D7363 for a C++ exception
                                  // of another runtime; kGuardCppException for one of ours)
  const void* faultAddress = nullptr;
  const char* name = "";          // the name given to runGuarded
  explicit operator bool() const { return completed; }
  bool crashed() const { return !completed; }
};

// Exception code reported for a C++ exception of this program that left the guarded call.
inline constexpr uint32_t kGuardCppException = 0xE0475043u;

// Runs fn; returns completed = false when it faulted or threw. `name` is kept in the outcome
// (and handed to the observer) to say what was running.
GuardOutcome runGuarded(const char* name, const std::function<void()>& fn);

// Told of every caught crash, after the guard has recovered (for the crash report's history).
// One observer per process; an empty function removes it.
void setGuardObserver(std::function<void(const GuardOutcome&)> observer);

}  // namespace rp
