#include <gtest/gtest.h>

#include <windows.h>

#include <string>

#include "config/system_facts.h"

namespace rp {
namespace {

// The test machine is Wine reporting Windows 7 SP1 workstation in a 64-bit prefix.
TEST(SystemFactsOnWine, ReportsWineAndWindows7) {
  const SystemFacts& facts = systemFacts();
  EXPECT_EQ(&facts, &systemFacts());  // filled once
  ASSERT_NE(wineVersion(), nullptr);
  EXPECT_EQ(facts.version.platformId, 2u);
  EXPECT_EQ(facts.version.majorVersion, 6u);
  EXPECT_EQ(facts.version.minorVersion, 1u);
  EXPECT_EQ(facts.version.size, sizeof(OSVERSIONINFOEXW));
  EXPECT_TRUE(isWorkstation());
  EXPECT_TRUE(isNTFamily());
  EXPECT_FALSE(is9xFamily());
  EXPECT_TRUE(isWindows7OrLater());
  EXPECT_FALSE(isWindows10OrLater());
  EXPECT_TRUE(isWindows7Workstation());
  EXPECT_TRUE(isNT52ServerOrNewer());

  const std::string prefix = std::string("WINE ") + wineVersion() + " reporting as Windows 7";
  const std::string name = systemName(0);
  EXPECT_EQ(name.substr(0, prefix.size()), prefix) << name;
  EXPECT_EQ(systemName(3), prefix);
  EXPECT_EQ(systemName(4), "7");
  EXPECT_EQ(systemVersionBit(), 0x1000u + 0x40000u);
  EXPECT_EQ(systemCode(), 36u);
  std::u16string wide = systemNameWide(4);
  EXPECT_EQ(wide, u"7");
}

TEST(SystemFactsOnWine, SixtyFourBitPrefix) {
  EXPECT_TRUE(is64BitSystem());
  EXPECT_EQ(bitsText(), u"64");
  EXPECT_NE(systemName(0).find(" x64"), std::string::npos);
  EXPECT_EQ(systemName(2).find(" x64"), std::string::npos);
}

TEST(SystemFactsOnWine, RedirectionSwitch) {
  void* slot = nullptr;
  ASSERT_TRUE(disableFsRedirection(&slot));
  // With redirection off, a 32-bit program sees the 64-bit system folder's own cmd.exe.
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  std::wstring sysnative = std::wstring(windows) + L"\\system32\\cmd.exe";
  EXPECT_NE(GetFileAttributesW(sysnative.c_str()), INVALID_FILE_ATTRIBUTES);
  EXPECT_TRUE(revertFsRedirection(slot));
}

TEST(SystemFactsOnWine, UserName) {
  std::u16string name = userName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 255u);
}

}  // namespace
}  // namespace rp
