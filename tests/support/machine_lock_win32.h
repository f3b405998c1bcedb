#pragma once
// A lock shared by the test programs of one Wine prefix, for tests that change a machine-wide
// setting (such as the machine's "Path"): held from construction to destruction, so that two test
// programs run in parallel by ctest take turns.
#include <windows.h>

#include <string>

namespace rp::test {

class MachineLock {
 public:
  explicit MachineLock(const std::wstring& name) : mutex_(CreateMutexW(nullptr, FALSE, (L"Local\\RpTest" + name).c_str())) {
    if (mutex_) WaitForSingleObject(mutex_, INFINITE);
  }
  ~MachineLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  MachineLock(const MachineLock&) = delete;
  MachineLock& operator=(const MachineLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace rp::test
