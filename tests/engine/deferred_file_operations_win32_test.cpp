#include "engine/deferred_file_operations_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

#include "engine/failure_summary.h"
#include "core/text.h"
#include "engine/file_rules.h"
#include "records/install_log.h"
#include "tests/support/machine_lock_win32.h"
#include "engine/deferred_file_operations.h"

namespace rp {
namespace {

TEST(PendingRenameList, DropsMovesAndDeletionsOfTheSet) {
  std::vector<std::u16string> list = {
      u"\\??\\C:\\App\\first.txt", u"",                      // deletion before the move
      u"\\??\\C:\\App\\tmp1.tmp", u"!\\??\\C:\\App\\a.dll",  // move onto an installed file
      u"\\??\\C:\\Other\\tmp2.tmp", u"!\\??\\C:\\Other\\b.dll",  // unrelated move: kept
      u"\\??\\C:\\App\\c.txt", u"",                          // deletion of an installed file
      u"\\??\\C:\\Other\\d.txt", u"",                        // unrelated deletion: kept
      u"", u"",                                              // empty deletion: dropped
      u"\\??\\C:\\Odd\\e.txt",                               // odd count: completed
  };
  auto inSet = [](const std::u16string& s) {
    return s == u"C:\\App\\a.dll" || s == u"C:\\App\\c.txt" || s == u"C:\\Odd\\e.txt" || s == u"C:\\App\\first.txt";
  };
  PendingRenameCleanup r = cleanPendingRenameList(list, inSet);
  EXPECT_TRUE(r.changed);
  std::vector<std::u16string> kept = {u"\\??\\C:\\Other\\tmp2.tmp", u"!\\??\\C:\\Other\\b.dll",
                                      u"\\??\\C:\\Other\\d.txt", u""};
  EXPECT_EQ(r.list, kept);
  EXPECT_EQ(r.recycle, std::vector<std::u16string>{u"C:\\App\\tmp1.tmp"});
  // In list order: the run log names them as the list held them.
  std::vector<DroppedPendingRename> dropped = {{false, u"C:\\App\\first.txt"},
                                               {true, u"C:\\App\\a.dll"},
                                               {false, u"C:\\App\\c.txt"},
                                               {false, u"C:\\Odd\\e.txt"}};
  EXPECT_EQ(r.dropped, dropped);

  PendingRenameCleanup none = cleanPendingRenameList({u"\\??\\C:\\x", u"\\??\\C:\\y"}, inSet);
  EXPECT_FALSE(none.changed);
}

TEST(Wininit, AddsToTheRenameSection) {
  // The destination stands left of the equals sign, and NUL there means that the source is
  // deleted. The text does not end in a line break, so one is added before the new section.
  EXPECT_EQ(addWininitRename("[other]\r\nx=1", "NUL", "C:\\A.TXT"), "[other]\r\nx=1\r\n[rename]\r\nNUL=C:\\A.TXT");
  EXPECT_EQ(addWininitRename("", "NUL", "C:\\A"), "[rename]\r\nNUL=C:\\A");
  // With a section already present, the new line goes straight below its header, ahead of the
  // older entries.
  EXPECT_EQ(addWininitRename("[rename]\r\nNUL=C:\\OLD\r\n", "C:\\DST", "C:\\SRC"),
            "[rename]\r\nC:\\DST=C:\\SRC\r\nNUL=C:\\OLD\r\n");
}

// ---- against the system -------------------------------------------------------------------------

std::u16string tempFolder(const char16_t* name) {
  // The path from GetTempPathW ends in a backslash, so the name can be appended directly.
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  std::u16string folder = reinterpret_cast<char16_t*>(temp);
  folder += name;
  // The result is ignored on purpose: a folder that exists from an earlier run is used again, with
  // its contents.
  CreateDirectoryW(reinterpret_cast<const wchar_t*>(folder.c_str()), nullptr);
  return folder;
}

// The ASSERT leaves only this helper, not the calling test, which goes on after a failed open.
void writeFile(const std::u16string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(reinterpret_cast<const wchar_t*>(path.c_str()), GENERIC_WRITE, 0, nullptr,
                         CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

bool exists(const std::u16string& path) {
  return GetFileAttributesW(reinterpret_cast<const wchar_t*>(path.c_str())) != INVALID_FILE_ATTRIBUTES;
}

// Reads the system's pending list as separate strings, in the order stored. A key that cannot be
// opened or a value that does not exist gives an empty list, the same as nothing pending.
std::vector<std::u16string> pendingRenames() {
  std::vector<std::u16string> out;
  HKEY key;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0,
                    KEY_QUERY_VALUE, &key) != ERROR_SUCCESS)
    return out;
  DWORD size = 0, type = 0;
  if (RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size) == ERROR_SUCCESS &&
      size) {
    // The size is in bytes, so half of it is the number of characters; the two extra zeros keep
    // the buffer terminated.
    std::vector<char16_t> data(size / 2 + 2, 0);
    RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, reinterpret_cast<BYTE*>(data.data()), &size);
    // Keep empty strings inside the list (pending deletions have an empty destination).
    size_t count = size / 2, start = 0;
    for (size_t i = 0; i < count; ++i)
      if (data[i] == 0) {
        out.emplace_back(&data[start], i - start);
        start = i + 1;
      }
    // The zero that closes the whole value was read as one more empty string. For a single
    // deletion the data is the path, zero, zero, zero, which splits into the path and two empty
    // strings; removing the last leaves the proper pair.
    if (!out.empty() && out.back().empty()) out.pop_back();
  }
  RegCloseKey(key);
  return out;
}

