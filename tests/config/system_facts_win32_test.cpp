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
  // Wine's record: product type 28, service pack 1, 64-bit prefix.
  EXPECT_EQ(facts.productInfoType, 28u);
  EXPECT_EQ(facts.servicePackText, "Service Pack 1");
  EXPECT_EQ(name, prefix + " Ultimate N x64 Service Pack 1");
  EXPECT_EQ(systemName(1), prefix + " Ultimate N x64");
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
  // A file made in system32 with redirection off is in the 64-bit folder, which a 32-bit program
  // does not see with redirection on (system32 is then syswow64).
  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  const std::wstring probe = std::wstring(windows) + L"\\system32\\rp_redirection_probe_" +
                             std::to_wstring(GetCurrentProcessId()) + L".txt";
  void* slot = nullptr;
  ASSERT_TRUE(disableFsRedirection(&slot));
  HANDLE file = CreateFileW(probe.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  CloseHandle(file);
  EXPECT_NE(GetFileAttributesW(probe.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(revertFsRedirection(slot));
  EXPECT_EQ(GetFileAttributesW(probe.c_str()), INVALID_FILE_ATTRIBUTES);
  ASSERT_TRUE(disableFsRedirection(&slot));
  EXPECT_TRUE(DeleteFileW(probe.c_str()));
  EXPECT_TRUE(revertFsRedirection(slot));
}

TEST(SystemFactsOnWine, UserName) {
  std::u16string name = userName();
  EXPECT_FALSE(name.empty());
  EXPECT_LE(name.size(), 255u);
}

}  // namespace
}  // namespace rp
