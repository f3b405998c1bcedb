// End-to-end: the restart-time file operations around a real installation. The configured file
// deletion rules of the install phase, run against files already in the install folder: what each
// rule deletes, schedules for the restart or leaves, the run log lines it writes, the pending
// deletions and the restart it asks for. And the pending operations of earlier runs on the files
// just installed, which the installation cancels.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "engine/deferred_file_operations_win32.h"
#include "records/uninstall_data.h"
#include "records/uninstall_entry.h"
#include "tests/support/machine_lock_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// The pending rename list as pairs of (source, destination).
std::vector<std::pair<std::wstring, std::wstring>> pendingRenames() {
  std::vector<std::pair<std::wstring, std::wstring>> pairs;
  test::RawValue v = test::rawValue(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager",
                                    L"PendingFileRenameOperations");
  std::wstring all(reinterpret_cast<const wchar_t*>(v.bytes.data()), v.bytes.size() / 2);
  std::vector<std::wstring> strings;
  size_t start = 0;
  for (size_t i = 0; i < all.size(); ++i)
    if (all[i] == L'\0') {
      strings.push_back(all.substr(start, i - start));
      start = i + 1;
    }
  for (size_t i = 0; i + 1 < strings.size(); i += 2) pairs.emplace_back(strings[i], strings[i + 1]);
  return pairs;
}

bool deletionPending(const fs::path& file) {
  for (const auto& [source, destination] : pendingRenames())
    if (destination.empty() && _wcsicmp(source.c_str(), (L"\\??\\" + file.wstring()).c_str()) == 0) return true;
  return false;
}

class FileDeletionRulesRun : public test::ProductRoundTripTest {};

TEST_F(FileDeletionRulesRun, InstallPhaseRulesDeleteScheduleOrLeaveTheirFiles) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  prepareRoundTrip("RpE2eDeletionRules");
  fs::create_directories(folder);
  auto make = [&](const char* name, const std::string& bytes) {
    std::ofstream(folder / name, std::ios::binary) << bytes;
    return folder / name;
  };
  const fs::path old1 = make("a.old", "old"), old2 = make("b.old", "");
  const fs::path emptySize = make("empty.sz", ""), fullSize = make("full.sz", "full");
  const fs::path later = make("later.tmp", "later");
  const fs::path locked = make("locked.dat", "locked"), lockedLater = make("locked.late", "locked");
  const fs::path uninstallOnly = make("keep.un", "kept until the uninstallation");
  // Rule: pattern, condition, value, flags.
  project->json()["fileDeletions"] = json::array({
      {{"path", "*.old"}, {"condition", 5}, {"value", "0"}, {"flags", 4}},                // every size: both go
      {{"path", "%InstallDir%\\*.sz"}, {"condition", 4}, {"value", "0"}, {"flags", 4}},   // only the empty one
      {{"path", "later.tmp"}, {"condition", 0}, {"value", ""}, {"flags", 5}},             // at the restart only
      {{"path", "locked.dat"}, {"condition", 0}, {"value", ""}, {"flags", 4}},            // fails, stays
      {{"path", "locked.late"}, {"condition", 0}, {"value", ""}, {"flags", 6}},           // fails, then scheduled
      {{"path", "keep.un"}, {"condition", 0}, {"value", ""}, {"flags", 8}},               // the uninstaller's
  });
  // /a with the restart question kept, so that the test can answer No.
  project->json()["options"]["askRestartInAutomaticMode"] = true;
  project->json()["options"]["noBackgroundWindow"] = true;
  project->file("x.txt", "x");
  test::BuiltInstaller setup = build();
  ASSERT_TRUE(setup.ok) << setup.error;
  HANDLE held[2] = {CreateFileW(locked.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr),
                    CreateFileW(lockedLater.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr)};
  ASSERT_NE(held[0], INVALID_HANDLE_VALUE);
  ASSERT_NE(held[1], INVALID_HANDLE_VALUE);
  auto process = test::RunningProcess::start(setup.path.wstring(), commandLine(setup, L"/a"));
  ASSERT_TRUE(process.has_value());
  auto question = test::waitForDialog(process->id(), 60000, process->handle());
  for (HANDLE h : held) CloseHandle(h);
  ASSERT_TRUE(question.has_value());
  EXPECT_EQ(question->text().rfind(L"The computer must be restarted", 0), 0u) << question->text();
  EXPECT_TRUE(test::pressButton(*question, IDNO));
  ASSERT_TRUE(process->wait(60000));

  struct Expected { fs::path file; bool exists; bool pending; };
  for (const Expected& e : {Expected{old1, false, false}, Expected{old2, false, false}, Expected{emptySize, false, false},
                            Expected{fullSize, true, false}, Expected{later, true, true}, Expected{locked, true, false},
                            Expected{lockedLater, true, true}, Expected{uninstallOnly, true, false}}) {
    EXPECT_EQ(fs::exists(e.file), e.exists) << e.file;
    EXPECT_EQ(deletionPending(e.file), e.pending) << e.file;
  }

  // The run log: the lines in rule order, then one empty line.
  const std::string sharing = systemErrorText(ERROR_SHARING_VIOLATION);
  // The files of one pattern come in the order the folder lists them.
  const std::string oldLines[2] = {"Deleted file: " + narrow(old1) + "\r\n", "Deleted file: " + narrow(old2) + "\r\n"};
  const std::string installLog = log();
  const size_t first = installLog.find(oldLines[0] + oldLines[1]) != std::string::npos ? 0 : 1;
  const std::string lines = oldLines[first] + oldLines[1 - first] +
                            "Deleted file: " + narrow(emptySize) + "\r\n" +
                            "File \"" + narrow(later) + "\" will be deleted after rebooting.\r\n" +
                            "Failed to delete file \"" + narrow(locked) + "\": " + sharing + "\r\n" +
                            "File \"" + narrow(lockedLater) + "\" will be deleted after rebooting: " + sharing + "\r\n" +
                            "\r\n";
  EXPECT_NE(installLog.find(lines), std::string::npos) << installLog;
  // The scheduled deletions make the restart required, and the entry keeps that bit.
  std::uint32_t flags = 0, flagsHigh = 0;
  ASSERT_TRUE(parseProductFlags(narrow(test::textOf(HKEY_LOCAL_MACHINE, key(), L"ProductFlags")), flags, flagsHigh));
  EXPECT_NE(flags & 0x4000u, 0u);
  // Only the uninstaller's rule is left for it.
  const UninstallData records = ParseUninstallData(data());
  ASSERT_EQ(records.fileDeletions.size(), 1u);
  EXPECT_EQ(records.fileDeletions[0].path, "keep.un");
  EXPECT_EQ(records.fileDeletions[0].flags, 8);

  std::set<std::string> scheduled;
  for (const fs::path& p : {later, lockedLater}) scheduled.insert(toNarrowPath(lowerCaseInvariant(fromWide(p.wstring()))));
  CleanPendingRenames(scheduled, false);
  EXPECT_FALSE(deletionPending(later));
}

