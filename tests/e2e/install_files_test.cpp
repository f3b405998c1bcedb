// End-to-end installs: installers built in-process, run silently under Wine, checked through
// the file system, the registry, "Uninstall.DAT" and "Install.log".

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <sstream>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "engine/deferred_file_operations_win32.h"
#include "tests/support/machine_lock_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

using test::kUninstallKey;
using test::readText;
using test::wide;
using test::registryText;

// "ProductFlags" is stored as the decimal text of the 64-bit value.
uint64_t productFlags(const std::wstring& key) {
  // A value that isn't there reads as 0, so a test for a single bit then finds it clear. The value
  // is handled as 64-bit, hence std::stoull; it throws on text that doesn't start with a number,
  // which fails the calling test.
  std::wstring text = registryText(key, L"ProductFlags");
  return text == L"<missing>" ? 0 : std::stoull(text);
}

// A product of its own for each test: install folder C:\rp-e2e\<name>, uninstall key <name>.
class InstallRun : public test::ProductInstallTest {};

// The result is in UTC, with no conversion to local time, so it compares field by field with a
// record time such as "2020-01-02T03:04:05Z" in any time zone. For a file that can't be read the
// zeroed data converts to a date in 1601, which fails the year checks.
SYSTEMTIME lastWrite(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&data.ftLastWriteTime, &st);
  return st;
}

// Reads the section count straight from the PE headers: the 4 bytes at 0x3C give the offset of the
// "PE" signature, and the count lies 6 bytes on, after the 4-byte signature and the 2-byte machine
// field. Anything shorter than the 0x40-byte DOS header gives 0, and so does the 9-character
// "<missing>" of an absent file.
WORD sectionCount(const fs::path& p) {
  std::string bytes = readText(p);
  if (bytes.size() < 0x40) return 0;
  uint32_t peOffset = *reinterpret_cast<const uint32_t*>(bytes.data() + 0x3C);
  return *reinterpret_cast<const WORD*>(bytes.data() + peOffset + 6);
}