// Compares every two neighbours. Writing the bound as i + 1 < size keeps an empty list from
// wrapping below zero.
bool hasPair(const std::vector<std::u16string>& list, const std::u16string& a, const std::u16string& b) {
  for (size_t i = 0; i + 1 < list.size(); ++i)
    if (list[i] == a && list[i + 1] == b) return true;
  return false;
}

TEST(DeferredOperations, RegisterPendingRenamesWithObjectPrefixes) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  std::u16string folder = tempFolder(u"rp_deferred_ops");
  std::u16string victim = folder + u"\\victim.txt";
  std::u16string source = folder + u"\\new.tmp";
  std::u16string target = folder + u"\\target.txt";
  writeFile(victim, "x");
  writeFile(source, "new");
  writeFile(target, "old");

  ASSERT_TRUE(DeleteFileDeferred(victim));
  EXPECT_TRUE(hasPair(pendingRenames(), u"\\??\\" + victim, u""));

  ASSERT_TRUE(MoveFileDeferred(source, target));
  EXPECT_EQ(GetLastError(), 170u);
  EXPECT_TRUE(hasPair(pendingRenames(), u"\\??\\" + source, u"!\\??\\" + target));

  SetLastError(0);
  EXPECT_FALSE(MoveFileDeferred(folder + u"\\missing.tmp", target));
  EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_FILE_NOT_FOUND));
  EXPECT_TRUE(MoveFileDeferred(source, source));  // same file: nothing to schedule

  // The installed target and victim are ours now: their pending operations go away, and the
  // temporary source of the move goes to the recycle bin.
  runLog().closeAndDelete();
  std::set<std::string> installed = {fileSetKey(target), fileSetKey(victim)};
  CleanPendingRenames(installed, true);
  auto after = pendingRenames();
  EXPECT_FALSE(hasPair(after, u"\\??\\" + source, u"!\\??\\" + target));
  EXPECT_FALSE(hasPair(after, u"\\??\\" + victim, u""));
  EXPECT_FALSE(exists(source));
  const std::string& log = runLog().contents();
  EXPECT_NE(log.find("File \"" + fileSetKey(target) + "\" was removed from the list of pending moves.\r\n"),
            std::string::npos)
      << log;
  EXPECT_NE(log.find("File \"" + fileSetKey(victim) + "\" was removed from the list of pending deletions.\r\n"),
            std::string::npos)
      << log;
  EXPECT_EQ(log.rfind("\r\n", 0), 0u);
  // The deletion was registered first, so its line comes first.
  EXPECT_LT(log.find("list of pending deletions"), log.find("list of pending moves")) << log;
}

