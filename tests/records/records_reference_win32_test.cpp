// The uninstall entry as the registry holds it: every value name with its type, for a rich entry and
// for a plain one, and the configured full-path value outside the entry. (The writing order is the
// plan's, checked portably; the registry may enumerate values sorted.)
#include <gtest/gtest.h>

#include <algorithm>

#include "core/text.h"
#include "records/uninstall_entry_win32.h"

namespace rp {
namespace {

// Writes real entries below HKEY_LOCAL_MACHINE and reads them back, which normally needs
// administrator rights. Each test works on a key name of its own and removes it before and after.
class UninstallEntryReferenceRegistry : public ::testing::Test {
 protected:
  void SetUp() override {
    // The process id keeps two runs at the same time apart, and the test name keeps the tests of
    // one run apart. Both go into the key name and, through otherKey, into the second key.
    name_ = u"RP Reference " + fromWide(std::to_wstring(GetCurrentProcessId()).c_str()) + u" " +
            latin1ToUtf16(::testing::UnitTest::GetInstance()->current_test_info()->name());
    RemoveUninstallEntry(name_);
    // RegDeleteKeyW removes a key only if it has no subkeys, which suffices because the test puts
    // nothing but a value there.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, asWide(otherKey()));
  }
  void TearDown() override {
    RemoveUninstallEntry(name_);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, asWide(otherKey()));
  }
  std::u16string otherKey() const { return u"Software\\" + name_; }

  // "Name:TYPE" for every value of the product's subkey, sorted.
  std::vector<std::string> values() {
    std::vector<std::string> out;
    HKEY key = nullptr;
    std::u16string path = std::u16string(kUninstallKeyPath) + u"\\" + name_;
    // A missing key gives an empty list, so a failed write shows as a mismatch and not as a crash.
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, asWide(path), 0, KEY_READ, &key) != ERROR_SUCCESS) return out;
    for (DWORD i = 0;; ++i) {
      wchar_t valueName[256];
      // The length goes in as the buffer size and comes out as the length of the name without its
      // terminator. It must be set again for each value, or the next longer name would no longer
      // fit.
      DWORD length = 256, type = 0;
      if (RegEnumValueW(key, i, valueName, &length, nullptr, &type, nullptr, nullptr) != ERROR_SUCCESS) break;
      // Any other registry type becomes "?", which matches no expected line.
      const char* typeName = type == REG_SZ ? "SZ" : type == REG_EXPAND_SZ ? "EXPAND_SZ" : type == REG_DWORD ? "DWORD" : "?";
      out.push_back(utf16ToUtf8(fromWide(valueName, length)) + ":" + typeName);
    }
    RegCloseKey(key);
    // Both sides are sorted before they are compared, so the enumeration order does not matter.
    std::sort(out.begin(), out.end());
    return out;
  }

  std::u16string name_;
};

