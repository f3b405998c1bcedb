// End-to-end records: two installations of one product into one folder, checked through
// "Install.log", "Uninstall.DAT" and the uninstall registry entry.
#include <windows.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <optional>
#include <sstream>

#include "config/system_facts.h"
#include "core/file.h"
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
using test::wide;

// With number left null, both buffer pointers are null, so RegGetValueW only checks that the value
// exists, whatever its type or length. With number set, the data must fit in four bytes; longer
// data make the call fail and the result false.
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

// The search resumes one character after each hit, so overlapping hits count too: "aa" is found
// twice in "aaa".
size_t count(const std::string& text, const std::string& probe) {
  size_t n = 0;
  for (size_t at = text.find(probe); at != std::string::npos; at = text.find(probe, at + 1)) ++n;
  return n;
}

// Every installation of the test builds a fresh project of the one product.
class RecordsRun : public test::ProductInstallTest {
 protected:
  void SetUp() override { useProduct("RpE2eRecords"); }
  // Hides the base install() and ends by calling it. The project has to be renewed first, because
  // the version, company and file size are written into it, and nothing set for an earlier
  // installation may carry over.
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


// The whole bytes of "Install.log" after one run of a product: the byte-order mark or an older
// log converted behind the separator, the header lines that the flags and the version ask for,
// the run log, and the end line or the failure summary; and no log at all after a successful run
// without the "always" flag.
struct LogCase {
  const char* product;
  const char* flags;       // options.flags
  const char* version;     // product.version
  const char* oldLog;      // "Install.log" in Windows-1252 before the run, or nullptr
  bool blockUninstallData; // a folder in the way of "Uninstall.DAT": a failure entry
  bool missingLaunch;      // /r: names a program that does not exist
  bool crashInPostBatch;   // the installer faults while its Post-Installation Batch runs
  bool logWritten;
  bool noFiles = false;    // an empty archive: every later step still runs
  const char* name = nullptr;  // product.name in UTF-8 (nullptr: the product, as the folder)
  bool steps = false;          // steps of the run that log in a fixed order
  bool folderShortcut = false; // a configured shortcut into the install folder
};

const LogCase kLogCases[] = {
    {"RpE2eLogAlways", "0x44", "2.1", nullptr, false, false, false, true},
    {"RpE2eLogSuccessOnly", "0x4", "2.1", nullptr, false, false, false, false},
    {"RpE2eLogFailedRun", "0x4", "2.1", nullptr, true, false, false, true},
    {"RpE2eLogOlderLog", "0x44", "2.1", "Earlier run \xE9t\xE9 \x80\r\nend\r\n", false, false, false, true},
    {"RpE2eLogNoUninstaller", "0x40", "", nullptr, false, false, false, true},
    {"RpE2eLogLaunchMissing", "0x44", "2.1", nullptr, false, true, false, true},
    {"RpE2eLogCrash", "0x44", "2.1", nullptr, false, false, true, true},
    {"RpE2eLogNoFiles", "0x44", "2.1", nullptr, false, false, false, true, true},
    {"RpE2eLogWideName", "0x44", "2.1", nullptr, false, false, false, true, false, "Wide \xCE\xA9mega \xE2\x82\xAC \xF0\x9F\x94\xA7"},
    {"RpE2eLogSteps", "0x101044", "2.1", nullptr, false, true, false, true, false, nullptr, true, true},
    // Without the every-file log a folder shortcut is still logged, with no empty line before.
    {"RpE2eLogShortcut", "0x44", "2.1", nullptr, false, false, false, true, false, nullptr, false, true},
};

// The log with the one empty line taken out that the look at pending restart operations writes
// (at `at`, right after the file lines) when there are some, recognised by one more empty line
// in front of what follows (`rest`).
std::string withoutPendingRenamesLine(const std::string& log, size_t at, const std::string& rest) {
  if (log.compare(at, rest.size() + 4, "\r\n" + rest + "\r\n") != 0) return log;
  return log.substr(0, at) + log.substr(at + 2);
}

class InstallLogBytes : public test::ProductInstallTest {
 protected:
  // Runs silently; for a crash, faults the installer from a thread of its own while the batch runs.
  DWORD run(const LogCase& c, const std::wstring& extra) {
    if (!c.crashInPostBatch) return install(extra);
    test::BuiltInstaller setup = build();
    if (!setup.ok) return 999;
    std::optional<test::RunningProcess> process =
        test::RunningProcess::start(setup.path.wstring(), commandLine(setup, L"/silent") + extra);
    if (!process) return 998;
    const fs::path started = folder / "batch-started.txt";
    for (int i = 0; i < 1200 && !fs::exists(started) && process->running(); ++i) Sleep(50);
    EXPECT_TRUE(fs::exists(started));
    // A thread that starts at address 0 faults at once; the installer's crash filter takes it.
    HANDLE thread = CreateRemoteThread(process->handle(), nullptr, 0, nullptr, nullptr, 0, nullptr);
    EXPECT_NE(thread, nullptr) << GetLastError();
    if (thread) CloseHandle(thread);
    EXPECT_TRUE(process->wait(60000));
    return process->exitCode().value_or(997);
  }
};

TEST_F(InstallLogBytes, WholeLogOfOneRun) {
  for (const LogCase& c : kLogCases) {
    SCOPED_TRACE(c.product);
    prepare(c.product);
    project->json()["options"]["flags"] = c.flags;
    project->json()["product"]["version"] = c.version;
    if (c.name) project->json()["product"]["name"] = c.name;
    if (!c.noFiles) project->file("a.txt", "a");
    std::string expected = "\xEF\xBB\xBF";
    if (c.oldLog) {
      fs::create_directories(uninstallFolder());
      std::ofstream(uninstallFolder() / "Install.log", std::ios::binary) << c.oldLog;
      expected += utf16ToUtf8(cp1252ToUtf16(c.oldLog)) + "\r\n\r\n**********************************************\r\n";
    }
    if (c.blockUninstallData) fs::create_directories(uninstallFolder() / "Uninstall.DAT");
    std::wstring extra;
    const std::string missing = narrow(folder / "no-such-program.exe");
    if (c.missingLaunch) extra = L" /r:\"" + wide(missing) + L"\"";
    // The run log: the file step's lines, then the later steps' in the order of the run.
    std::string fileLines, runLog;
    if (c.folderShortcut) {
      project->json()["shortcuts"] =
          nlohmann::json::array({{{"target", "a.txt"}, {"name", "Tool"}, {"extraFolder", "%InstallDir%"}}});
      // The every-file log puts an empty line in front of the shortcuts.
      runLog += std::string(c.steps ? "\r\n" : "") + "Shortcut(Tool) >>> " + narrow(folder / "Tool.lnk") + "\r\n";
    }
    if (c.steps) {
      project->json()["options"]["flags2"] = "0x80";  // the batch is named in the log
      project->json()["batches"]["postInstall"] = "echo post-installation output";
      project->json()["batches"]["exit"] = "echo exit output";
      project->json()["firewall"] = "missing.exe;;0;\r\n";
      project->json()["addToPath"] = "nowhere";
      project->file("b.txt", "b");
      fileLines = "a.txt >>> " + narrow(folder / "a.txt") + "\r\nb.txt >>> " + narrow(folder / "b.txt") + "\r\n";
      runLog += "Failed to add firewall exception for \"" + narrow(folder / "missing.exe") +
                "\": file does not exist\r\n"
                "Couldn't add \"" + narrow(folder / "nowhere") + "\" to the PATH because it does not exist.\r\n"
                "\r\nRunning Post-Installation Batch...\r\npost-installation output\r\n\r\n";
    }
    if (c.missingLaunch) runLog += "Launch on exit: " + missing + "\r\n";
    if (c.crashInPostBatch) {
      project->json()["options"]["flags2"] = "0x80";  // the batch is named in the log
      project->json()["batches"]["postInstall"] = "echo started> \"" + narrow(folder / "batch-started.txt") +
                                                  "\"\r\n\"" + narrow(test::toolProgramPath(L"system_probe")) +
                                                  "\" sleep 4000";
      runLog = "\r\nRunning Post-Installation Batch...\r\n";
    }
    // A crash ends with the fault's code.
    EXPECT_EQ(run(c, extra), c.crashInPostBatch ? static_cast<DWORD>(EXCEPTION_ACCESS_VIOLATION) : 1u);
    // The uninstaller and its records are written after the files; the uninstall entry only
    // when "Uninstall.DAT" could be written.
    const bool uninstaller = std::stoul(c.flags, nullptr, 16) & 0x4;
    const bool records = uninstaller && !c.blockUninstallData;
    EXPECT_EQ(fs::exists(uninstallFolder() / "uninstall.exe"), uninstaller);
    EXPECT_EQ(fs::is_regular_file(uninstallFolder() / "Uninstall.DAT"), records);
    EXPECT_EQ(textValue(key(), L"UninstallString") != L"<missing>", records);
    const std::string written = readText(uninstallFolder() / "Install.log");
    if (!c.logWritten) {
      EXPECT_EQ(written, "<missing>");
      TearDown();
      continue;
    }
    const std::string dateLabel = "\r\nInstall date: ";
    const size_t at = written.find(dateLabel);
    ASSERT_NE(at, std::string::npos) << written;
    const std::string date = written.substr(at + dateLabel.size(), 19);
    EXPECT_TRUE(date.size() == 19 && date[4] == '/' && date[7] == '/' && date[10] == ' ' && date[13] == ':' &&
                date[16] == ':')
        << date;
    const std::uint32_t flags = std::stoul(c.flags, nullptr, 16);
    expected += "Installation log for: " + std::string(c.name ? c.name : product.c_str()) + "\r\nInstall date: " + date +
                "\r\n";
    if (flags & 0x4) expected += "Install type: New\r\n";
    expected += "Install location: " + narrow(folder) + "\r\nInstaller version: 38.0\r\n";
    if (*c.version) expected += std::string("Product version: ") + c.version + "\r\n";
    expected += "Operating system: " + systemName(0) + "\r\n\r\n";
    // Restart operations that other programs left pending (in this shared prefix: other tests')
    // are looked through after the files, which starts with an empty line in the run log.
    expected += fileLines;
    const std::string log = withoutPendingRenamesLine(written, expected.size(), runLog);
    expected += runLog + "\r\n";
    if (c.blockUninstallData) {
      expected += "*** FAILURE SUMMARY ***\r\nCould not write " + narrow(uninstallFolder() / "Uninstall.DAT") +
                  "\r\n" + systemErrorText(ERROR_ACCESS_DENIED) + "\r\n\r\n";
    } else if (c.crashInPostBatch) {
      expected += "*** FAILURE SUMMARY ***\r\n\r\n\r\nINSTALLER CRASHED!\r\n";
    } else {
      expected += "Installation complete\r\n";
    }
    if (c.missingLaunch)
      expected += "Failed to launch command: " + missing + "\r\n" + systemErrorText(ERROR_FILE_NOT_FOUND) + "\r\n";
    if (c.crashInPostBatch) {
      // The report follows; its lines are the crash report's own.
      EXPECT_EQ(log.substr(0, expected.size()), expected);
      EXPECT_NE(log.find("Exception code: ", expected.size()), std::string::npos) << log;
    } else {
      EXPECT_EQ(log, expected);
    }
    TearDown();
  }
}

}  // namespace
}  // namespace rp
