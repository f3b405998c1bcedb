#include <gtest/gtest.h>

#include <algorithm>
#include <string>

#include "core/fatal.h"
#include "core/registry_win32.h"
#include "tests/support/profile_list_lock_win32.h"

namespace rp {
namespace {

const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

const std::u16string kProfileList = u"SOFTWARE\\Microsoft\\Windows NT\\CurrentVersion\\ProfileList";
// One key per test process: ctest runs these tests in parallel, and each one cleans its key in
// every user's hive.
std::u16string processSubkey() {
  std::string pid = std::to_string(GetCurrentProcessId());
  return u"Software\\RpSystemTests\\AllUsers" + std::u16string(pid.begin(), pid.end());
}
const std::u16string kSubkey = processSubkey();

bool enablePrivilege(const wchar_t* name) {
  HANDLE token = nullptr;
  if (!OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) return false;
  TOKEN_PRIVILEGES privileges = {};
  privileges.PrivilegeCount = 1;
  privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
  bool ok = LookupPrivilegeValueW(nullptr, name, &privileges.Privileges[0].Luid) &&
            AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr) && GetLastError() == ERROR_SUCCESS;
  CloseHandle(token);
  return ok;
}

bool keyExists(HKEY root, const std::u16string& subkey) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, w(subkey), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

std::u16string valueOf(const std::u16string& hiveKey, const std::u16string& name) {
  wchar_t buffer[256] = {};
  DWORD size = sizeof buffer - 2;
  if (RegGetValueW(HKEY_USERS, w(hiveKey), w(name), RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return u"<none>";
  return std::u16string(reinterpret_cast<char16_t*>(buffer));
}

// A second user: a hive file saved from an empty key and loaded under HKEY_USERS with the backup
// and restore privileges, listed in the profile list; a third user is listed but not loaded.
// (On Wine the hive file is in Wine's text registry format, which RegSaveKey writes.)
class AllUsersTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string test = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    DWORD salt = GetCurrentProcessId();
    loaded_ = u"S-1-5-21-7000-" + number(salt) + u"-1-1001";
    unloaded_ = u"S-1-5-21-7000-" + number(salt) + u"-1-1002";
    ASSERT_TRUE(enablePrivilege(SE_BACKUP_NAME));
    ASSERT_TRUE(enablePrivilege(SE_RESTORE_NAME));

    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    hiveFile_ = std::u16string(reinterpret_cast<char16_t*>(temp)) + u"rp_hive_" + number(salt) + u".dat";
    DeleteFileW(w(hiveFile_));
    const std::u16string source = u"Software\\RpSystemTests\\HiveSource" + number(salt);
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_CURRENT_USER, w(source), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSaveKeyW(key, w(hiveFile_), nullptr), ERROR_SUCCESS);
    RegCloseKey(key);
    RegDeleteTreeW(HKEY_CURRENT_USER, w(source));
    ASSERT_EQ(RegLoadKeyW(HKEY_USERS, w(loaded_), w(hiveFile_)), ERROR_SUCCESS);

    for (const std::u16string& sid : {loaded_, unloaded_}) {
      HKEY profile = nullptr;
      ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, w(kProfileList + u"\\" + sid), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                                &profile, nullptr),
                ERROR_SUCCESS);
      RegCloseKey(profile);
    }
    cleanUserKeys();
  }
  void TearDown() override {
    cleanUserKeys();
    RegUnLoadKeyW(HKEY_USERS, w(loaded_));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, w(kProfileList + u"\\" + loaded_));
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, w(kProfileList + u"\\" + unloaded_));
    DeleteFileW(w(hiveFile_));
  }
  // The current user is in the profile list too; its copy is removed like the others.
  void cleanUserKeys() {
    for (const std::u16string& user : registryUsers()) RegDeleteTreeW(HKEY_USERS, w(user + u"\\" + kSubkey));
  }
  static std::u16string number(DWORD n) {
    std::string digits = std::to_string(n);
    return std::u16string(digits.begin(), digits.end());
  }
  std::u16string currentUser() const {
    for (const std::u16string& user : registryUsers())
      if (user != loaded_ && user != unloaded_ && user.rfind(u"S-1-5-21-7000-", 0) != 0) return user;
    return {};
  }
  test::ProfileListLock lock_;  // held from before SetUp lists the users until they are gone
  std::u16string loaded_, unloaded_, hiveFile_;
};

TEST_F(AllUsersTest, UsersComeFromTheProfileList) {
  std::vector<std::u16string> users = registryUsers();
  EXPECT_NE(std::find(users.begin(), users.end(), loaded_), users.end());
  EXPECT_NE(std::find(users.begin(), users.end(), unloaded_), users.end());
  EXPECT_FALSE(currentUser().empty());
}

