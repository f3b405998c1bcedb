// End-to-end records: two installations of one product into one folder, checked through
// "Install.log", "Uninstall.DAT" and the uninstall registry entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "records/uninstall_data.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::readText;

bool registryValue(const std::wstring& key, const wchar_t* name, DWORD* number = nullptr) {
  DWORD value = 0, size = sizeof value;
  LSTATUS status = RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_ANY, nullptr,
                                number ? &value : nullptr, number ? &size : nullptr);
  if (number) *number = value;
  return status == ERROR_SUCCESS;
}

// The local date as the records write it: "yyyy/mm/dd" in the log, "yyyymmdd" in the entry.
std::string localDate(const char* pattern) {
  SYSTEMTIME now;
  GetLocalTime(&now);
  char text[16];
  std::snprintf(text, sizeof text, pattern, now.wYear, now.wMonth, now.wDay);
  return text;
}

std::wstring textValue(const std::wstring& key, const wchar_t* name) {
  wchar_t value[512] = {};
  DWORD size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, value, &size) != ERROR_SUCCESS)
    return L"<missing>";
  return value;
}

size_t count(const std::string& text, const std::string& probe) {
  size_t n = 0;
  for (size_t at = text.find(probe); at != std::string::npos; at = text.find(probe, at + 1)) ++n;
  return n;
}

// Every installation of the test builds a fresh project of the one product.
class RecordsRun : public test::ProductInstallTest {
 protected:
  void SetUp() override { useProduct("RpE2eRecords"); }
  DWORD install(const std::string& version, const std::string& company, size_t size) {
    newProject();
    project->json()["product"]["version"] = version;
    project->json()["product"]["company"] = company;
    project->file("data.bin", std::string(size, 'x'));
    return ProductInstallTest::install();
  }
};

TEST_F(RecordsRun, LogBlocksDataFileAndEntryAcrossAReinstallation) {
  const std::string dayBefore = localDate("%04u/%02u/%02u");
  ASSERT_EQ(install("1.5", "Records Company", 300 * 1024), 1u);
  const std::string dayAfter = localDate("%04u/%02u/%02u");
  fs::path uninstallFolder = folder / "Uninstall";
  std::string log = readText(uninstallFolder / "Install.log");
  const std::string head = "\xEF\xBB\xBFInstallation log for: RpE2eRecords\r\nInstall date: ";
  EXPECT_EQ(log.rfind(head, 0), 0u) << log.substr(0, 300);
  // "yyyy/mm/dd HH:ii:ss" of the local clock.
  const std::string stamp = log.substr(head.size(), 21);
  EXPECT_TRUE(stamp.substr(0, 10) == dayBefore || stamp.substr(0, 10) == dayAfter) << stamp;
  EXPECT_TRUE(stamp[10] == ' ' && stamp[13] == ':' && stamp[16] == ':' && stamp.substr(19) == "\r\n") << stamp;
  EXPECT_NE(log.find("\r\nInstall type: New\r\n"), std::string::npos) << log;
  // The system's long name: Wine reporting Windows 7 SP1 Ultimate N (product type 28), 64-bit.
  using WineVersion = const char*(__cdecl*)();
  const auto wineVersion = reinterpret_cast<WineVersion>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "wine_get_version")));
  ASSERT_NE(wineVersion, nullptr);
  EXPECT_NE(log.find("\r\nInstaller version: 38.0\r\nProduct version: 1.5\r\nOperating system: WINE " +
                     std::string(wineVersion()) + " reporting as Windows 7 Ultimate N x64 Service Pack 1\r\n"),
            std::string::npos)
      << log;
  std::wstring installDate = textValue(key(), L"InstallDate");
  std::string date(installDate.begin(), installDate.end());
  auto undated = [](std::string day) { return day.erase(7, 1).erase(4, 1); };  // "yyyymmdd"
  EXPECT_TRUE(date == undated(dayBefore) || date == undated(dayAfter)) << date;
  EXPECT_EQ(log.find("*****"), std::string::npos);

  UninstallData data = ParseUninstallData(readText(uninstallFolder / "Uninstall.DAT"));
  EXPECT_EQ(data.strings.size(), 31u);
  EXPECT_FALSE(data.strings[53].empty());  // the confirmation question of the uninstaller
  ASSERT_FALSE(data.mainEntries.empty());
  std::string installed = toNarrowPath(fromWide((folder / "data.bin").wstring()));
  EXPECT_NE(std::find(data.mainEntries.begin(), data.mainEntries.end(), installed), data.mainEntries.end());

  DWORD n = 0;
  EXPECT_TRUE(registryValue(key(), L"Publisher"));
  ASSERT_TRUE(registryValue(key(), L"VersionMajor", &n));
  EXPECT_EQ(n, 1u);
  ASSERT_TRUE(registryValue(key(), L"VersionMinor", &n));
  EXPECT_EQ(n, 5u);
  ASSERT_TRUE(registryValue(key(), L"EstimatedSize", &n));
  EXPECT_GE(n, 300u);

  // Second installation: no company, a version without a dot.
  ASSERT_EQ(install("2", "", 10), 1u);
  log = readText(uninstallFolder / "Install.log");
  EXPECT_EQ(count(log, "\xEF\xBB\xBF"), 1u);
  EXPECT_EQ(count(log, "\r\n\r\n**********************************************\r\nInstallation log for: RpE2eRecords\r\n"), 1u);
  EXPECT_NE(log.find("\r\nInstall type: Reinstall\r\n"), std::string::npos) << log;
  EXPECT_NE(log.find("\r\nProduct version: 2\r\nOverwriting version: 1.5\r\n"), std::string::npos) << log;
  EXPECT_FALSE(registryValue(key(), L"Publisher"));
  EXPECT_FALSE(registryValue(key(), L"VersionMajor"));
  EXPECT_FALSE(registryValue(key(), L"VersionMinor"));
}

}  // namespace
}  // namespace rp
