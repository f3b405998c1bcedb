/*
 * Writes uninstall entries to the real registry and checks them both value by value and through
 * ReadUninstallEntry. The fixture supplies a product name, a filled-in entry and helpers that open
 * the product's key; the tests vary the entry, write it and inspect what is left. Because the
 * entry lives under HKEY_LOCAL_MACHINE, the process normally has to run elevated. The summary
 * string collects problems with single values, while the return value tells whether the entry as a
 * whole was written.
 */
#include "records/uninstall_entry_win32.h"

#include <gtest/gtest.h>

#include "core/text.h"

namespace rp {
namespace {

// Each test uses its own product name; the entry is removed afterwards.
class UninstallEntryRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id and the test name keep overlapping runs from sharing a key.
    name_ = u"RP Records Test " + fromWide(std::to_wstring(GetCurrentProcessId()).c_str()) + u" " +
            latin1ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    // Windows reuses process ids, so an aborted run may have left an entry under this very name.
    RemoveUninstallEntry(name_);
  }
  void TearDown() override { RemoveUninstallEntry(name_); }

  UninstallEntry entry() const {
    UninstallEntry e;
    e.keyName = name_;
    e.uninstallerPath = u"C:\\Program Files\\RP Sample\\uninstall.exe";
    e.displayName = u"RP Sample — Édition";
    e.installSource = u"C:\\Downloads\\setup.exe";
    e.publisher = u"Sample Company";
    e.displayVersion = "2.15.3";
    e.flags = 0x8004;
    e.flagsHigh = 0x80000;
    e.flags2 = 0x40000;
    e.uninstallBatch1 = "echo one";
    e.installedBytes = 5 * 1024 * 1024;
    e.displayTitle = u"Sample";
    e.taskbarText = u"Sample Setup";
    e.copyrightColor = 0xFEFCEC;
    e.installLocation = u"C:\\Program Files\\RP Sample";
    return e;
  }

  // Opens only an existing key, so that a check cannot create the entry it is looking for.
  bool openProduct(RegistryKey& key) {
    return key.openKey(HKEY_LOCAL_MACHINE, std::u16string(kUninstallKeyPath) + u"\\" + name_, kRegOpenExisting,
                       kRegistryRead) != kRegOpenFailed;
  }
  // Asks for the type alone, without data. For a missing value the result is 0 (REG_NONE), which
  // matches neither type compared here.
  DWORD type(RegistryKey& key, const char16_t* value) {
    DWORD t = 0;
    RegQueryValueExW(key.handle(), asWide(value), nullptr, &t, nullptr, nullptr);
    return t;
  }

  std::u16string name_;
};

TEST_F(UninstallEntryRegistry, WritesTheValuesAndReadsThemBack) {
  std::string summary;
  ASSERT_TRUE(WriteUninstallEntry(entry(), summary)) << summary;
  // True alone does not mean that every value was saved; an empty summary does, as the configured
  // values test shows.
  EXPECT_EQ(summary, "");
  RegistryKey key;
  ASSERT_TRUE(openProduct(key));
  EXPECT_EQ(key.readText(u"UninstallString"), u"\"C:\\Program Files\\RP Sample\\uninstall.exe\" /u:\"" + name_ + u"\"");
  EXPECT_EQ(key.readText(u"QuietUninstallString"),
            u"\"C:\\Program Files\\RP Sample\\uninstall.exe\" /a /u:\"" + name_ + u"\"");
  EXPECT_EQ(key.readText(u"DisplayName"), u"RP Sample — Édition");
  EXPECT_EQ(key.readText(u"ProductFlags"), u"2251799813718020");  // 0x80000 << 32 | 0x8004
  EXPECT_EQ(type(key, u"ProductFlags"), DWORD(REG_SZ));
  std::uint32_t n = 0;
  ASSERT_TRUE(key.readNumber(u"VersionMajor", n));
  EXPECT_EQ(n, 2u);
  ASSERT_TRUE(key.readNumber(u"VersionMinor", n));
  EXPECT_EQ(n, 15u);
  ASSERT_TRUE(key.readNumber(u"EstimatedSize", n));
  EXPECT_EQ(n, 5120u);
  EXPECT_EQ(type(key, u"EstimatedSize"), DWORD(REG_DWORD));
  ASSERT_TRUE(key.readNumber(u"MonoColor", n));
  EXPECT_EQ(n, 1u);
  EXPECT_FALSE(key.valueExists(std::u16string_view(u"BottomColor")));
  EXPECT_FALSE(key.valueExists(std::u16string_view(u"ShortcutMode")));
  // entry() assigns no installDate, so only the length of a YYYYMMDD date is checked.
  EXPECT_EQ(key.readText(u"InstallDate").size(), 8u);
  key.closeAll();

  UninstalledProduct product;
  ASSERT_EQ(ReadUninstallEntry(name_, product), UninstallEntryStatus::Ok);
  EXPECT_EQ(product.displayName, u"RP Sample — Édition");
  EXPECT_EQ(product.installLocation, u"C:\\Program Files\\RP Sample");
  EXPECT_EQ(product.flags, 0x8004u);
  EXPECT_EQ(product.flagsHigh, 0x80000u);
  EXPECT_EQ(product.flags2, 0x40000u);
  EXPECT_EQ(product.displayVersion, "2.15.3");
  EXPECT_EQ(product.taskbarText, u"Sample Setup");
  EXPECT_EQ(product.copyrightColor, 0xFEFCECu);
  EXPECT_EQ(product.bitmapTpi, -1);
}

