#pragma once
// Tests that add made-up users to the profile list hold this lock for as long as those users are
// listed: the all-users registry operations enumerate the list by index, and another test process
// adding or removing its users at the same time shifts the entries under the enumeration.
#include <windows.h>

namespace rp::test {

class ProfileListLock {
 public:
  ProfileListLock() : mutex_(CreateMutexW(nullptr, FALSE, L"RpTestsProfileListLock")) {
    if (mutex_) WaitForSingleObject(mutex_, 60000);
  }
  ~ProfileListLock() {
    if (!mutex_) return;
    ReleaseMutex(mutex_);
    CloseHandle(mutex_);
  }
  ProfileListLock(const ProfileListLock&) = delete;
  ProfileListLock& operator=(const ProfileListLock&) = delete;

 private:
  HANDLE mutex_;
};

}  // namespace rp::test
