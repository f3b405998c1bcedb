/*
 * Drives runGuarded with processor faults, a raised code and a C++ exception, and checks what the
 * returned GuardOutcome reports and that the thread carries on. The parameterised suite covers the
 * kinds of fault; the single tests cover repetition, nesting, inner handlers and the observer. The
 * observer stays set between calls, so the test that installs it also clears it.
 */
#include <gtest/gtest.h>

#include <windows.h>

#include <stdexcept>

#include "core/crash_guard_win32.h"

namespace rp {
namespace {

void writeThroughNull() {
  // The volatile pointer hides the null from the optimiser, and the volatile target keeps the
  // store from being dropped.
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}

void divideByZero() {
  // Volatile keeps the division from being folded at compile time, so it faults at run time.
  volatile int zero = 0;
  volatile int result = 10 / zero;
  (void)result;
}

// Head of the thread's list of exception registrations on 32-bit x86. If a guard left its own
// record linked, this would point into a dead stack frame.
void* chainHead() { return reinterpret_cast<NT_TIB*>(NtCurrentTeb())->ExceptionList; }

struct FaultCase {
  const char* name;
  void (*fault)();
  uint32_t code;
  // GoogleTest finds this by argument-dependent lookup and prints the name instead of the raw
  // bytes.
  friend void PrintTo(const FaultCase& c, std::ostream* out) { *out << c.name; }
};

class CrashGuardFaults : public ::testing::TestWithParam<FaultCase> {};

TEST_P(CrashGuardFaults, CaughtWithItsCodeAndTheChainRestored) {
  void* before = chainHead();
  GuardOutcome outcome = runGuarded(GetParam().name, GetParam().fault);
  EXPECT_FALSE(outcome.completed);
  EXPECT_EQ(outcome.exceptionCode, GetParam().code);
  EXPECT_STREQ(outcome.name, GetParam().name);
  EXPECT_EQ(chainHead(), before);
}

// The case names become part of the test names, so they must be unique and made of letters, digits
// or underscores.
INSTANTIATE_TEST_SUITE_P(
    Kinds, CrashGuardFaults,
    ::testing::Values(FaultCase{"WriteThroughNull", writeThroughNull, EXCEPTION_ACCESS_VIOLATION},
                      FaultCase{"DivideByZero", divideByZero, EXCEPTION_INT_DIVIDE_BY_ZERO},
                      FaultCase{"Raised", [] { RaiseException(0xE0001234u, 0, 0, nullptr); }, 0xE0001234u},
                      FaultCase{"CppException", [] { throw std::runtime_error("x"); }, kGuardCppException}),
    [](const ::testing::TestParamInfo<FaultCase>& info) { return std::string(info.param.name); });

TEST(CrashGuard, NormalCallCompletesAndRuns) {
  int runs = 0;
  GuardOutcome outcome = runGuarded("plain", [&] { ++runs; });
  EXPECT_TRUE(outcome.completed);
  EXPECT_EQ(runs, 1);
}

// A fault in the first of several guarded calls leaves the later ones to run, again and again:
// the install steps register one component after another under one guard each.
TEST(CrashGuard, LaterCallsRunAfterAFault) {
  // Fifty rounds, so that damage left behind by one fault shows up in a later one.
  int completed = 0;
  for (int i = 0; i < 50; ++i) {
    runGuarded("fault", writeThroughNull);
    if (runGuarded("next", [&] { ++completed; })) continue;
  }
  EXPECT_EQ(completed, 50);
}

// The inner guard takes the fault; the outer call goes on.
TEST(CrashGuard, NestedGuardTakesTheFaultFirst) {
  bool innerCrashed = false, afterInner = false;
  GuardOutcome outer = runGuarded("outer", [&] {
    innerCrashed = runGuarded("inner", writeThroughNull).crashed();
    afterInner = true;
  });
  EXPECT_TRUE(outer.completed);
  EXPECT_TRUE(innerCrashed);
  EXPECT_TRUE(afterInner);
}

// Code below the guard that handles its own exceptions keeps them.
TEST(CrashGuard, HandlersOfTheGuardedCodeComeFirst) {
  bool handledInside = false;
  GuardOutcome outcome = runGuarded("inside", [&] {
    try {
      throw std::runtime_error("inside");
    } catch (const std::exception&) {
      handledInside = true;
    }
  });
  EXPECT_TRUE(outcome.completed);
  EXPECT_TRUE(handledInside);
}

TEST(CrashGuard, ObserverHearsOfEachCrash) {
  int heard = 0;
  uint32_t code = 0;
  setGuardObserver([&](const GuardOutcome& o) {
    ++heard;
    code = o.exceptionCode;
  });
  runGuarded("observed", writeThroughNull);
  runGuarded("fine", [] {});
  // Cleared while the captured locals are still alive; the fault that follows must no longer be
  // counted.
  setGuardObserver(nullptr);
  runGuarded("unobserved", writeThroughNull);
  EXPECT_EQ(heard, 1);
  EXPECT_EQ(code, static_cast<uint32_t>(EXCEPTION_ACCESS_VIOLATION));
}

}  // namespace
}  // namespace rp