TEST_F(UninstallEntryRegistry, ReinstallationRemovesValuesThatBecameEmpty) {
  std::string summary;
  ASSERT_TRUE(WriteUninstallEntry(entry(), summary));
  UninstallEntry second = entry();
  second.publisher.clear();
  second.uninstallBatch1.clear();
  // The changes up to monoColor each turn a written value into a removal: "3" has no dot and so no
  // version numbers, and 100 bytes is 0 KiB. Values the plan does not touch carry over from the
  // earlier entry, so one that was merely skipped would still be found below.
  second.displayVersion = "3";
  second.installedBytes = 100;
  second.monoColor = false;
  second.bottomColor = 0x00FF00;
  ASSERT_TRUE(WriteUninstallEntry(second, summary));
  RegistryKey key;
  ASSERT_TRUE(openProduct(key));
  for (const char16_t* gone : {u"Publisher", u"UninstallBatch1", u"VersionMajor", u"VersionMinor", u"EstimatedSize"})
    EXPECT_FALSE(key.valueExists(std::u16string_view(gone))) << utf16ToUtf8(gone);
  std::uint32_t n = 0;
  ASSERT_TRUE(key.readNumber(u"BottomColor", n));
  EXPECT_EQ(n, 0x00FF00u);
  EXPECT_EQ(key.readText(u"DisplayVersion"), u"3");
}

// The entry is made under "<name>.partial" and renamed into place: values of the earlier entry
// that the plan does not touch carry over, a partial key an interrupted run left is replaced,
// and a write that fails leaves the earlier entry as it was.
TEST_F(UninstallEntryRegistry, IsMadeUnderATemporaryNameAndRenamedWhenWhole) {
  const std::u16string path = std::u16string(kUninstallKeyPath) + u"\\" + name_;
  const std::u16string partial = path + u".partial";
  std::string summary;
  ASSERT_TRUE(WriteUninstallEntry(entry(), summary));
  RegistryKey earlier;
  ASSERT_NE(earlier.openKey(HKEY_LOCAL_MACHINE, path, kRegOpenExisting, kRegistryRead | kRegistryWrite), kRegOpenFailed);
  // This name is not in the plan, so it can survive the second write only by being carried over.
  ASSERT_TRUE(earlier.writeText(u"WrittenByAnotherStep", u"kept"));
  earlier.closeAll();
  RegistryKey stale;  // an interrupted run's partial entry
  // 0 in place of kRegOpenExisting lets the key be created. If its Stale value turned up in the
  // finished entry, the old partial key would have been reused instead of replaced.
  ASSERT_NE(stale.openKey(HKEY_LOCAL_MACHINE, partial, 0, kRegistryRead | kRegistryWrite), kRegOpenFailed);
  ASSERT_TRUE(stale.writeText(u"Stale", u"yes"));
  stale.closeAll();

  UninstallEntry second = entry();
  second.displayVersion = "3";
  ASSERT_TRUE(WriteUninstallEntry(second, summary)) << summary;
  RegistryKey key;
  ASSERT_TRUE(openProduct(key));
  EXPECT_EQ(key.readText(u"DisplayVersion"), u"3");
  EXPECT_EQ(key.readText(u"WrittenByAnotherStep"), u"kept");
  EXPECT_FALSE(key.valueExists(std::u16string_view(u"Stale")));
  key.closeAll();
  RegistryKey gone;
  EXPECT_EQ(gone.openKey(HKEY_LOCAL_MACHINE, partial, kRegOpenExisting, kRegistryRead), kRegOpenFailed);

  UninstallEntry broken = entry();
  broken.displayVersion = "4";
  // Type 3 makes the whole write fail, so finding version 3 rather than 4 afterwards shows that
  // the final key was not touched.
  broken.configuredValues = {{"Bad", 3, u"x"}};
  UninstallEntryWriteHooks hooks;
  // The hook does nothing and returns, which lets the writer go on to report failure through its
  // result.
  hooks.corrupt = [](int) {};
  EXPECT_FALSE(WriteUninstallEntry(broken, summary, hooks));
  ASSERT_TRUE(openProduct(key));
  EXPECT_EQ(key.readText(u"DisplayVersion"), u"3");
  key.closeAll();
  EXPECT_EQ(gone.openKey(HKEY_LOCAL_MACHINE, partial, kRegOpenExisting, kRegistryRead), kRegOpenFailed);
}