TEST_F(UninstallEntryReferenceRegistry, RichEntryNamesTypesAndOrder) {
  UninstallEntry e;
  e.keyName = name_;
  e.uninstallerPath = u"C:\\Prog\\Tool\\un\\uninstall.exe";
  e.displayName = u"Tool";
  e.installSource = u"D:\\setup.exe";
  e.publisher = u"Acme";
  e.installed64 = false;
  e.displayVersion = "2.15.3";
  e.noDowngradeBelow = "1.0";
  e.displayIcon = u"C:\\Prog\\Tool\\un\\product.ico";
  e.productRegistry = u"Acme\\Tool";
  e.productStartMenu = u"Acme Tool";
  e.sharedPath = u"C:\\Prog\\Shared";
  e.productFonts = "tool.ttf";
  // 0x8000 is set as in the portable rich entry, so the bitmap values are written too.
  e.flags = 0x8004;
  e.flags2 = 0x40000;
  e.uninstallBatch1 = "echo one";
  e.uninstallBatch2 = "echo two";
  e.sharedFiles = "\"C:\\Prog\\Shared\\a.dll\"";
  e.uninstallSubdir = u"un";
  e.addToPathSubfolder = u"bin";
  e.shortcutMode = 1;
  e.notifyUrl = "http://example.test/";
  e.supportOffer = "http://support.test/";
  e.desktopFolder = u"Acme";
  e.installedBytes = 5 * 1024 * 1024;
  e.monoColor = false;
  e.bitmapPresent = true;
  e.bitmapSize = 120;
  e.bitmapTpi = 2;
  e.stretchMode = 4;
  // Readme must keep its expandable type. "Where" names a full path and belongs in the other key,
  // which is why it is missing from the expected list and checked separately below.
  e.configuredValues = {{"HelpLink", 1, u"http://help.test/"}, {"Readme", 2, u"%SystemRoot%\\x.txt"},
                        {"NoModify", 4, u"1"},
                        {"\\HKLM\\" + utf16ToNarrow(otherKey(), kCodePage1252) + "\\Where", 1, u"there"}};
  e.installLocation = u"C:\\Prog\\Tool";
  std::string summary;
  ASSERT_TRUE(WriteUninstallEntry(e, summary)) << summary;
  EXPECT_EQ(summary, "");
  // Includes values the entry did not set, such as DisplayTitle, TitleFont and InstallDate: these
  // are written with whatever default applies. Values planned as narrow text arrive as ordinary
  // REG_SZ.
  std::vector<std::string> expected = {
      "UninstallString:SZ", "QuietUninstallString:SZ", "DisplayName:SZ", "InstallSource:SZ", "Publisher:SZ",
      "Bitness:DWORD", "DisplayVersion:SZ", "NoDowngradeBelow:SZ", "DisplayIcon:SZ", "VersionMajor:DWORD",
      "VersionMinor:DWORD", "ProductRegistry:SZ", "ProductStartMenu:SZ", "SharedPath:SZ", "ProductFonts:SZ",
      "ProductFlags:SZ", "ProductFlags2:SZ", "UninstallBatch1:SZ", "UninstallBatch2:SZ", "SharedFiles:SZ",
      "UninstallSubdir:SZ", "AddToPathSubfolder:SZ", "ShortcutMode:DWORD", "NotifyURL:SZ", "SupportOffer:SZ",
      "DesktopFolder:SZ", "EstimatedSize:DWORD", "DisplayTitle:SZ", "TitleColor:DWORD", "TitleSize:SZ",
      "TopColor:DWORD", "BottomColor:DWORD", "MonoColor:DWORD", "TitleShadow:DWORD", "TitlePosition:DWORD",
      "TitleFont:SZ", "TaskbarText:SZ", "CopyrightText:SZ", "CopyrightFont:SZ", "CopyrightSize:SZ",
      "CopyrightColor:SZ", "CopyrightPos:DWORD", "BitmapSize:DWORD", "BitmapTPI:DWORD", "StretchMode:DWORD",
      "HelpLink:SZ", "Readme:EXPAND_SZ", "NoModify:DWORD", "InstallLocation:SZ", "InstallDate:SZ"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(values(), expected);

  RegistryKey other;
  // Opened as an existing key, so the check cannot create the key it is looking for.
  ASSERT_NE(other.openKey(HKEY_LOCAL_MACHINE, otherKey(), kRegOpenExisting, kRegistryRead), kRegOpenFailed);
  EXPECT_EQ(other.readText(u"Where"), u"there");
}

TEST_F(UninstallEntryReferenceRegistry, PlainEntryLeavesOutWhatIsEmpty) {
  UninstallEntry e;
  e.keyName = name_;
  e.uninstallerPath = u"C:\\P\\uninstall.exe";
  e.displayName = u"P";
  e.installSource = u"D:\\setup.exe";
  e.displayVersion = "2";
  // 100 bytes round down to 0 kilobytes, so EstimatedSize is missing from the expected list.
  e.installedBytes = 100;
  e.installLocation = u"C:\\P";
  std::string summary;
  ASSERT_TRUE(WriteUninstallEntry(e, summary)) << summary;
  std::vector<std::string> expected = {
      "UninstallString:SZ", "QuietUninstallString:SZ", "DisplayName:SZ", "InstallSource:SZ", "Bitness:DWORD",
      "DisplayVersion:SZ", "ProductFlags:SZ", "ProductFlags2:SZ", "DisplayTitle:SZ", "TitleColor:DWORD",
      "TitleSize:SZ", "TopColor:DWORD", "MonoColor:DWORD", "TitleShadow:DWORD", "TitlePosition:DWORD",
      "TitleFont:SZ", "TaskbarText:SZ", "CopyrightText:SZ", "CopyrightFont:SZ", "CopyrightSize:SZ",
      "CopyrightColor:SZ", "CopyrightPos:DWORD", "InstallLocation:SZ", "InstallDate:SZ"};
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(values(), expected);
}

}  // namespace
}  // namespace rp