TEST_F(InstallRun, SilentInstallOfNestedFolders) {
  prepare("RpE2eNested");
  project->file("top.txt", "top level");
  // The length of 4 is spelled out because the literal begins with a NUL; without it the string
  // would come out empty.
  project->file("a\\b\\deep.bin", std::string("\x00\x01\x02\xFF", 4), {{"time", "2020-01-02T03:04:05Z"}});
  project->file("a\\ro.txt", "read only", {{"attributes", json::array({"readonly", "archive"})}});
  ASSERT_EQ(install(), 1u);

  EXPECT_EQ(readText(folder / "top.txt"), "top level");
  EXPECT_EQ(readText(folder / "a" / "b" / "deep.bin"), std::string("\x00\x01\x02\xFF", 4));
  EXPECT_EQ(readText(folder / "a" / "ro.txt"), "read only");
  SYSTEMTIME t = lastWrite(folder / "a" / "b" / "deep.bin");
  EXPECT_EQ(t.wYear, 2020);
  EXPECT_EQ(t.wMonth, 1);
  EXPECT_EQ(t.wDay, 2);
  EXPECT_EQ(t.wHour, 3);
  EXPECT_EQ(t.wMinute, 4);
  EXPECT_EQ(t.wSecond, 5);
  // This record was given no time, so the project's default applies, the 2023/04/05 06:07:08 that
  // the overwrite test finds in the log.
  t = lastWrite(folder / "top.txt");
  EXPECT_EQ(t.wYear, 2023);
  EXPECT_EQ(t.wSecond, 8);
  // The mask keeps read-only, hidden, system, archive, temporary and offline (0x1 + 0x2 + 0x4 +
  // 0x20 + 0x100 + 0x1000) and drops bits the file system may set by itself, such as "not content
  // indexed". The expected result is 0x21.
  EXPECT_EQ(GetFileAttributesW((folder / "a" / "ro.txt").c_str()) & 0x1127u,
            static_cast<DWORD>(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE));
  // Windows refuses to delete a read-only file, so the attribute comes off once it has been
  // checked and the folder can be removed again.
  SetFileAttributesW((folder / "a" / "ro.txt").c_str(), FILE_ATTRIBUTE_NORMAL);

  // Uninstall entry and data.
  std::wstring uninstaller = (uninstallFolder() / "uninstall.exe").wstring();
  EXPECT_EQ(registryText(key(), L"UninstallString"), L"\"" + uninstaller + L"\" /u:\"" + wide(product) + L"\"");
  EXPECT_EQ(registryText(key(), L"InstallLocation"), folder.wstring());
  std::string data = readText(uninstallFolder() / "Uninstall.DAT");
  std::string base = narrow(folder);
  // Each search includes the line end, so a path matches only where its line stops: "\a\b" can't
  // be satisfied by the line of "\a\b\deep.bin". A folder's line carries a leading "~", a file's
  // doesn't.
  EXPECT_NE(data.find(base + "\\top.txt\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("~" + base + "\\a\\b\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find(base + "\\a\\b\\deep.bin\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find("[Strings]"), std::string::npos);
  std::string installLog = log();
  // The log starts with the UTF-8 byte order mark. rfind with position 0 looks at the start of the
  // text alone, so a mark further on doesn't count.
  EXPECT_EQ(installLog.rfind("\xEF\xBB\xBF", 0), 0u) << installLog.substr(0, 200);

  // The uninstaller is the runtime image without its payload section.
  ASSERT_TRUE(fs::exists(uninstaller));
  EXPECT_EQ(sectionCount(uninstaller) + 1, sectionCount(built.path));
}

TEST_F(InstallRun, UninstallerAsPlainCopy) {
  prepare("RpE2eCopy");
  // Switches off the reduced image that the nested-folder test checks by its section count; the
  // uninstaller then has to equal the whole installer byte for byte, payload included.
  project->json()["coding"]["uninstallerImage"] = false;
  project->file("x.txt", "x");
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(uninstallFolder() / "uninstall.exe"), readText(built.path));
}

TEST_F(InstallRun, EmptyArchivePerformsTheLaterSteps) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  prepare("RpE2eEmpty");
  // No file is added to this project, so whatever is found after the run comes from the steps that
  // follow the file copying.
  project->json()["options"]["flagsHigh"] = "0x200000";  // the restart marker
  ASSERT_EQ(install(), 1u);
  // "reboot.dat" stays until the restart, which deletes it.
  fs::path marker = folder / "reboot.dat";
  EXPECT_TRUE(fs::exists(marker));
  // CharLowerW changes the temporary string in place and returns its buffer; the temporary lives
  // until the end of the whole statement, so the pointer is still valid when the path is
  // converted. The marker's entry has to go because the list belongs to the machine and would
  // outlast the test.
  CleanPendingRenames({toNarrowPath(fromWide(CharLowerW(marker.wstring().data())))}, false);
  EXPECT_NE(registryText(key(), L"UninstallString"), L"<missing>");
  EXPECT_NE(readText(uninstallFolder() / "Uninstall.DAT"), "<missing>");
  EXPECT_TRUE(fs::exists(uninstallFolder() / "uninstall.exe"));
}

TEST_F(InstallRun, OverwriteModesAgainstExistingFiles) {
  prepare("RpE2eOverwrite");
  fs::create_directories(folder);
  // Each stream is a temporary that closes at the end of its statement, so the contents are on
  // disk and the file is free before the installer starts.
  std::ofstream(folder / "keep.txt") << "old keep";
  std::ofstream(folder / "newer.dat") << "old newer";
  std::ofstream(folder / "versioned.dll") << "old versioned";
  // The existing files are newer than the records (2023): now.
  project->file("keep.txt", "new keep", {{"overwrite", 3}});
  // Mode 2 replaces a file that is there and creates none, the reverse of mode 3. As no
  // "absent.txt" was put in the folder, nothing may be written.
  project->file("absent.txt", "new absent", {{"overwrite", 2}});
  project->file("newer.dat", "new newer", {{"overwrite", 4}});
  // The existing "versioned.dll" is plain text without a version resource, so the dates decide:
  // 2023 in the record against the moment the test wrote the file.
  project->file("versioned.dll", "new versioned", {{"kind", "versioned"}});
  // The same mode as "keep.txt" but with no file in the way, which shows that mode 3 does install
  // when the name is free.
  project->file("fresh.txt", "fresh", {{"overwrite", 3}});
  ASSERT_EQ(install(), 1u);

  EXPECT_EQ(readText(folder / "keep.txt"), "old keep");
  EXPECT_FALSE(fs::exists(folder / "absent.txt"));
  EXPECT_EQ(readText(folder / "newer.dat"), "old newer");
  EXPECT_EQ(readText(folder / "versioned.dll"), "old versioned");
  EXPECT_EQ(readText(folder / "fresh.txt"), "fresh");
  std::string installLog = log();
  std::string base = narrow(folder);
  EXPECT_NE(installLog.find(base + "\\keep.txt was not installed because it already exists.\r\n"), std::string::npos)
      << installLog;
  EXPECT_NE(installLog.find(base + "\\absent.txt was not installed because it does not already exist.\r\n"),
            std::string::npos);
  EXPECT_NE(installLog.find(base + "\\newer.dat was not installed because the existing file is newer.\r\n"),
            std::string::npos);
  // The search text stops before the existing file's date, which is the time of this test run and
  // can't be written down in advance.
  EXPECT_NE(installLog.find(base + "\\versioned.dll was not installed because its date (2023/04/05 06:07:08) is not newer than "),
            std::string::npos);
  // Mode 3 and kind 9 record the existing files for the uninstaller.
  std::string data = readText(uninstallFolder() / "Uninstall.DAT");
  EXPECT_NE(data.find(base + "\\keep.txt\r\n"), std::string::npos) << data;
  EXPECT_NE(data.find(base + "\\versioned.dll\r\n"), std::string::npos) << data;
}

TEST_F(InstallRun, LockedDestinationIsReplacedAtRestart) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  prepare("RpE2eLocked");
  fs::create_directories(folder);
  std::ofstream(folder / "locked.dll") << "old";
  std::ofstream(folder / "plain.txt") << "old";
  project->json()["options"]["replaceAtRestart"] = true;
  // A silent run would restart the system; /a with the question kept lets the test answer No.
  project->json()["options"]["askRestartInAutomaticMode"] = true;
  project->json()["options"]["noBackgroundWindow"] = true;
  project->file("locked.dll", "new");
  // Built and started by hand because the test has to act while the installer is still running: it
  // answers the question and lets go of the file.
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  // Share mode 0 makes other attempts to open the file fail until the handle is closed, which is
  // what forces the installer to put the replacement off.
  HANDLE h = CreateFileW((folder / "locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  std::wstring line = test::quotedPath(setup.path.wstring()) + L" /a /d:\"" + folder.wstring() + L"\"";
  auto process = test::RunningProcess::start(setup.path.wstring(), line);
  ASSERT_TRUE(process.has_value());
  auto question = test::waitForDialog(process->id(), 60000, process->handle());
  // Closed before the assertions, since a failing ASSERT leaves the test at once and would keep
  // the file locked. The question comes after the copying, so the lock has done its work by now.
  CloseHandle(h);
  ASSERT_TRUE(question.has_value());
  EXPECT_FALSE(question->text().empty());
  EXPECT_TRUE(test::pressButton(*question, IDNO));
  ASSERT_TRUE(process->wait(60000));
  // 999 takes the place of an exit code that can't be read, so it can't pass for the expected 1.
  DWORD code = process->exitCode().value_or(999);
  ASSERT_EQ(code, 1u);
  // The new contents wait in a temporary file until the restart, so the old ones must still be in
  // place.
  EXPECT_EQ(readText(folder / "locked.dll"), "old");
  std::string installLog = log();
  std::string target = narrow(folder / "locked.dll");
  EXPECT_NE(installLog.find("\"" + target + "\" was successfully registered for replacement.\r\nTemporary file is \""),
            std::string::npos)
      << installLog;
  EXPECT_NE(installLog.find("Reboot will be required.\r\n"), std::string::npos);
  EXPECT_TRUE(productFlags(key()) & 0x4000) << productFlags(key());
  // The pending move is in the system's list; take it out again.
  HKEY session;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                          &session),
            ERROR_SUCCESS);
  DWORD size = 0;
  // Asked without a buffer, the call returns the size in bytes; if the value doesn't exist, size
  // stays 0 and the list ends up empty. The second call then fills a buffer of size / 2 characters
  // plus one spare.
  RegQueryValueExW(session, L"PendingFileRenameOperations", nullptr, nullptr, nullptr, &size);
  std::wstring list(size / 2 + 1, L'\0');
  RegQueryValueExW(session, L"PendingFileRenameOperations", nullptr, nullptr, reinterpret_cast<BYTE*>(list.data()), &size);
  RegCloseKey(session);
  list.resize(size / 2);
  // The value holds many strings, each ended by a NUL. Turning the NULs into "|", which no Windows
  // path can contain, makes the list one searchable text that still shows where each string begins
  // and ends.
  for (auto& c : list)
    if (c == 0) c = L'|';
  EXPECT_NE(list.find(L"|!\\??\\" + (folder / "locked.dll").wstring() + L"|"), std::wstring::npos);
  CleanPendingRenames({toNarrowPath(fromWide(CharLowerW((folder / "locked.dll").wstring().data())))}, false);
}