TEST_F(AllUsersTest, WriteReachesEveryLoadedHiveAndSkipsTheUnloadedOne) {
  ASSERT_TRUE(allUsersWriteValue(kSubkey, u"Setting", RegistryValue::ofText(u"on")));
  EXPECT_EQ(valueOf(loaded_ + u"\\" + kSubkey, u"Setting"), u"on");
  EXPECT_EQ(valueOf(currentUser() + u"\\" + kSubkey, u"Setting"), u"on");
  EXPECT_FALSE(keyExists(HKEY_USERS, unloaded_));  // nothing was created for the unloaded user
  // The 64-bit view bits reach the user hives too (they are not redirected).
  ASSERT_TRUE(allUsersWriteValue(kSubkey, u"Count", RegistryValue::ofNumber(7), 0, kRegistryView64));
  RegistryKey key;
  ASSERT_TRUE(key.openKey(HKEY_USERS, std::u16string_view(loaded_ + u"\\" + kSubkey), kRegOpenExisting, kRegistryRead));
  uint32_t count = 0;
  EXPECT_TRUE(key.readNumber(u"Count", count));
  EXPECT_EQ(count, 7u);
}

TEST_F(AllUsersTest, CreateAndDeleteKeys) {
  ASSERT_TRUE(allUsersCreateKey(kSubkey + u"\\Child"));
  EXPECT_TRUE(keyExists(HKEY_USERS, loaded_ + u"\\" + kSubkey + u"\\Child"));
  // Without a subkey nothing is deleted: the users' whole hives are never the target.
  for (const char16_t* noName : {u"", u"\\"}) EXPECT_FALSE(allUsersDeleteKey(noName));
  EXPECT_TRUE(keyExists(HKEY_USERS, loaded_ + u"\\" + kSubkey + u"\\Child"));
  EXPECT_TRUE(keyExists(HKEY_USERS, currentUser() + u"\\" + kSubkey + u"\\Child"));
  // Keys that still have subkeys stay with the uninstaller's flag, and that is no failure.
  EXPECT_TRUE(allUsersDeleteKey(kSubkey, kRegDeleteKeepIfSubkeys));
  EXPECT_TRUE(keyExists(HKEY_USERS, loaded_ + u"\\" + kSubkey + u"\\Child"));
  EXPECT_TRUE(allUsersDeleteKey(kSubkey));
  EXPECT_FALSE(keyExists(HKEY_USERS, loaded_ + u"\\" + kSubkey));
  EXPECT_FALSE(keyExists(HKEY_USERS, currentUser() + u"\\" + kSubkey));
  EXPECT_TRUE(allUsersDeleteKey(kSubkey));  // not found is no failure either
}

TEST_F(AllUsersTest, DeleteValueRemovesKeysLeftEmpty) {
  ASSERT_TRUE(allUsersWriteValue(kSubkey, u"A", RegistryValue::ofText(u"1")));
  // In the current user's hive the key keeps another value.
  ASSERT_EQ(RegSetKeyValueW(HKEY_USERS, w(currentUser() + u"\\" + kSubkey), L"Other", REG_SZ, L"x", 4), ERROR_SUCCESS);
  EXPECT_TRUE(allUsersDeleteValue(kSubkey, u"A", kRegDeleteEmptyKey));
  EXPECT_FALSE(keyExists(HKEY_USERS, loaded_ + u"\\" + kSubkey));
  EXPECT_TRUE(keyExists(HKEY_USERS, currentUser() + u"\\" + kSubkey));
  EXPECT_EQ(valueOf(currentUser() + u"\\" + kSubkey, u"A"), u"<none>");
  EXPECT_EQ(valueOf(currentUser() + u"\\" + kSubkey, u"Other"), u"x");
  // Deleting what is no longer there succeeds.
  EXPECT_TRUE(allUsersDeleteValue(kSubkey, u"A"));
}

// A required value that is missing goes through the fatal-error hook with the key's display path.
[[noreturn]] void throwMessage(const std::string& message) { throw message; }

TEST(RegistryRequired, MissingValueIsFatal) {
  FatalNarrowCallback previousNarrow = fatalNarrowCallback();
  FatalWideCallback previousWide = fatalWideCallback();
  setFatalCallbacks(throwMessage, nullptr);
  setRegistryProgramName("Tool Setup");
  RegistryKey key;
  ASSERT_TRUE(key.openPath(std::u16string_view(u"\\HKCU\\Software"), kRegOpenExisting, kRegistryRead));
  std::string message;
  try {
    RegistryValue value;
    key.read(u"RpSystemTestsMissing", value, kRegReadRequired | kRegReadWide);
  } catch (const std::string& text) {
    message = text;
  }
  setFatalCallbacks(previousNarrow, previousWide);
  setRegistryProgramName("");
  EXPECT_EQ(message, requiredRegistryValueMessage("Tool Setup", "HKEY_CURRENT_USER\\Software\\", "RpSystemTestsMissing"));
}

}  // namespace
}  // namespace rp
