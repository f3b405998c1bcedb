#include "core/crash_guard_win32.h"

#include <windows.h>

#include <utility>

namespace rp {
namespace {

// One guard on the thread's exception chain. The record must come first: the system hands the
// handler the record's address as the establisher frame.
struct GuardFrame {
  EXCEPTION_REGISTRATION_RECORD record;
  void* resume[5];                // __builtin_setjmp buffer
  DWORD code;
  const void* address;
};

NT_TIB* threadInformation() { return reinterpret_cast<NT_TIB*>(NtCurrentTeb()); }

std::function<void(const GuardOutcome&)>& observer() {
  static std::function<void(const GuardOutcome&)> function;
  return function;
}

EXCEPTION_DISPOSITION __cdecl guardHandler(EXCEPTION_RECORD* exception, void* establisher, CONTEXT*, void*) {
  // Unwinds started by someone else pass through.
  if (exception->ExceptionFlags & (EXCEPTION_UNWINDING | EXCEPTION_EXIT_UNWIND)) return ExceptionContinueSearch;
  auto* frame = static_cast<GuardFrame*>(establisher);
  frame->code = exception->ExceptionCode;
  frame->address = exception->ExceptionAddress;
  // Let the frames between the fault and the guard run their unwind handlers; afterwards the
  // chain ends at this guard.
  RtlUnwind(&frame->record, nullptr, exception, nullptr);
  __builtin_longjmp(frame->resume, 1);
}

// Kept out of line: __builtin_setjmp needs a frame of its own that stays alive while fn runs.
__attribute__((noinline)) bool callWithFrame(GuardFrame& frame, const std::function<void()>& fn,
                                             bool& threw) {
  NT_TIB* tib = threadInformation();
  frame.record.Next = tib->ExceptionList;
  frame.record.Handler = reinterpret_cast<PEXCEPTION_ROUTINE>(reinterpret_cast<void*>(&guardHandler));
  if (__builtin_setjmp(frame.resume) == 0) {
    tib->ExceptionList = &frame.record;
    try {
      fn();
    } catch (...) {
      threw = true;
    }
    tib->ExceptionList = frame.record.Next;
    return true;
  }
  // Back from the handler: the fault's frames are gone; take the guard off the chain.
  threadInformation()->ExceptionList = frame.record.Next;
  return false;
}

}  // namespace

GuardOutcome runGuarded(const char* name, const std::function<void()>& fn) {
  GuardOutcome outcome;
  outcome.name = name ? name : "";
  GuardFrame frame{};
  bool threw = false;
  if (!callWithFrame(frame, fn, threw)) {
    outcome.completed = false;
    outcome.exceptionCode = frame.code;
    outcome.faultAddress = frame.address;
  } else if (threw) {
    outcome.completed = false;
    outcome.exceptionCode = kGuardCppException;
  }
  if (!outcome.completed && observer()) observer()(outcome);
  return outcome;
}

void setGuardObserver(std::function<void(const GuardOutcome&)> function) { observer() = std::move(function); }

}  // namespace rp
