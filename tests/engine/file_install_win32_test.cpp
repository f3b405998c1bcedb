#include "engine/file_install_win32.h"

#include <windows.h>

#include <gtest/gtest.h>

#include "engine/install_state.h"
#include "core/file.h"
#include "core/text.h"
#include "engine/file_rules.h"
#include "payload/language_tables.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"
#include "engine/deferred_file_operations_win32.h"

namespace rp {
namespace {

// The pointer belongs to the string passed in, so it is good only while that string lives; a
// temporary lasts until the end of the full expression.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

std::u16string freshFolder(const char16_t* name) {
  wchar_t temp[MAX_PATH];
  GetTempPathW(MAX_PATH, temp);
  // One folder per process: ctest runs the cases of this file side by side.
  const std::string process = std::to_string(GetCurrentProcessId());
  std::u16string folder = std::u16string(reinterpret_cast<char16_t*>(temp)) + name + u"_" + std::u16string(process.begin(), process.end());
  std::u16string command = u"cmd /c rd /s /q \"" + folder + u"\" >nul 2>&1";
  _wsystem(w(command));
  CreateDirectoryW(w(folder), nullptr);
  return folder;
}

// Any failed open gives "<missing>", a locked file included, which lets a test tell an empty file
// from one that is not there.
std::string readAll(const std::u16string& path) {
  HANDLE h = CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (h == INVALID_HANDLE_VALUE) return "<missing>";
  std::string out(GetFileSize(h, nullptr), '\0');
  DWORD read = 0;
  ReadFile(h, out.data(), static_cast<DWORD>(out.size()), &read, nullptr);
  CloseHandle(h);
  return out;
}

void writeAll(const std::u16string& path, const std::string& bytes) {
  HANDLE h = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  DWORD written;
  WriteFile(h, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
  CloseHandle(h);
}

// The time comes back in UTC, so comparing it with the record's fields requires that the installed
// file carries them as UTC.
SYSTEMTIME lastWrite(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(w(path), GetFileExInfoStandard, &data);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&data.ftLastWriteTime, &st);
  return st;
}

class FileStep : public ::testing::Test {
protected:
  void SetUp() override {
    state = InstallState{};
    folder = freshFolder(u"rp_file_step");
    state.installFolder = {folder, toNarrowPath(folder)};
    state.uninstallFolder = {folder + u"\\uninst", toNarrowPath(folder + u"\\uninst")};
    state.sharedFolder = {folder + u"\\shared", toNarrowPath(folder + u"\\shared")};
    configurationRecord().productFlags = {};
    configurationRecord().portableSharedSubfolder.clear();
    failureSummary().clear();
    runLog().closeAndDelete();
    uninstallRecords().clearEntries();
  }
  void TearDown() override {
    configurationRecord().productFlags = {};
    runLog().closeAndDelete();
    _wsystem(w(u"cmd /c rd /s /q \"" + folder + u"\" >nul 2>&1"));
  }
  FileRecord record(const char* name, const std::string& bytes, int kind = 0, uint32_t flags = 0) {
    data = bytes;
    FileRecord r;
    r.name = name;
    r.kind = kind;
    r.flags = flags;
    r.timestamp = {2021, 2, 3, 4, 5, 6};
    r.data = reinterpret_cast<const uint8_t*>(data.data());
    r.dataSize = data.size();
    return r;
  }
  InstallState& state = installState();
  std::u16string folder;
  std::string data;
};

TEST_F(FileStep, WritesNestedFilesWithTimesAttributesAndEntries) {
  FileRecord r = record("a\\b\\c.txt", "hello");
  r.attributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE;
  InstallFile(r, 0);
  std::u16string path = folder + u"\\a\\b\\c.txt";
  EXPECT_EQ(readAll(path), "hello");
  SYSTEMTIME st = lastWrite(path);
  EXPECT_EQ(st.wYear, 2021);
  EXPECT_EQ(st.wMonth, 2);
  EXPECT_EQ(st.wDay, 3);
  EXPECT_EQ(st.wHour, 4);
  EXPECT_EQ(st.wMinute, 5);
  EXPECT_EQ(st.wSecond, 6);
  // The mask limits the comparison to the listed attribute bits, so others that the system sets by
  // itself do not disturb the test.
  EXPECT_EQ(GetFileAttributesW(w(path)) & 0x1127u, static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  std::string narrowFolder = toNarrowPath(folder);
  EXPECT_EQ(uninstallRecords().mainEntries(),
            "~" + narrowFolder + "\\a\\b\r\n" + narrowFolder + "\\a\\b\\c.txt\r\n");
  // The set is looked up by fileSetKey, not by the raw path.
  EXPECT_EQ(state.installedFiles.count(fileSetKey(path)), 1u);
  EXPECT_TRUE(failureSummary().empty()) << failureSummary().text();
  SetFileAttributesW(w(path), FILE_ATTRIBUTE_NORMAL);

  // A file directly in the install folder adds no folder entry; one left out of the records none at all.
  uninstallRecords().clearEntries();
  InstallFile(record("top.txt", ""), 1);
  InstallFile(record("x\\hidden.txt", "h", 0, 0x20), 2);
  EXPECT_EQ(uninstallRecords().mainEntries(), narrowFolder + "\\top.txt\r\n");
  // An empty string here proves that the file was created, because an absent one would read as
  // "<missing>".
  EXPECT_EQ(readAll(folder + u"\\top.txt"), "");
  EXPECT_EQ(readAll(folder + u"\\x\\hidden.txt"), "h");
}

// New destinations are made as new and existing ones truncated, in any order: a file that is
// there already (and longer than the new bytes) between new ones, new ones after it in the same
// folder and in a folder made afterwards all end up holding exactly the record's bytes.
TEST_F(FileStep, NewAndExistingDestinationsInTurnHoldExactlyTheRecordBytes) {
  struct Step {
    const char* name;
    const char* before;  // the file's bytes before the run, or null when it does not exist
    const char* bytes;
  };
  const Step steps[] = {
      {"a\\new1.txt", nullptr, "first"},
      {"a\\old1.txt", "an older and much longer text", "second"},
      {"a\\new2.txt", nullptr, "third"},
      {"a\\old2.txt", "older", ""},
      {"b\\new3.txt", nullptr, "fourth"},
      {"b\\c\\new4.txt", nullptr, "fifth"},
  };
  CreateDirectoryW(w(folder + u"\\a"), nullptr);
  for (const Step& step : steps)
    if (step.before) writeAll(folder + u"\\" + fromNarrowPath(step.name), step.before);
  int index = 0;
  for (const Step& step : steps) InstallFile(record(step.name, step.bytes), index++);
  for (const Step& step : steps) EXPECT_EQ(readAll(folder + u"\\" + fromNarrowPath(step.name)), step.bytes) << step.name;
  EXPECT_TRUE(failureSummary().empty()) << failureSummary().text();
}

TEST_F(FileStep, OverwriteModesLogTheirSentences) {
  std::u16string existing = folder + u"\\exists.txt";
  writeAll(existing, "old");
  std::string narrow = toNarrowPath(existing);
  // The overwrite mode sits above the two lowest flag bits, so 3 << 2 gives 12. Mode 3 leaves an
  // existing file alone, mode 2 writes only over an existing one, and mode 1 does not write.
  InstallFile(record("exists.txt", "new", 0, 3 << 2), 0);
  EXPECT_EQ(readAll(existing), "old");
  InstallFile(record("missing.txt", "new", 0, 2 << 2), 1);
  InstallFile(record("exists.txt", "new", 0, 1 << 2), 2);
  // The whole log is compared, which also shows that mode 1 skips the file without a sentence.
  EXPECT_EQ(runLog().contents(), narrow + " was not installed because it already exists.\r\n" +
                                       toNarrowPath(folder) +
                                       "\\missing.txt was not installed because it does not already exist.\r\n");
  EXPECT_EQ(uninstallRecords().mainEntries(), narrow + "\r\n");  // mode 3 records the existing file
  // With flags 0x80000 a read-only destination is overwritten (its attributes are cleared
  // after the first failed attempt; under Wine as root the first attempt may already succeed).
  SetFileAttributesW(w(existing), FILE_ATTRIBUTE_READONLY);
  configurationRecord().productFlags.flags = flags::kOverwriteReadOnly;
  InstallFile(record("exists.txt", "new", 0), 4);
  EXPECT_EQ(readAll(existing), "new");
}

// The decision sentence follows the destination as it is: UTF-8 in the log, not the "|" form
// of the narrow path.
TEST_F(FileStep, DecisionSentenceNamesAPathOutsideTheCodePage) {
  const std::u16string sub = folder + u"\\\u03A9\u03B1";
  CreateDirectoryW(w(sub), nullptr);
  writeAll(sub + u"\\f.txt", "old");
  InstallFile(record(toNarrowPath(u"\u03A9\u03B1\\f.txt").c_str(), "new", 0, 3 << 2), 0);
  InstallFile(record(toNarrowPath(u"\u03A9\u03B1\\g.txt").c_str(), "new", 0, 2 << 2), 1);
  EXPECT_EQ(readAll(sub + u"\\f.txt"), "old");
  EXPECT_EQ(runLog().contents(), utf16ToUtf8(sub) + "\\f.txt was not installed because it already exists.\r\n" +
                                     utf16ToUtf8(sub) + "\\g.txt was not installed because it does not already exist.\r\n");
}

TEST_F(FileStep, LockedDestinationIsReplacedAtRestartOnlyWhenAllowed) {
  std::u16string locked = folder + u"\\locked.dll";
  writeAll(locked, "old");
  std::string narrow = toNarrowPath(locked);
  // Share mode 0 bars every other open while the handle lives, so the install meets a sharing
  // violation.
  HANDLE h = CreateFileW(w(locked), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);

  InstallFile(record("locked.dll", "new"), 0);
  // The same text is expected twice: in the failure summary when replacing at restart is not
  // allowed, and at the start of the log when it is.
  std::string expected = "\r\n" + languageStringNarrow(31) + " " + narrow + "\r\n" +
                         systemErrorText(ERROR_SHARING_VIOLATION) + "\r\n\r\n";
  EXPECT_EQ(failureSummary().text(), expected);
  EXPECT_FALSE(state.restartRequired);

  failureSummary().clear();
  configurationRecord().productFlags.flags = flags::kReplaceLockedAtRestart;
  InstallFile(record("locked.dll", "new"), 1);
  // The handle must be closed before readAll, which would otherwise fail to open the file and
  // return "<missing>" instead of "old".
  CloseHandle(h);
  EXPECT_TRUE(failureSummary().empty()) << failureSummary().text();
  EXPECT_TRUE(state.restartRequired);
  EXPECT_EQ(readAll(locked), "old");
  const std::string& log = runLog().contents();
  // An ASSERT, because the lines below cut the temporary file's name out of this very text.
  ASSERT_EQ(log.rfind(expected + "\"" + narrow + "\" was successfully registered for replacement.\r\nTemporary file is \"", 0), 0u)
      << log;
  // 19 is the length of the searched words with their opening quote, so start points at the first
  // character of the path, which runs to the next quote.
  size_t start = log.find("Temporary file is \"") + 19;
  std::string temp = log.substr(start, log.find('"', start) - start);
  EXPECT_TRUE(log.ends_with("\"\r\nReboot will be required.\r\n\r\n")) << log;
  EXPECT_EQ(readAll(fromNarrowPath(temp)), "new");
  // The installed-file set does not hold a file that was only deferred.
  EXPECT_EQ(state.installedFiles.count(fileSetKey(locked)), 0u);
  // Cleaning with the file as installed drops the pending move and recycles the temporary file.
  CleanPendingRenames({fileSetKey(locked)}, false);
  EXPECT_EQ(readAll(fromNarrowPath(temp)), "<missing>");
}

TEST_F(FileStep, FolderBlockedByAFile) {
  // A plain file takes the name that the record needs for a folder, so the folder cannot be made.
  // The summary must name both the blocked folder and the file that was therefore not installed.
  writeAll(folder + u"\\blocker", "x");
  InstallFile(record("blocker\\f.txt", "data"), 0);
  std::string narrowFolder = toNarrowPath(folder);
  EXPECT_EQ(failureSummary().text(), languageStringNarrow(25) + " " + narrowFolder +
                                         "\\blocker\r\nCannot create directory because there is a file with the same "
                                         "name.\r\n\r\nNot installed: " +
                                         narrowFolder + "\\blocker\\f.txt\r\n\r\n");
}

TEST_F(FileStep, ListsAreFilledBeforeTheDecision) {
  // Set after the fixture's reset, which would have cleared it. Kind 7 is expected to land in this
  // folder, not in the install folder.
  state.systemFolder = {folder + u"\\sys", toNarrowPath(folder + u"\\sys")};
  CreateDirectoryW(w(state.systemFolder.wide), nullptr);
  FileRecord r = record("com.dll", "x", 7, 1 << 2);  // mode 1: never written
  InstallFile(r, 0);
  // Mode 1 writes nothing, yet the server and its reference count are queued, so both lists are
  // filled ahead of the overwrite decision. The count entry is the same path with "^" at its end.
  ASSERT_EQ(state.comServers.size(), 1u);
  EXPECT_EQ(state.comServers[0], state.systemFolder.narrow + "\\com.dll");
  ASSERT_EQ(state.referenceCounts.size(), 1u);
  EXPECT_EQ(state.referenceCounts[0], state.systemFolder.narrow + "\\com.dll^");
  // Program files asking for shortcuts queue one request each.
  FileRecord s = record("app.exe", "x", 0, 0x3);
  // Flags 0x3 set both shortcut bits and leave the overwrite mode at 0. One request carries both
  // places, and its name is taken from info.
  s.info = "My App";
  InstallFile(s, 1);
  ASSERT_EQ(state.shortcuts.size(), 1u);
  EXPECT_TRUE(state.shortcuts[0].desktop);
  EXPECT_TRUE(state.shortcuts[0].startMenu);
  EXPECT_EQ(state.shortcuts[0].name, u"My App");
}

}  // namespace
}  // namespace rp