TEST(DeferredOperations, RestartMarker) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  std::u16string folder = tempFolder(u"rp_restart_marker");
  ASSERT_TRUE(WriteRestartMarker(folder));
  EXPECT_TRUE(exists(folder + u"\\reboot.dat"));
  EXPECT_TRUE(hasPair(pendingRenames(), u"\\??\\" + folder + u"\\reboot.dat", u""));
  std::set<std::string> mine = {fileSetKey(folder + u"\\reboot.dat")};
  CleanPendingRenames(mine, false);
}

TEST(FileDeletionRules, SizeAndDateConditions) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  std::u16string folder = tempFolder(u"rp_deletion_rules");
  writeFile(folder + u"\\empty.log", "");
  writeFile(folder + u"\\full.log", "12345");
  writeFile(folder + u"\\keep.txt", "12345");
  runLog().closeAndDelete();
  std::string pattern = toNarrowPath(folder + u"\\*.log");

  // Condition 4 (size equals 0) removes only the empty file.
  FileDeletionResult r = applyFileDeletionRule(pattern, 4, "0", 4, true, u"C:\\");
  EXPECT_TRUE(r.anyPassed);
  EXPECT_FALSE(exists(folder + u"\\empty.log"));
  EXPECT_TRUE(exists(folder + u"\\full.log"));
  EXPECT_NE(runLog().contents().find("Deleted file: " + toNarrowPath(folder) + "\\empty.log\r\n"),
            std::string::npos);

  // Phase bit missing: nothing happens.
  r = applyFileDeletionRule(pattern, 5, "0", 8, true, u"C:\\");
  EXPECT_FALSE(r.anyPassed);
  EXPECT_TRUE(exists(folder + u"\\full.log"));

  // Date condition "on or before" a far future date matches; "on or after" it does not.
  r = applyFileDeletionRule(pattern, 2, "2999-01-01", 4, true, u"C:\\");
  EXPECT_FALSE(r.anyPassed);
  r = applyFileDeletionRule(pattern, 3, "2999-01-01 10:00", 1 | 4, true, u"C:\\");
  EXPECT_TRUE(r.anyPassed);
  EXPECT_TRUE(r.restartRequired);
  EXPECT_TRUE(exists(folder + u"\\full.log"));  // flag 1: only at the next restart
  EXPECT_NE(runLog().contents().find("File \"" + toNarrowPath(folder) +
                                       "\\full.log\" will be deleted after rebooting.\r\n"),
            std::string::npos)
      << runLog().contents();
  EXPECT_TRUE(hasPair(pendingRenames(), u"\\??\\" + folder + u"\\full.log", u""));
  std::set<std::string> mine = {fileSetKey(folder + u"\\full.log")};
  CleanPendingRenames(mine, false);

  // A date that cannot be read is only read when a file has to be compared with it: a pattern
  // that matches nothing passes over it, and the uninstaller leaves the rule's files alone.
  r = applyFileDeletionRule(toNarrowPath(folder + u"\\*.none"), 1, "not a date", 4, true, u"C:\\");
  EXPECT_FALSE(r.anyPassed);
  r = applyFileDeletionRule(pattern, 2, "not a date", 2 | 8, false, u"C:\\");
  EXPECT_FALSE(r.anyPassed);
  EXPECT_FALSE(r.anyHandled);
  EXPECT_TRUE(exists(folder + u"\\full.log"));

  // A relative pattern is taken from the install folder; condition 5 with 0 matches every file.
  r = applyFileDeletionRule("*.txt", 5, "0", 4, true, folder);
  EXPECT_TRUE(r.anyPassed);
  EXPECT_FALSE(exists(folder + u"\\keep.txt"));
  EXPECT_TRUE(failureSummary().empty());
}

}  // namespace
}  // namespace rp
