#pragma once
// A second user for the all-users registry operations: a hive saved from an empty key and loaded
// under HKEY_USERS with a made-up SID (backup and restore privileges), listed in the profile
// list; a third user is listed but not loaded. Unloaded and unlisted again on destruction.
#include <windows.h>

#include <string>

#include "tests/support/profile_list_lock_win32.h"

namespace rp::test {

class SecondUserHive {
 public:
  SecondUserHive() {
    const std::wstring salt = std::to_wstring(GetCurrentProcessId()) + L"-" + std::to_wstring(GetTickCount() % 100000);
    loaded_ = L"S-1-5-21-7100-" + salt + L"-1001";
    unloaded_ = L"S-1-5-21-7100-" + salt + L"-1002";
    if (!enablePrivilege(SE_BACKUP_NAME) || !enablePrivilege(SE_RESTORE_NAME)) return;
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    file_ = std::wstring(temp) + L"rp_hive_" + salt + L".dat";
    DeleteFileW(file_.c_str());
    const std::wstring source = L"Software\\RpE2eHiveSource" + salt;
    HKEY key = nullptr;
    if (RegCreateKeyExW(HKEY_CURRENT_USER, source.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr))
      return;
    const LONG saved = RegSaveKeyW(key, file_.c_str(), nullptr);
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, source.c_str());
    RegDeleteKeyW(HKEY_CURRENT_USER, source.c_str());
    if (saved || RegLoadKeyW(HKEY_USERS, loaded_.c_str(), file_.c_str())) return;
    for (const std::wstring& sid : {loaded_, unloaded_}) {
      HKEY profile = nullptr;
      if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, (kProfileList + sid).c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                          &profile, nullptr))
        return;
      RegCloseKey(profile);
    }
    ready_ = true;
  }
  ~SecondUserHive() {
    RegUnLoadKeyW(HKEY_USERS, loaded_.c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kProfileList + loaded_).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, (kProfileList + unloaded_).c_str());
    if (!file_.empty()) DeleteFileW(file_.c_str());
  }
  SecondUserHive(const SecondUserHive&) = delete;
  SecondUserHive& operator=(const SecondUserHive&) = delete;

  bool ready() const { return ready_; }
  // Below HKEY_USERS: the loaded user's key path, and the listed user that is not loaded.
  std::wstring loadedKey(const std::wstring& subkey) const { return loaded_ + L"\\" + subkey; }
  std::wstring unloadedKey(const std::wstring& subkey) const { return unloaded_ + L"\\" + subkey; }

 private:
  static inline const std::wstring kProfileList = L"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList\\";
  static bool enablePrivilege(const wchar_t* name) {
    HANDLE token = nullptr;
    if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    const bool ok = LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) &&
                    AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) &&
                    GetLastError() == ERROR_SUCCESS;
    CloseHandle(token);
    return ok;
  }
  ProfileListLock lock_;  // first member: taken before the users are listed, released after
  std::wstring loaded_, unloaded_, file_;
  bool ready_ = false;
};

}  // namespace rp::test