bool movePending(const fs::path& source, const fs::path& target) {
  for (const auto& [from, to] : pendingRenames())
    if (_wcsicmp(from.c_str(), (L"\\??\\" + source.wstring()).c_str()) == 0 &&
        _wcsicmp(to.c_str(), (L"!\\??\\" + target.wstring()).c_str()) == 0)
      return true;
  return false;
}

// Restart operations scheduled earlier that would undo the installation are cancelled after the
// files are in place: a pending replacement of an installed file (its temporary source goes) and
// a pending deletion of one, each with its run log line; other pending operations stay.
TEST_F(FileDeletionRulesRun, PendingOperationsOnInstalledFilesAreCancelled) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  prepareRoundTrip("RpE2ePendingRenames");
  fs::create_directories(folder);
  const fs::path replaced = folder / "Tool.exe", deleted = folder / "Data.txt", other = folder / "other.txt";
  const fs::path temporary = folder / "LKT1.tmp";
  std::ofstream(temporary) << "an older update";
  std::ofstream(other) << "not the product's";
  ASSERT_TRUE(MoveFileExW(temporary.c_str(), replaced.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(deleted.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(MoveFileExW(other.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT));
  ASSERT_TRUE(movePending(temporary, replaced));
  project->file("Tool.exe", "tool");
  project->file("Data.txt", "data");
  ASSERT_EQ(install(), 1u);

  EXPECT_FALSE(movePending(temporary, replaced));
  EXPECT_FALSE(deletionPending(deleted));
  EXPECT_TRUE(deletionPending(other));
  EXPECT_FALSE(fs::exists(temporary));
  EXPECT_EQ(test::readText(replaced), "tool");
  auto lower = [](const fs::path& p) { return narrow(fs::path(lowerCaseInvariant(fromWide(p.wstring())))); };
  const std::string installLog = log();
  EXPECT_NE(installLog.find("\r\n\r\nFile \"" + lower(replaced) + "\" was removed from the list of pending moves.\r\n"),
            std::string::npos)
      << installLog;
  EXPECT_NE(installLog.find("File \"" + lower(deleted) + "\" was removed from the list of pending deletions.\r\n"),
            std::string::npos)
      << installLog;
  EXPECT_EQ(installLog.find(lower(other)), std::string::npos) << installLog;
  CleanPendingRenames({toNarrowPath(lowerCaseInvariant(fromWide(other.wstring())))}, false);
  EXPECT_FALSE(deletionPending(other));
}

}  // namespace
}  // namespace rp