TEST_F(InstallRun, LockedDestinationFailsWithoutRestartReplacement) {
  prepare("RpE2eLockedFail");
  fs::create_directories(folder);
  std::ofstream(folder / "locked.dll") << "old";
  project->file("locked.dll", "new");
  HANDLE h = CreateFileW((folder / "locked.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE);
  // The code is kept and checked after CloseHandle, so a failed assertion doesn't leave the file
  // locked.
  DWORD code = install();
  CloseHandle(h);
  ASSERT_EQ(code, 1u);  // an installation ends with 1 whether or not failures occurred
  EXPECT_EQ(readText(folder / "locked.dll"), "old");
  std::string installLog = log();
  EXPECT_NE(installLog.find("*** FAILURE SUMMARY ***"), std::string::npos) << installLog;
  EXPECT_NE(installLog.find(narrow(folder / "locked.dll")), std::string::npos);
  // The counterpart of the restart test: with no replacement pending, bit 0x4000 must stay clear.
  EXPECT_FALSE(productFlags(key()) & 0x4000);
}

// Failure paragraphs whose paths hold a character of the code page ("café") or only characters
// outside it (the "|" form of the records) reach "Install.log" as the paths themselves, in
// UTF-8, with the fixed words and the system's text around them unchanged.
TEST_F(InstallRun, FailureSummaryKeepsEveryPathAsItIs) {
  prepare("RpE2eSummaryPaths");
  // Status text 31 is replaced by fixed words, so the paragraph searched for below doesn't depend
  // on the default wording.
  project->json()["languages"] = json::array({{{"name", "English"}, {"strings", {{"31", "Rp write failed:"}}}}});
  struct Case {
    const wchar_t* name;
  } cases[] = {{L"caf\u00e9.dll"}, {L"\u0436\u0443\u043a.dll"}};
  fs::create_directories(folder);
  std::vector<HANDLE> held;
  for (const Case& c : cases) {
    std::ofstream(folder / c.name) << "old";
    project->file(utf16ToUtf8(fromWide(c.name)), "new");
    // The handles stay open through the whole install, so each write meets a sharing violation,
    // the error whose system text is expected in the summary.
    held.push_back(CreateFileW((folder / c.name).c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
    ASSERT_NE(held.back(), INVALID_HANDLE_VALUE);
  }
  const DWORD code = install();
  for (HANDLE h : held) CloseHandle(h);
  ASSERT_EQ(code, 1u);
  const std::string text = log();
  const size_t summary = text.find("*** FAILURE SUMMARY ***\r\n");
  ASSERT_NE(summary, std::string::npos) << text;
  // The system's text arrives in the code page and is taken through UTF-16 to UTF-8, the encoding
  // of the log, so that it also matches on systems whose messages aren't plain ASCII.
  const std::string reason = utf16ToUtf8(narrowToUtf16(systemErrorText(ERROR_SHARING_VIOLATION)));
  for (const Case& c : cases) {
    const std::string path = utf16ToUtf8(fromWide((folder / c.name).wstring()));
    SCOPED_TRACE(path);
    EXPECT_EQ(readText(folder / c.name), "old");
    // The search starts at the summary's heading, so a mention earlier in the log doesn't count.
    // It covers the whole paragraph: the fixed words and path on one line, the reason on the next,
    // then a blank line.
    EXPECT_NE(text.find("\r\nRp write failed: " + path + "\r\n" + reason + "\r\n\r\n", summary), std::string::npos)
        << text;
  }
}

TEST_F(InstallRun, FileDeletionRulesOfTheInstallPhase) {
  // The system's pending rename list is one value for the machine: tests that read it take turns.
  test::MachineLock renameListTurn(L"PendingFileRenameOperations");
  prepare("RpE2eDeletion");
  fs::create_directories(folder);
  std::ofstream(folder / "stale.old") << "stale";
  // Opening the stream without writing leaves a file of 0 bytes. Condition 4 with value 0 has to
  // delete this one and leave "full.tmp" with its 7 bytes.
  std::ofstream(folder / "empty.tmp");
  std::ofstream(folder / "full.tmp") << "content";
  project->json()["fileDeletions"] = json::array({
      {{"path", "*.old"}, {"condition", 5}, {"value", "0"}, {"flags", 4}},
      {{"path", "*.tmp"}, {"condition", 4}, {"value", "0"}, {"flags", 4}},
      {{"path", "*.old"}, {"condition", 0}, {"value", ""}, {"flags", 8}},  // uninstall phase only
  });
  project->file("x.txt", "x");
  ASSERT_EQ(install(), 1u);
  EXPECT_FALSE(fs::exists(folder / "stale.old"));
  EXPECT_FALSE(fs::exists(folder / "empty.tmp"));
  EXPECT_TRUE(fs::exists(folder / "full.tmp"));
  std::string installLog = log();
  EXPECT_NE(installLog.find("Deleted file: " + narrow(folder / "stale.old") + "\r\n"), std::string::npos) << installLog;
  EXPECT_NE(installLog.find("Deleted file: " + narrow(folder / "empty.tmp") + "\r\n"), std::string::npos);
}

TEST_F(InstallRun, ReinstallAndUpgradePickTheirBatches) {
  prepare("RpE2eReinstall");
  fs::path marks = folder.parent_path() / (product + "-marks");
  std::error_code ec;
  // The batches append to their files, so marks left by an earlier run would spoil the counts.
  fs::remove_all(marks, ec);
  fs::create_directories(marks);
  auto configure = [&](const std::string& version, const std::string& contents) {
    // Starts from a fresh project, so options set for one run don't carry over to the next.
    // Product name and uninstall key stay the same, which is how the installer recognises the
    // earlier installation.
    project = std::make_unique<test::InstallerProject>(product);
    project->json()["product"]["uninstallKey"] = product;
    project->json()["product"]["version"] = version;
    project->json()["options"]["flags"] = "0x44";
    project->json()["options"]["compareVersions"] = true;
    std::string m = marks.string();
    // Each batch also adds its word to one shared file, which shows the order they ran in.
    auto batch = [&m](const std::string& word, const std::string& file) {
      // There is no space before ">>" because echo would write it too, and the exact comparison
      // with "order.txt" would fail. A word ending in a digit wouldn't work either: cmd would take
      // the digit as a handle number.
      return "echo " + word + ">> \"" + m + "\\" + file + "\"\r\necho " + word + ">> \"" + m + "\\order.txt\"";
    };
    project->json()["batches"]["preInstall"] = batch("pre", "pre.txt");
    project->json()["batches"]["upgrade"] = batch("up", "upgrade.txt");
    project->json()["batches"]["reinstall"] = batch("re", "reinstall.txt");
    project->file("v.txt", contents);
  };
  // Gives the number of times a batch has run since the start of the test, as each run adds one
  // line; a file that was never created counts as 0.
  auto count = [&](const char* name) {
    std::string text = readText(marks / name);
    if (text == "<missing>") return 0;
    int lines = 0;
    for (char c : text) lines += c == '\n';
    return lines;
  };
  configure("1.0", "one");
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(folder / "v.txt"), "one");
  EXPECT_EQ(count("pre.txt"), 1);
  EXPECT_EQ(count("upgrade.txt"), 0);
  EXPECT_EQ(count("reinstall.txt"), 0);

  // An upgrade to another /d: goes to the installed product's folder and runs the Upgrade batch
  // and, without reinstallBatchSameVersionOnly, the Reinstall batch as well. (/silent switches the
  // version comparison off, so these runs use /a.)
  configure("2.0", "two");
  fs::path elsewhere = folder.parent_path() / (product + "-other");
  project->json()["options"]["noBackgroundWindow"] = true;
  // Named batches announce themselves in the log, in the order they run.
  for (const char* named : {"logPreInstallBatch", "logUpgradeBatch", "logReinstallBatch"})
    project->json()["options"][named] = true;
  ASSERT_EQ(install(L"", elsewhere, L"/a"), 1u);
  EXPECT_EQ(readText(folder / "v.txt"), "two");
  EXPECT_FALSE(fs::exists(elsewhere / "v.txt"));
  EXPECT_EQ(registryText(key(), L"DisplayVersion"), L"2.0");
  EXPECT_EQ(count("upgrade.txt"), 1);
  EXPECT_EQ(count("reinstall.txt"), 1);
  // The first "pre" is from the 1.0 install; the other three lines are from this upgrade.
  EXPECT_EQ(readText(marks / "order.txt"), "pre\r\npre\r\nup\r\nre\r\n");
  const std::string upgradeLog = log();
  std::size_t at = 0;
  for (const char* name : {"Pre-Installation Batch", "Upgrade Batch", "Reinstall Batch"}) {
    // Each search begins where the previous heading was found, so the headings must be there and
    // in this order.
    at = upgradeLog.find("\r\nRunning " + std::string(name) + "...\r\n", at);
    ASSERT_NE(at, std::string::npos) << name << "\n" << upgradeLog;
  }

  // The same version again: a reinstall, no upgrade.
  configure("2.0", "again");
  project->json()["options"]["noBackgroundWindow"] = true;
  ASSERT_EQ(install(L"", {}, L"/a"), 1u);
  EXPECT_EQ(count("upgrade.txt"), 1);
  EXPECT_EQ(count("reinstall.txt"), 2);
  EXPECT_EQ(count("pre.txt"), 3);

  // A downgrade with reinstallBatchSameVersionOnly runs neither.
  configure("1.5", "down");
  project->json()["options"]["reinstallBatchSameVersionOnly"] = true;
  project->json()["options"]["noBackgroundWindow"] = true;
  ASSERT_EQ(install(L"", {}, L"/a"), 1u);
  // The new contents show that the downgrade was installed, so the unchanged counts below mean
  // skipped batches and not a refused run.
  EXPECT_EQ(readText(folder / "v.txt"), "down");
  EXPECT_EQ(count("upgrade.txt"), 1);
  EXPECT_EQ(count("reinstall.txt"), 2);
  fs::remove_all(elsewhere, ec);
  fs::remove_all(marks, ec);
}

TEST_F(InstallRun, DamagedArchiveInstallsNothing) {
  for (bool inFile : {false, true}) {
    prepare(inFile ? "RpE2eDamagedFile" : "RpE2eDamagedSection");
    project->json()["coding"]["archiveInFile"] = inFile;
    project->file("a.txt", std::string(5000, 'a'));
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    // A block begins with a 4-byte length and a 4-byte checksum, so offset 10 is the third byte of
    // the first block's data: the length stays intact and the contents no longer fit the checksum.
    ASSERT_TRUE(test::flipFileByte(setup.path, setup.archiveFileOffset() + 10));
    std::wstring line = test::quotedPath(setup.path.wstring()) + L" /silent /d:\"" + folder.wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
    ASSERT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 1u);
    EXPECT_FALSE(fs::exists(folder / "a.txt"));
    EXPECT_EQ(registryText(key(), L"UninstallString"), L"<missing>");
    // Cleans up after this pass, because the next prepare switches to another product. The
    // framework calls TearDown again after the test body, so it has to cope with a second call for
    // the last product.
    TearDown();
  }
}

TEST_F(InstallRun, RefusalsEndWithCodeOneBeforeAnythingIsInstalled) {
  struct Case {
    const char* name;
    std::function<void(json&)> configure;
  } cases[] = {
      {"RpE2eRefuseBitness", [](json& j) { j["product"]["bitness"] = 32; }},  // the prefix is 64-bit
      {"RpE2eRefuseExcluded", [](json& j) { j["options"]["excludedSystems"] = "0xFFFFFFFF"; }},
      {"RpE2eRefuseSingle", [](json& j) { j["options"]["singleInstaller"] = true; }},
  };
  // Another installer is running. Tests in parallel may hold the mutex already: wait to own it.
  HANDLE mutex = CreateMutexW(nullptr, FALSE, L"Ramparton TRS");
  ASSERT_NE(mutex, nullptr);
  // A mutex abandoned by a process that ended also passes to the waiter, so the result is compared
  // with the timeout and not with WAIT_OBJECT_0.
  ASSERT_NE(WaitForSingleObject(mutex, 120000), DWORD(WAIT_TIMEOUT));
  for (const Case& c : cases) {
    prepare(c.name);
    c.configure(project->json());
    project->file("a.txt", "a");
    // EXPECT and not ASSERT, so that a failing case still reaches the release of the mutex below,
    // for which other tests may be waiting.
    EXPECT_EQ(install(), 1u) << c.name;
    EXPECT_FALSE(fs::exists(folder / "a.txt")) << c.name;
    EXPECT_FALSE(fs::exists(uninstallFolder() / "Install.log")) << c.name;
    EXPECT_EQ(registryText(key(), L"UninstallString"), L"<missing>") << c.name;
  }
  ReleaseMutex(mutex);
  CloseHandle(mutex);
}

TEST_F(InstallRun, InstallFolderFromTheCurrentUsersRegistry) {
  prepare("RpE2eRegFolder");
  const std::wstring valueKey = L"Software\\RpE2eRegFolder";
  fs::create_directories(folder);
  // The size is in bytes and includes the terminating NUL: "C:\rp-e2e\RpE2eRegFolder" has 24
  // characters, which makes (24 + 1) * 2 = 50.
  ASSERT_EQ(RegSetKeyValueW(HKEY_CURRENT_USER, valueKey.c_str(), L"Path", REG_SZ, folder.c_str(),
                            static_cast<DWORD>((folder.wstring().size() + 1) * sizeof(wchar_t))),
            ERROR_SUCCESS);
  // The last part, "Path", is the value's name; what stands before it is the key written above.
  project->json()["product"]["installFolder"] = "HKCU\\Software\\RpE2eRegFolder\\Path";
  project->file("r.txt", "from the registry");
  useFolderOverride = false;
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(folder / "r.txt"), "from the registry");
  // A value that names no existing folder refuses.
  fs::remove_all(folder);
  // A refusal ends with 1 just as an installation does, so the missing file is what tells them
  // apart.
  EXPECT_EQ(install(), 1u);
  EXPECT_FALSE(fs::exists(folder / "r.txt"));
  RegDeleteTreeW(HKEY_CURRENT_USER, valueKey.c_str());
}

TEST_F(InstallRun, RestorePointIsLogged) {
  prepare("RpE2eRestorePoint");
  project->json()["options"]["restorePoint"] = true;
  project->file("a.txt", "a");
  ASSERT_EQ(install(), 1u);
  std::string installLog = log();
  size_t at = installLog.find("Creating restore point...");
  ASSERT_NE(at, std::string::npos) << installLog;
  // 25 is the length of "Creating restore point...", so rest begins with the outcome.
  const std::string rest = installLog.substr(at + 25);
  if (rest.rfind("OK\r\n", 0) == 0) GTEST_SKIP() << "this system has a restore service";
  // A failure (Wine's restore service always fails, and gives no reason) is "FAILED", the
  // system's reason on its own line and a blank line; the bit goes, also from the uninstall
  // entry, so the end of the run commits nothing and says nothing about it.
  ASSERT_EQ(rest.rfind("FAILED\r\n", 0), 0u) << rest;
  // 8 is the length of "FAILED" and its line end, so the search starts at the reason. An empty
  // reason puts blank at 8 as well, and the one-line check below then looks at an empty text.
  const size_t blank = rest.find("\r\n\r\n", 8);
  ASSERT_NE(blank, std::string::npos) << rest;
  EXPECT_EQ(rest.substr(8, blank - 8).find('\n'), std::string::npos) << rest;
  EXPECT_EQ(installLog.find("Failed to commit restore point."), std::string::npos) << installLog;
  const std::wstring flags2 = registryText(key(), L"ProductFlags2");
  ASSERT_NE(flags2, L"<missing>");
  EXPECT_EQ(std::stoul(flags2) & 0x2u, 0u) << std::string(flags2.begin(), flags2.end());
}

TEST_F(InstallRun, UninstallerGetsTheConfiguredIcon) {
  prepare("RpE2eUninstallerIcon");
  std::string icon = readText(fs::path(RP_SOURCE_DIR) / "resources" / "ramparton.ico");
  ASSERT_GT(icon.size(), 6u);
  project->sourceFile("icon.ico", icon);
  project->json()["uninstall"]["icon"] = "icon.ico";
  project->file("a.txt", "a");
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(uninstallFolder() / "uninstall.ico"), icon);
  std::string data = readText(uninstallFolder() / "Uninstall.DAT");
  EXPECT_NE(data.find(narrow(uninstallFolder() / "uninstall.ico") + "\r\n"), std::string::npos) << data;
  // Loaded as a data file, the uninstaller's resources can be read without running any of its
  // code.
  HMODULE module = LoadLibraryExW((uninstallFolder() / "uninstall.exe").c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE);
  ASSERT_NE(module, nullptr);
  HRSRC group = FindResourceExW(module, RT_GROUP_ICON, MAKEINTRESOURCEW(1), 1033);
  ASSERT_NE(group, nullptr);
  // An icon file starts with three 16-bit little-endian fields, the third being the number of
  // images. The casts to uint8_t keep bytes of 0x80 and above from turning negative.
  uint16_t count = static_cast<uint8_t>(icon[4]) | (static_cast<uint8_t>(icon[5]) << 8);
  // A group resource has a 6-byte header and 14 bytes for each image, where the icon file itself
  // uses 16; three images would give 6 + 14 * 3 = 48.
  EXPECT_EQ(SizeofResource(module, group), 6u + 14u * count);
  // Finding the image whose number equals the count shows that the last one was stored too, under
  // numbers that run from 1.
  EXPECT_NE(FindResourceExW(module, RT_ICON, MAKEINTRESOURCEW(count), 1033), nullptr);
  FreeLibrary(module);
}

}  // namespace
}  // namespace rp