TEST_F(UninstallEntryRegistry, ConfiguredValuesAndTheCorruptType) {
  UninstallEntry e = entry();
  std::u16string otherKey = u"Software\\RP Records Test " + name_;
  e.configuredValues = {{"HelpLink", 1, u"%InstallDir%\\help.htm"},
                        {"Count", 4, u"42"},
                        {"\\HKCU\\" + utf16ToNarrow(otherKey, kCodePage1252) + "\\Where", 1, u"there"},
                        {"NOPREFIX\\Key\\Value", 1, u"x"}};
  e.installFolderRegistryValue = "\\HKCU\\" + utf16ToNarrow(otherKey, kCodePage1252) + "\\Folder";
  UninstallEntryWriteHooks hooks;
  hooks.expand = [](const std::u16string& s) {
    std::u16string out = s;
    if (out.rfind(u"%InstallDir%", 0) == 0) out.replace(0, 12, u"C:\\RP");
    return out;
  };
  std::string summary;
  // One configured value that cannot be saved does not fail the write: the result stays true and
  // the summary names the value. Searching with rfind from position 0 is a starts-with test, which
  // leaves the reason after the colon open.
  EXPECT_TRUE(WriteUninstallEntry(e, summary, hooks));
  EXPECT_EQ(summary.rfind("Failed to save data in registry key \"NOPREFIX\\Key\\Value\": ", 0), 0u) << summary;
  RegistryKey key;
  ASSERT_TRUE(openProduct(key));
  EXPECT_EQ(key.readText(u"HelpLink"), u"C:\\RP\\help.htm");
  std::uint32_t n = 0;
  ASSERT_TRUE(key.readNumber(u"Count", n));
  EXPECT_EQ(n, 42u);
  key.closeAll();
  RegistryKey other;
  ASSERT_NE(other.openKey(HKEY_CURRENT_USER, otherKey, kRegOpenExisting, kRegistryRead), kRegOpenFailed);
  EXPECT_EQ(other.readText(u"Where"), u"there");
  EXPECT_EQ(other.readText(u"Folder"), u"C:\\Program Files\\RP Sample");
  other.closeAll();
  RegistryKey software;
  software.openKey(HKEY_CURRENT_USER, u"Software", kRegOpenExisting, kRegistryRead | kRegistryWrite);
  // TearDown removes the product's entry by name, so this extra key is deleted here. substr(9)
  // drops "Software\" and leaves a name relative to the opened key.
  software.deleteKey(otherKey.substr(9));

  // Starting from 0 shows that the 200 expected below came through the hook.
  int corruptCode = 0;
  e.configuredValues = {{"Bad", 3, u"x"}};
  hooks.corrupt = [&corruptCode](int code) { corruptCode = code; };
  EXPECT_FALSE(WriteUninstallEntry(e, summary, hooks));
  EXPECT_EQ(corruptCode, 200);
}

TEST_F(UninstallEntryRegistry, MissingAndCorruptEntries) {
  UninstalledProduct product;
  EXPECT_EQ(ReadUninstallEntry(name_, product), UninstallEntryStatus::NotInstalled);
  UninstallEntry e = entry();
  // Without an install location the key is there but incomplete. The reader must report that as
  // Corrupt, and keep NotInstalled for a key that is absent.
  e.installLocation.clear();
  std::string summary;
  ASSERT_TRUE(WriteUninstallEntry(e, summary));
  EXPECT_EQ(ReadUninstallEntry(name_, product), UninstallEntryStatus::Corrupt);
  EXPECT_TRUE(RemoveUninstallEntry(name_));
  EXPECT_EQ(ReadUninstallEntry(name_, product), UninstallEntryStatus::NotInstalled);
}

}  // namespace
}  // namespace rp
