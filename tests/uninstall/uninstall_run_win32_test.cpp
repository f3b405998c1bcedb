/*
 * Runs the uninstaller from end to end on real files and registry keys and then looks at what is
 * left. The fixture gives each test its own uninstall entry and temporary folder and replaces the
 * hooks for message boxes, process exit and restart with recorders. A typical test writes the
 * entry, the installed files and "Uninstall.DAT", calls run(), and then checks the disk, the
 * registry and the recorded boxes, exit codes and restarts. Three plain tests call the tree
 * deletion, the package removal and the registry guard directly. Keys of the machine, the Fonts
 * folder and the start menu are really changed, so tests that write outside their own folder and
 * entry also undo that themselves.
 */
#include "uninstall/uninstall_run_win32.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "config/path_variables.h"
#include "core/file.h"
#include "core/path.h"
#include "core/text.h"
#include "records/file_bridge.h"
#include "tests/support/machine_lock_win32.h"
#include "tests/support/process_runner_win32.h"
#include "engine/deferred_file_operations_win32.h"
#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"
#include "ui/background_window_win32.h"
#include "ui/ui_context_win32.h"

namespace rp {
namespace {

using namespace uninst;

// Ends in a backslash because the product name is appended to it directly.
const std::u16string kUninstallKey = u"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A string value of an open key; empty when it is missing or not a string.
std::u16string readString(HKEY key, const wchar_t* name) {
  // Room for 32,768 characters with the terminator; a longer value makes the call below fail and
  // so reads as empty, like a missing one.
  std::vector<wchar_t> buffer(32768);
  DWORD size = static_cast<DWORD>(buffer.size() * sizeof(wchar_t));
  // RRF_NOEXPAND hands back text such as %SystemRoot% as it is stored. The search path test writes
  // the value it read back to the registry, and with expansion it would replace the variables for
  // good.
  if (RegGetValueW(key, nullptr, name, RRF_RT_REG_SZ | RRF_RT_REG_EXPAND_SZ | RRF_NOEXPAND, nullptr, buffer.data(), &size) !=
      ERROR_SUCCESS)
    return {};
  return fromWide(buffer.data());
}

// One call of the message box hook. The type holds the raw MB_ flags, so tests mask it with
// MB_ICONMASK or MB_TYPEMASK when just one part matters.
struct Box {
  std::u16string text, caption;
  UINT type;
};

// One product installed by hand: an uninstall entry, an install folder and "Uninstall.DAT",
// each named after the test.
class UninstallRun : public ::testing::Test {
 protected:
  void SetUp() override {
    name_ = u"RpUninstallTest " + widen(::testing::UnitTest::GetInstance()->current_test_info()->name());
    root_ = joinPath(tempFolder(), u"rp-uninstall-" + widen(::testing::UnitTest::GetInstance()->current_test_info()->name()));
    // Leftovers of a run that was broken off would change the result, so the folder is deleted
    // here before it is made, and the uninstall entry is deleted below.
    DeleteFolderTree(root_);
    install_ = joinPath(root_, u"App");
    CreateDirectoryW(asWide(root_), nullptr);
    CreateDirectoryW(asWide(install_), nullptr);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, asWide(kUninstallKey + name_));
    // The hooks are shared by the whole process and the recorders below capture this fixture. The
    // old ones are kept so that TearDown can put them back before the fixture is destroyed.
    saved_ = uninstallHooks();
    uninstallHooks().messageBox = [this](const std::u16string& text, const std::u16string& caption, UINT type) {
      boxes_.push_back({text, caption, type});
      // The retry prompt has an answer of its own, so a test can agree to the confirmation and
      // still cancel at the prompt. Any other box gets answer_, even one with just an OK button.
      return (type & MB_TYPEMASK) == MB_RETRYCANCEL ? retryAnswer_ : answer_;
    };
    // Unlike a real process exit this hook returns, so the run carries on to its return value and
    // the test can check both.
    uninstallHooks().exitProcess = [this](int code) { exitCodes_.push_back(code); };
    uninstallHooks().restartSystem = [this] { ++restarts_; };
  }
  void TearDown() override {
    uninstallHooks() = saved_;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, asWide(kUninstallKey + name_));
    // Takes the key itself in case the tree deletion left it behind empty. When it is already gone
    // the call just returns an error, which is not looked at.
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, asWide(kUninstallKey + name_));
    DeleteFolderTree(root_);
  }

  static std::u16string widen(const std::string& s) { return std::u16string(s.begin(), s.end()); }

  // Creates the entry when it is missing, so setting any value brings it into being, also after a
  // run has removed it. The caller closes the key.
  HKEY entry() {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, asWide(kUninstallKey + name_), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    return key;
  }
  void setWide(const wchar_t* value, const std::u16string& data) {
    HKEY key = entry();
    // The size is in bytes and includes the terminator: "App" is stored as (3 + 1) * 2 = 8 bytes.
    RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>((data.size() + 1) * 2));
    RegCloseKey(key);
  }
  // The 8-bit counterpart of setWide: the system converts the bytes from the ANSI code page when
  // it stores them.
  void setNarrow(const char* value, const std::string& data) {
    HKEY key = entry();
    RegSetValueExA(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(data.c_str()), static_cast<DWORD>(data.size() + 1));
    RegCloseKey(key);
  }
  // Sets the four values most tests need and leaves other values of the entry alone. The flags are
  // stored as decimal text of the signed 64-bit number, so 0x8 in the upper half becomes
  // "34359738368".
  void writeEntry(std::uint64_t productFlags = 0) {
    setWide(L"DisplayName", u"Test Product");
    setWide(L"InstallLocation", install_);
    setNarrow("ProductFlags", std::to_string(static_cast<long long>(productFlags)));
    setNarrow("ProductFlags2", "0");
  }
  bool entryExists() {
    HKEY key = nullptr;
    if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, asWide(kUninstallKey + name_), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    RegCloseKey(key);
    return true;
  }
  std::u16string file(const std::u16string& relative, const std::string& content = "data") {
    const std::u16string path = joinPath(install_, relative);
    records_file::writeAll(path, content);
    return path;
  }
  // CreateDirectoryW makes one level at a time, so a test creates "docs" before "docs\deep". An
  // existing folder is left as it is.
  std::u16string folder(const std::u16string& relative) {
    const std::u16string path = joinPath(install_, relative);
    CreateDirectoryW(asWide(path), nullptr);
    return path;
  }
  // The leading blank line ends the main entries. A line with ~ and a number starts a string: %s
  // in string 10 takes the list of failures, and <product> in string 53 becomes the display name,
  // as in "Remove Test Product?".
  std::string strings() const {
    return "\r\n\r\n[Strings]\r\n~10\r\nThe uninstallation failed:\r\n%s\r\n~20\r\nWarning\r\n~53\r\nRemove <product>?\r\n"
           "~55\r\nUninstall\r\n~58\r\nUnable to delete\r\n~999\r\nHeading\r\n";
  }
  // The order is main entries, strings, further sections. Text passed as sections has to bring its
  // own leading line breaks, because none are added here.
  void writeData(const std::string& mainEntries, const std::string& sections = "") {
    records_file::writeAll(joinPath(install_, u"Uninstall.DAT"), mainEntries + strings() + sections);
  }
  // Gives the raw bytes, so that tests can compare exactly what a failed run wrote back.
  std::string dataText() {
    std::string bytes;
    records_file::readAll(joinPath(install_, u"Uninstall.DAT"), bytes);
    return bytes;
  }
  static std::string narrow(const std::u16string& w) { return toNarrowPath(w); }

  // Automatic by default, which leaves out the confirmation box; tests of the dialogs pass false.
  bool run(bool automatic = true, bool silent = false) {
    UninstallOptions options;
    options.automatic = automatic;
    options.silent = silent;
    return RunUninstall(name_, options);
  }

  std::u16string name_, root_, install_;
  UninstallHooks saved_;
  std::vector<Box> boxes_;
  std::vector<int> exitCodes_;
  int restarts_ = 0;
  int answer_ = IDYES;
  int retryAnswer_ = IDCANCEL;  // the AutoClose prompt
};

TEST_F(UninstallRun, ProductNotInstalled) {
  EXPECT_FALSE(run(true));
  EXPECT_TRUE(boxes_.empty()) << "automatic mode shows nothing before the flags are known";
  EXPECT_FALSE(run(false));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"No product named '" + name_ + u"' is installed.");
  EXPECT_EQ(boxes_[0].caption, u"Error");
  EXPECT_EQ(boxes_[0].type & MB_ICONMASK, static_cast<UINT>(MB_ICONERROR));
  // In automatic mode a product that is not there still gives exit code 0, although the run itself
  // returned false above.
  EXPECT_EQ(runUninstaller(name_, UninstallOptions{true, false, u""}), 0);
}

TEST_F(UninstallRun, EntryWithoutInstallLocationChangesNothing) {
  const std::u16string kept = file(u"kept.txt");
  writeData(narrow(kept) + "\r\n");
  setWide(L"DisplayName", u"Broken Product");
  // With this flag a run would delete the whole install folder, so an unusable location must stop
  // it before anything is touched.
  setNarrow("ProductFlags", "1024");  // whole-tree deletion
  EXPECT_FALSE(run(false));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_EQ(boxes_[0].text, u"The uninstall information for Broken Product is corrupt.\r\n\r\nThe uninstallation cannot be performed.");
  EXPECT_TRUE(isExistingFile(kept));
  EXPECT_TRUE(entryExists());
  // A relative folder is just as unusable.
  setWide(L"InstallLocation", u"App");
  // The recorder collects over all runs of a test, so it is emptied before the boxes of the next
  // run are counted.
  boxes_.clear();
  EXPECT_FALSE(run(false));
  ASSERT_EQ(boxes_.size(), 1u);
  EXPECT_TRUE(isExistingFile(kept));
}

TEST_F(UninstallRun, MissingDataFileIsReported) {
  // The upper half of the 64-bit flags carries options too, hence the shift by 32. No data file is
  // written in this test, and that is the failure it is after.
  writeEntry(std::uint64_t{0x8} << 32);  // error boxes also in automatic mode
  EXPECT_FALSE(run(true));
  ASSERT_EQ(boxes_.size(), 1u);
  const std::u16string path = joinPath(install_, u"Uninstall.DAT");
  EXPECT_EQ(boxes_[0].text, u"The uninstall information for Test Product could not be loaded.\r\n\r\nFilepath: " + path +
                                u"\r\nCode 3: " + widen(fileErrorText(FileError::NotFound)));
  EXPECT_TRUE(entryExists());
}

TEST_F(UninstallRun, RemovesRecordedFilesAndFoldersButNotTheUsersOnes) {
  writeEntry();
  const std::u16string docs = folder(u"docs"), deep = folder(u"docs\\deep"), extra = folder(u"extra");
  const std::u16string a = file(u"tool.exe"), b = file(u"docs\\deep\\guide.txt"), readOnly = file(u"docs\\notes.txt");
  // DeleteFileW refuses a file with the read-only attribute, so the run has to clear the attribute
  // before it can delete this one.
  SetFileAttributesW(asWide(readOnly), FILE_ATTRIBUTE_READONLY);
  // This file is not recorded but its folder is: the folder has to stay because it is not empty.
  const std::u16string userFile = file(u"extra\\mine.txt");
  file(u"Install.log");
  // Not recorded either, yet "docs" is expected to go: a desktop.ini left in a recorded folder
  // does not keep that folder.
  records_file::writeAll(joinPath(docs, u"desktop.ini"), "[.ShellClassInfo]");
  // Folders twice and out of order, the install folder itself among them; a missing file.
  writeData("~" + narrow(install_) + "\r\n~" + narrow(docs) + "\r\n" + narrow(a) + "\r\n~" + narrow(extra) + "\r\n" +
            narrow(b) + "\r\n" + narrow(readOnly) + "\r\n~" + narrow(deep) + "\r\n~" + narrow(docs) + "\r\n" +
            narrow(joinPath(install_, u"gone.txt")) + "\r\n");
  // The run succeeds although gone.txt is recorded and does not exist: a file that is already
  // missing is no failure.
  EXPECT_TRUE(run());
  EXPECT_TRUE(boxes_.empty());
  for (const std::u16string& gone : {a, b, readOnly}) EXPECT_FALSE(isExistingFile(gone));
  EXPECT_FALSE(isExistingFolder(deep));
  // "docs" is recorded before the files in it and before "docs\deep". It can only go if folders
  // are removed after the files and the deeper ones first.
  EXPECT_FALSE(isExistingFolder(docs));
  EXPECT_TRUE(isExistingFile(userFile));
  EXPECT_TRUE(isExistingFolder(extra));
  EXPECT_TRUE(isExistingFolder(install_)) << "the install folder is left to the self-removal";
  EXPECT_FALSE(isExistingFile(joinPath(install_, u"Uninstall.DAT")));
  EXPECT_FALSE(isExistingFile(joinPath(install_, u"Install.log")));
  EXPECT_FALSE(entryExists());
}

TEST_F(UninstallRun, KeepsInstallLogWhenAskedTo) {
  // The test above shows Install.log being deleted without this flag.
  writeEntry(std::uint64_t{0x400000} << 32);
  const std::u16string log = file(u"Install.log");
  writeData("");
  EXPECT_TRUE(run());
  EXPECT_TRUE(isExistingFile(log));
  EXPECT_FALSE(entryExists());
}

TEST_F(UninstallRun, FileInUseIsReportedWrittenBackAndRetried) {
  writeEntry();
  const std::u16string held = file(u"held.dll"), free = file(u"free.dll");
  const std::u16string sub = folder(u"sub");
  const std::u16string inSub = file(u"sub\\held2.dll");
  writeData(narrow(free) + "\r\n" + narrow(held) + "\r\n~" + narrow(sub) + "\r\n" + narrow(inSub) + "\r\n",
            "\r\n\r\n[MSI]\r\n\"C:\\never-there.msi\",2,extra\r\n");
  // Share mode 0 keeps everyone else from opening the file, also for deletion, so deleting it
  // fails for as long as this handle is open.
  HANDLE handle = CreateFileW(asWide(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE handle2 = CreateFileW(asWide(inSub), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // Run interactively, so that both the confirmation and the failure warning reach the recorder.
  EXPECT_FALSE(run(false));
  CloseHandle(handle);
  CloseHandle(handle2);
  // The confirmation, then the failure warning.
  ASSERT_EQ(boxes_.size(), 2u);
  EXPECT_EQ(boxes_[0].text, u"Remove Test Product?");
  EXPECT_EQ(boxes_[0].caption, u"Uninstall");
  // String 10 takes the failures, one line per file: string 58, a space and the path. The folder
  // that had to stay is not listed.
  EXPECT_EQ(boxes_[1].text, u"The uninstallation failed:\r\nUnable to delete " + held + u"\r\nUnable to delete " + inSub + u"\r\n");
  EXPECT_EQ(boxes_[1].caption, u"Warning");
  EXPECT_FALSE(isExistingFile(free));
  EXPECT_TRUE(entryExists());
  // Everything before the first blank line is the list of main entries. The deleted free.dll is no
  // longer in it, so the next run has just the remaining work to do.
  const std::string rewritten = dataText();
  // The folder that stays around a file in use is recorded again, after the files.
  EXPECT_EQ(rewritten.substr(0, rewritten.find("\r\n\r\n")), narrow(held) + "\r\n" + narrow(inSub) + "\r\n~" + narrow(sub));
  // The strings are written back with the entries, because the next run takes its texts from the
  // same file.
  EXPECT_NE(rewritten.find("~58\r\nUnable to delete\r\n"), std::string::npos);
  EXPECT_EQ(rewritten.find("[MSI]"), std::string::npos) << "a line without two fields is not kept";
  EXPECT_TRUE(isExistingFolder(sub));

  boxes_.clear();
  // With the handles closed, the second run works from the rewritten file alone. It finishes the
  // job, which shows that the rewritten entries can be read again.
  EXPECT_TRUE(run());
  EXPECT_FALSE(isExistingFile(held));
  EXPECT_FALSE(isExistingFile(inSub));
  EXPECT_FALSE(isExistingFolder(sub));
  EXPECT_FALSE(entryExists());
  EXPECT_FALSE(isExistingFile(joinPath(install_, u"Uninstall.DAT")));
}

TEST_F(UninstallRun, NoToTheConfirmationEndsWithCodeOne) {
  writeEntry();
  // Longer than the 4,096 characters the background window takes, so that the cut is visible
  // below.
  setWide(L"DisplayTitle", std::u16string(5000, u'T'));
  const std::u16string a = file(u"a.txt");
  writeData(narrow(a) + "\r\n");
  answer_ = IDNO;
  ui::destroyBackgroundWindow();  // the window of an earlier run would keep its settings
  EXPECT_FALSE(run(false));
  // Answering "No" asks for the end of the process with code 1, exactly once.
  EXPECT_EQ(exitCodes_, std::vector<int>{1});
  EXPECT_TRUE(isExistingFile(a));
  EXPECT_TRUE(entryExists());
  // The background window takes at most 4,096 characters of the title, and the windows, which
  // outlive the run, still read the stored strings after it.
  EXPECT_NE(ui::backgroundWindow(), nullptr);
  EXPECT_EQ(ui::backgroundSettings().DisplayTitle.size(), 4096u);
  EXPECT_EQ(ui::uiContext().text(53), u"Remove Test Product?");
  EXPECT_EQ(ui::uiContext().heading(), u"Heading");
  // The window outlives the run, so it is destroyed here for the sake of the tests that follow in
  // this process.
  ui::destroyBackgroundWindow();
}

// Gives the counter of a shared file, 0 when the list itself cannot be opened and 0xFFFFFFFF when
// the file has no counter. That keeps a released counter apart from one stored as 0.
DWORD sharedCount(const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_READ, &key)) return 0;
  DWORD value = 0, size = sizeof value;
  LONG result = RegQueryValueExW(key, asWide(path), nullptr, nullptr, reinterpret_cast<BYTE*>(&value), &size);
  RegCloseKey(key);
  return result == ERROR_SUCCESS ? value : 0xFFFFFFFF;
}

TEST_F(UninstallRun, SharedFileCountsGoDownAndReleaseAtZero) {
  writeEntry();
  const std::u16string two = file(u"two.dll"), one = file(u"one.dll"), keep = file(u"keep.dll");
  HKEY counters = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &counters, nullptr), ERROR_SUCCESS);
  // The counts start at 2 for two.dll and at 1 for the others, so one run takes two.dll down to 1
  // and the other two to zero.
  for (auto [path, count] : {std::pair{two, 2}, {one, 1}, {keep, 1}}) {
    DWORD value = static_cast<DWORD>(count);
    RegSetValueExW(counters, asWide(path), 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
  }
  RegCloseKey(counters);
  // The paths are quoted and separated by semicolons. The space before the closing quote is what
  // sets keep.dll apart: its counter is released like that of one.dll, but the file itself stays.
  setNarrow("SharedFiles", "\"" + narrow(two) + "\";\"" + narrow(one) + "\";\"" + narrow(keep) + " \"");
  writeData("");
  EXPECT_TRUE(run());
  EXPECT_EQ(sharedCount(two), 1u);
  EXPECT_TRUE(isExistingFile(two));
  EXPECT_EQ(sharedCount(one), 0xFFFFFFFFu);
  EXPECT_FALSE(isExistingFile(one));
  EXPECT_EQ(sharedCount(keep), 0xFFFFFFFFu);
  EXPECT_TRUE(isExistingFile(keep));
  // The counter of two.dll is still in the machine's list, outside the keys that TearDown removes.
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", asWide(two));
}

// A key that cannot be opened for reading counts as missing, whatever the reason.
bool keyExists(HKEY root, const std::u16string& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, asWide(path), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

bool valueExists(HKEY root, const std::u16string& path, const wchar_t* name) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, asWide(path), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  // Neither type nor data is asked for, so a value of any type and size is found.
  bool found = RegQueryValueExW(key, name, nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
  RegCloseKey(key);
  return found;
}

// Creates the missing parents as well. Calling it again with the same path adds another value to
// the same key.
void createKey(HKEY root, const std::u16string& path, const wchar_t* value = nullptr) {
  HKEY key = nullptr;
  RegCreateKeyExW(root, asWide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
  // The 4 bytes are the letter x and the terminator, two bytes each.
  if (value) RegSetValueExW(key, value, 0, REG_SZ, reinterpret_cast<const BYTE*>(u"x"), 4);
  RegCloseKey(key);
}

TEST_F(UninstallRun, RegistryEntriesRecordsAndProductKey) {
  writeEntry();
  const std::u16string base = u"Software\\RpUninstallRegistry";
  // Both trees lie outside the uninstall entry, so SetUp does not remove what an earlier run left
  // in them.
  RegDeleteTreeW(HKEY_CURRENT_USER, asWide(base));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, asWide(base));
  createKey(HKEY_CURRENT_USER, base + u"\\Values", L"Recorded");
  createKey(HKEY_CURRENT_USER, base + u"\\Values", L"Other");
  createKey(HKEY_CURRENT_USER, base + u"\\Tree\\Sub", L"v");
  createKey(HKEY_CURRENT_USER, base + u"\\Records", L"Op3");
  createKey(HKEY_CURRENT_USER, base + u"\\Records", L"Op1");
  createKey(HKEY_CURRENT_USER, base + u"\\EmptyAfter", L"Op5");
  createKey(HKEY_LOCAL_MACHINE, base + u"\\Vendor\\Product\\Deep", L"v");
  createKey(HKEY_LOCAL_MACHINE, base + u"\\Vendor\\Kept", nullptr);
  // The path is taken below Software, so this is the Vendor\Product key created under
  // HKEY_LOCAL_MACHINE above.
  setWide(L"ProductRegistry", u"RpUninstallRegistry\\Vendor\\Product");
  // In the main entries ! marks a single value and ^ a key with all below it. In [Registry2] the
  // records ending in 3 and 5 lose their values and the one ending in 1 keeps its value. "Records"
  // therefore stays, while "EmptyAfter" goes although its key line stands before the record that
  // empties it.
  writeData("!\\HKCU\\" + narrow(base) + "\\Values\\Recorded\r\n^\\HKCU\\" + narrow(base) + "\\Tree\r\n",
            "\r\n\r\n[Registry2]\r\n\\HKCU\\" + narrow(base) + "\\EmptyAfter\r\n\\HKCU\\" + narrow(base) + "\\Records\r\n"
            "\\HKCU\\" + narrow(base) + "\\Records,Op3,1,x,3\r\n\\HKCU\\" + narrow(base) + "\\Records,Op1,1,x,1\r\n"
            "HKCU\\" + narrow(base) + "\\EmptyAfter,Op5,1,x,5\r\n");
  EXPECT_TRUE(run());
  EXPECT_FALSE(valueExists(HKEY_CURRENT_USER, base + u"\\Values", L"Recorded"));
  EXPECT_TRUE(valueExists(HKEY_CURRENT_USER, base + u"\\Values", L"Other"));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, base + u"\\Tree"));
  EXPECT_FALSE(valueExists(HKEY_CURRENT_USER, base + u"\\Records", L"Op3"));
  EXPECT_TRUE(valueExists(HKEY_CURRENT_USER, base + u"\\Records", L"Op1"));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, base + u"\\EmptyAfter"));
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, base + u"\\Vendor\\Product"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, base + u"\\Vendor\\Kept")) << "a parent with other keys stays";
  RegDeleteTreeW(HKEY_CURRENT_USER, asWide(base));
  RegDeleteKeyW(HKEY_CURRENT_USER, asWide(base));
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, asWide(base));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, asWide(base));
}

// Every path form of a recorded value or key names the same place: prefix form, both root names,
// and every user's hive (the current user among them).
TEST_F(UninstallRun, RecordedValuesAndKeysInEveryPathForm) {
  const std::u16string base = u"Software\\RpUninstallPathForms";
  const char* const prefixes[] = {"\\HKCU\\", "HKCU\\", "HKEY_CURRENT_USER\\", "\\HKEY_CURRENT_USER\\", "\\HKAU\\"};
  for (const char* prefix : prefixes) {
    SCOPED_TRACE(prefix);
    // The run of the previous pass removed both the entry and the data file, so each prefix starts
    // with new ones.
    writeEntry();
    createKey(HKEY_CURRENT_USER, base, L"Recorded");
    createKey(HKEY_CURRENT_USER, base, L"Other");
    createKey(HKEY_CURRENT_USER, base + u"\\Tree\\Sub", L"v");
    // The first prefix gives "!\HKCU\Software\RpUninstallPathForms\Recorded", where the last part
    // is the value name, and a ^ line for the "Tree" key below the same base.
    writeData(std::string("!") + prefix + narrow(base) + "\\Recorded\r\n^" + prefix + narrow(base) + "\\Tree\r\n");
    EXPECT_TRUE(run());
    EXPECT_FALSE(valueExists(HKEY_CURRENT_USER, base, L"Recorded"));
    EXPECT_TRUE(valueExists(HKEY_CURRENT_USER, base, L"Other"));
    EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, base + u"\\Tree"));
  }
  RegDeleteTreeW(HKEY_CURRENT_USER, asWide(base));
  RegDeleteKeyW(HKEY_CURRENT_USER, asWide(base));
}

TEST_F(UninstallRun, ProductRegistryParentsGoWhenEmpty) {
  writeEntry();
  const std::u16string base = u"Software\\RpUninstallVendorOnly";
  // Product is the one subkey of the base here, so removing it leaves the base empty and the base
  // has to go too.
  createKey(HKEY_LOCAL_MACHINE, base + u"\\Product", L"v");
  createKey(HKEY_CURRENT_USER, base + u"\\Product\\Settings", L"v");  // reached through the user's hive
  setWide(L"ProductRegistry", u"RpUninstallVendorOnly\\Product");
  writeData("");
  EXPECT_TRUE(run());
  EXPECT_FALSE(keyExists(HKEY_LOCAL_MACHINE, base));
  EXPECT_FALSE(keyExists(HKEY_CURRENT_USER, base));
  // The climb through emptied parents ends below Software, in both roots.
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"Software"));
}

TEST_F(UninstallRun, WholeTreeDeletionWithFlag) {
  // The data file lists nothing in this run, so what disappears is due to the flag alone: the
  // user's added file goes, and so does the install folder, which stays after an ordinary run.
  writeEntry(0x400);
  folder(u"user");
  file(u"user\\added.txt");
  file(u"Uninstall.log");
  writeData("");
  EXPECT_TRUE(run());
  EXPECT_FALSE(isExistingFolder(install_));
  EXPECT_FALSE(entryExists());

  // A recorded file in use: the tree goes around it, and the rewritten data file stays with it, so
  // that the entry that stays can start the second run.
  CreateDirectoryW(asWide(install_), nullptr);
  // The first run removed the entry, so the second half needs a new one.
  writeEntry(0x400);
  folder(u"bin");
  const std::u16string held = file(u"bin\\held.dll"), other = file(u"other.txt");
  writeData(narrow(held) + "\r\n");
  HANDLE handle = CreateFileW(asWide(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_FALSE(run());
  CloseHandle(handle);
  EXPECT_TRUE(entryExists());
  // other.txt is not recorded and goes although the run fails: the tree deletion still does what
  // it can around the file in use.
  EXPECT_FALSE(isExistingFile(other));
  EXPECT_TRUE(isExistingFile(held));
  const std::string rewritten = dataText();
  EXPECT_EQ(rewritten.substr(0, rewritten.find("\r\n\r\n")), narrow(held));
  // The handle is closed now, so the tree deletion meets no obstacle and takes the folder with the
  // data file in it.
  EXPECT_TRUE(run());
  EXPECT_FALSE(isExistingFolder(install_));
  EXPECT_FALSE(entryExists());
}

TEST(UninstallTreeDeletion, RefusesSystemFoldersAndTheirParents) {
  // These calls go to the real deletion function, so the machine's own folders depend on the
  // refusal when this test runs. The parent of the profile folder is listed because it holds the
  // profiles of the other users too.
  for (const std::u16string& path : {pathVariables().winDir(), pathVariables().systemDir(), std::u16string(u"C:\\"), std::u16string(u"C:"),
                                   parentFolder(pathVariables().userProfileDir()), std::u16string(u"relative\\path")}) {
    const std::vector<std::u16string> refused = DeleteFolderTree(path);
    // The function returns the paths it did not delete. A refused tree gives one entry, the path
    // exactly as it was passed in.
    ASSERT_EQ(refused.size(), 1u) << std::string(path.begin(), path.end());
    EXPECT_EQ(refused[0], path);
  }
  EXPECT_TRUE(isExistingFolder(pathVariables().systemDir()));
  EXPECT_TRUE(isExistingFile(joinPath(pathVariables().systemDir(), u"kernel32.dll")));
}

TEST_F(UninstallRun, InstallFolderInTheRefusalListIsReportedNotDeleted) {
  // An entry that names the Windows folder as install folder, with the data file placed there.
  setWide(L"DisplayName", u"Odd Product");
  setWide(L"InstallLocation", pathVariables().winDir());
  // Leads from the Windows folder back to the test's folder: substr(3) drops the drive, so
  // C:\T\App becomes "..\T\App", which seen from C:\Windows is C:\T\App again. This needs both
  // folders on the same drive and a Windows folder directly below its root.
  setWide(L"UninstallSubdir", joinPath(u"..", parentFolder(install_).substr(3)) + u"\\App");
  // 1024 is 0x400, the flag for deleting the whole tree, here with the Windows folder as its
  // target.
  setNarrow("ProductFlags", "1024");
  writeData("");
  EXPECT_FALSE(run());
  EXPECT_TRUE(isExistingFolder(pathVariables().winDir()));
  EXPECT_TRUE(isExistingFile(joinPath(pathVariables().systemDir(), u"kernel32.dll")));
  EXPECT_TRUE(entryExists());
}

TEST_F(UninstallRun, DamagedDataFileDeletesNothingItDoesNotList) {
  writeEntry();
  const std::u16string sentinel = file(u"sentinel.txt");
  wchar_t current[MAX_PATH];
  GetCurrentDirectoryW(MAX_PATH, current);
  // The first entry is the bare name "sentinel.txt". Only with the install folder as current
  // folder would it resolve to the real file, so without this line the check could not fail.
  SetCurrentDirectoryW(asWide(install_));
  // Mixes entries that name whole drives, registry roots and system keys with markers that have no
  // path, stray bytes and section headers in the wrong place.
  std::string damaged = "sentinel.txt\r\n~C:\r\n~C:\\\r\n^\\HKLM\r\n^\\HKLM\\\r\n!\\HKLM\r\n*\r\n~\r\n!\r\n^HKCU\r\n"
                        "^\\HKLM\\Software\r\n^\\HKCU\\Software\\Microsoft\r\n*\\HKLM\\Software\\Classes\\CLSID\r\n"
                        "^\\HKCR\\CLSID\r\n^\\HKLM\\SYSTEM\\CurrentControlSet\\Control\r\n^HKEY_CURRENT_USER\\Software\\\r\n"
                        "\xff\xfegarbage\r\n|\xc3\r\n\r\n[Strings]\r\n~1\r\n[Registry2]\r\n\\HKLM\r\n\\HKCU\\Software\r\n"
                        ",,,,\r\n\\HKLM\\Software,,1,,3\r\n[Associations]\r\n~!~~!~\r\n[INF]\r\n\r\n[MSI]\r\n\"\r\n";
  // The zero byte is put in afterwards, because a string built from a literal would end at it.
  damaged.insert(damaged.find("garbage"), std::string(1, '\0'));
  records_file::writeAll(joinPath(install_, u"Uninstall.DAT"), damaged);
  // Whether the run succeeds does not matter here, just what it left in place.
  run();
  // Windows does not remove a folder that is the current folder of a process, so TearDown could
  // not delete the test's folder without this.
  SetCurrentDirectoryW(current);
  EXPECT_TRUE(isExistingFile(sentinel)) << "a relative path is not a recorded file";
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"Software"));
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software"));
  // A value deep in the tree is checked as well, since the Software key could still be there with
  // its contents gone.
  EXPECT_TRUE(valueExists(HKEY_LOCAL_MACHINE, u"Software\\Microsoft\\Windows NT\\CurrentVersion", L"CurrentVersion"));
  EXPECT_TRUE(keyExists(HKEY_CURRENT_USER, u"Software\\Microsoft"));
  EXPECT_TRUE(keyExists(HKEY_CLASSES_ROOT, u"CLSID"));
  EXPECT_TRUE(keyExists(HKEY_LOCAL_MACHINE, u"SYSTEM\\CurrentControlSet\\Control"));
}

TEST_F(UninstallRun, AssociationRestoresTheBackupOrRemovesTheKeys) {
  writeEntry();
  // The name of the value with the earlier owner is the product's display name followed by "
  // Backup", so it has to match the name that writeEntry sets.
  const std::u16string backup = u"Test Product Backup";
  // Without a name the value written is the key's default value, which for an extension names its
  // document type.
  auto setDefault = [](const std::u16string& path, const std::u16string& value, const wchar_t* name = nullptr) {
    HKEY key = nullptr;
    RegCreateKeyExW(HKEY_CLASSES_ROOT, asWide(path), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr);
    RegSetValueExW(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()), static_cast<DWORD>((value.size() + 1) * 2));
    RegCloseKey(key);
  };
  // .rpua had an earlier owner; .rpub was new.
  setDefault(u".rpua", u"RpUa.Doc");
  setDefault(u".rpua", u"Old.Doc", asWide(backup));
  setDefault(u".rpub", u"RpUb.Doc");
  setDefault(u".rpub\\OpenWithProgids", u"", L"RpUb.Doc");
  for (const char16_t* label : {u"RpUa.Doc", u"RpUb.Doc"}) {
    setDefault(label, u"Document");
    setDefault(std::u16string(label) + u"\\DefaultIcon", u"C:\\icon.ico,0");
    setDefault(std::u16string(label) + u"\\shell\\open\\command", u"tool.exe \"%1\"");
  }
  // The fields are separated by ~!~, with the extension first and its document type second. .rpua
  // should return to "Old.Doc"; .rpub has no backup, so its key should go together with the
  // OpenWithProgids subkey.
  writeData("", "\r\n\r\n[Associations]\r\n.rpua~!~RpUa.Doc~!~open~!~icon\r\n.rpub~!~RpUb.Doc~!~open~!~icon\r\n");
  EXPECT_TRUE(run());
  EXPECT_EQ(readString(HKEY_CLASSES_ROOT, nullptr), u"");  // sanity of the helper on a root
  HKEY key = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_CLASSES_ROOT, L".rpua", 0, KEY_READ, &key), ERROR_SUCCESS);
  EXPECT_EQ(readString(key, nullptr), u"Old.Doc");
  // An empty result stands for a missing value here: the backup is removed once it has been
  // restored.
  EXPECT_EQ(readString(key, asWide(backup)), u"");
  RegCloseKey(key);
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u".rpub"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"RpUa.Doc"));
  EXPECT_FALSE(keyExists(HKEY_CLASSES_ROOT, u"RpUb.Doc"));
  // The restored extension is what a real earlier owner would keep, so the test has to remove it
  // itself.
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".rpua");
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L".rpua");
}

TEST_F(UninstallRun, RestartAndCompletionEndings) {
  // This flag asks for a restart at the end of a successful run. The hook merely counts it; the
  // interactive test further down gets a question for the same flag.
  writeEntry((std::uint64_t{0x2000} << 32));
  writeData("");
  EXPECT_TRUE(run(true));
  EXPECT_EQ(restarts_, 1) << "automatic mode restarts at once";
  EXPECT_TRUE(boxes_.empty());
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

TEST_F(UninstallRun, BatchesRunWithTheInstallVariablesAndTheirValuesGo) {
  writeEntry();
  // Without a subfolder setting both variables name the install folder, so "..\" puts the output
  // in the test's root folder, out of reach of what the run deletes.
  setNarrow("UninstallBatch1", "echo first> \"%InstallDir%\\..\\batch1.txt\"");
  setNarrow("UninstallBatch2", "echo second> \"%UninstallDir%\\..\\batch2.txt\"");
  writeData("");
  EXPECT_TRUE(run());
  EXPECT_TRUE(isExistingFile(joinPath(root_, u"batch1.txt")));
  EXPECT_TRUE(isExistingFile(joinPath(root_, u"batch2.txt")));
}

TEST_F(UninstallRun, FailedPackagesAreWrittenBackLineByLine) {
  writeEntry();
  // A package line is the quoted path, a comma and a number. Neither package exists, so both
  // removals fail.
  const std::string first = "\"" + narrow(joinPath(install_, u"missing-one.msi")) + "\",2";
  const std::string second = "\"" + narrow(joinPath(install_, u"missing-two.msi")) + "\",3";
  writeData("", "\r\n\r\n[MSI]\r\n" + first + "\r\n" + second + "\r\n");
  EXPECT_FALSE(run());
  EXPECT_TRUE(entryExists());
  // Both lines come back unchanged and in their order, so a later run can try them again.
  EXPECT_NE(dataText().find("\r\n\r\n[MSI]\r\n" + first + "\r\n" + second + "\r\n"), std::string::npos);
}

INT WINAPI fakeSetInternalUi(INT, HWND*) { return 0; }
// 1603 is the Windows Installer code for a fatal error during installation.
UINT WINAPI fakeInstallProduct(LPCWSTR, LPCWSTR) { return 1603; }
UINT WINAPI faultingInstallProduct(LPCWSTR, LPCWSTR) {
  // Volatile, so that the write through the null pointer really takes place and raises the access
  // violation the test is about.
  volatile int* nowhere = nullptr;
  *nowhere = 1;
  return 0;
}

TEST(UninstallPackageRemoval, MissingPackageEngineGivesNotImplemented) {
  // Both functions are needed: with either one missing, the result is an error code and not a call
  // through a null pointer.
  EXPECT_EQ(RemoveMsiPackage(nullptr, nullptr, u"C:\\a.msi", 2), static_cast<UINT>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(RemoveMsiPackage(fakeSetInternalUi, nullptr, u"C:\\a.msi", 2), static_cast<UINT>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(RemoveMsiPackage(nullptr, fakeInstallProduct, u"C:\\a.msi", 2), static_cast<UINT>(ERROR_CALL_NOT_IMPLEMENTED));
  EXPECT_EQ(RemoveMsiPackage(fakeSetInternalUi, fakeInstallProduct, u"C:\\a.msi", 2), 1603u);
  // A package whose removal faults fails with the crash code; the uninstaller goes on.
  EXPECT_EQ(RemoveMsiPackage(fakeSetInternalUi, faultingInstallProduct, u"C:\\a.msi", 2), 0x8000FFFFu);
}

TEST_F(UninstallRun, ConditionalDeletionsOfTheUninstallPhase) {
  writeEntry();
  const std::u16string empty = file(u"cache.tmp", ""), full = file(u"keep.tmp", "content");
  // Size 0 only; the rule with flag 4 alone belongs to the install phase.
  writeData("", "\r\n\r\n[ConditionalDelete]\r\n*.tmp,4,0,8\r\n" + narrow(full) + ",0,,4\r\n");
  EXPECT_TRUE(run());
  // Both files match *.tmp, but only cache.tmp is empty. keep.tmp has 7 bytes, and the rule that
  // names it does not run in this phase.
  EXPECT_FALSE(isExistingFile(empty));
  EXPECT_TRUE(isExistingFile(full));
}

TEST_F(UninstallRun, LockedFileOfADeletionRuleIsScheduledAndItsRuleIsNotKept) {
  writeEntry();
  const std::u16string held = file(u"held.tmp", "held");
  HANDLE handle = CreateFileW(asWide(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  // The held file is also a recorded file, so the run fails and the data file is rewritten.
  writeData(narrow(held) + "\r\n", "\r\n\r\n[ConditionalDelete]\r\nheld.tmp,0,,10\r\nnothing*.tmp,0,,10\r\n");
  EXPECT_FALSE(run());
  CloseHandle(handle);
  EXPECT_EQ(restarts_, 0) << "a failed run does not restart";
  const std::string data = dataText();
  // The rule for the held file has done its work once the deletion is scheduled, so it is not
  // written back. The rule that matched nothing is kept for the next run.
  EXPECT_EQ(data.find("held.tmp,0,,10"), std::string::npos) << data;
  EXPECT_NE(data.find("[ConditionalDelete]\r\nnothing*.tmp,0,,10\r\n"), std::string::npos) << data;
  // Takes the scheduled deletion back, so that it does not stay on the machine after the test. The
  // path is passed in lower case and as 8-bit text.
  CleanPendingRenames({toNarrowPath(lowerCaseInvariant(held))}, false);

  // Without the recorded file the run succeeds, and the scheduled deletion asks for a restart.
  writeEntry();
  // The same file is locked again, but now just a rule names it, so the lock no longer makes the
  // run fail.
  handle = CreateFileW(asWide(held), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  writeData("", "\r\n\r\n[ConditionalDelete]\r\nheld.tmp,0,,10\r\n");
  EXPECT_TRUE(run());
  CloseHandle(handle);
  EXPECT_EQ(restarts_, 1);
  CleanPendingRenames({toNarrowPath(lowerCaseInvariant(held))}, false);
}

TEST_F(UninstallRun, AutoCloseRulesOfTheFirstPassApplySilently) {
  writeEntry();
  // A window of this process matches; it is never acted on, and the run goes on.
  WNDCLASSW windowClass = {};
  // DefWindowProcW destroys a window that receives WM_CLOSE, so the IsWindow check below would
  // notice if the run had tried to close it.
  windowClass.lpfnWndProc = DefWindowProcW;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"RpUninstallOwnFrame";
  RegisterClassW(&windowClass);
  HWND own = CreateWindowExW(0, L"RpUninstallOwnFrame", L"Own", WS_OVERLAPPEDWINDOW, 0, 0, 50, 50, nullptr, nullptr,
                             windowClass.hInstance, nullptr);
  writeData("", "\r\n\r\n[AutoClose]\r\nRpUninstallOwnFrame,,Own,3\r\n*UninstallOwn,,Own,2\r\n");
  // Automatic and silent, so the rules have to be worked through without any prompt.
  EXPECT_TRUE(run(true, true));
  EXPECT_TRUE(IsWindow(own));
  EXPECT_TRUE(boxes_.empty());
  DestroyWindow(own);
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

TEST_F(UninstallRun, CancelledAutoClosePromptShowsTheNoticeAndChangesNothing) {
  // Windows of the test's own process are left alone by these rules, so the prompt needs a window
  // that belongs to another process.
  const std::wstring program = test::toolProgramPath(L"rp_test_window");
  std::optional<test::RunningProcess> window =
      test::RunningProcess::start(program, test::quotedPath(program) + L" RpUninstallAskCancel \"Ask window\"");
  ASSERT_TRUE(window);
  // The other program creates its window some time after it has been started; this waits at most
  // 400 * 25 ms = 10 seconds.
  for (int i = 0; i < 400 && !FindWindowW(L"RpUninstallAskCancel", nullptr); ++i) Sleep(25);
  ASSERT_TRUE(FindWindowW(L"RpUninstallAskCancel", nullptr));
  writeEntry();
  const std::u16string kept = file(u"kept.txt");
  // The program name is 8-bit text of the installer code page (0xE9 is an e with an acute accent).
  records_file::writeAll(joinPath(install_, u"Uninstall.DAT"),
                 narrow(kept) + "\r\n\r\n\r\n[Strings]\r\n~53\r\nRemove it?\r\n~55\r\nProduct Uninstall\r\n"
                 "~101\r\nThe removal has been cancelled.\r\n~107\r\n%s is running.\r\n~111\r\nCancelled\r\n"
                 "\r\n\r\n[AutoClose]\r\nRpUninstallAskCancel,,Caf\xE9 Editor,2\r\n");
  EXPECT_FALSE(run(false));
  // The confirmation is answered with Yes, the prompt with Cancel from retryAnswer_, and then the
  // notice follows.
  ASSERT_EQ(boxes_.size(), 3u);
  EXPECT_EQ(boxes_[0].text, u"Remove it?");
  EXPECT_EQ(boxes_[0].type, static_cast<UINT>(MB_YESNO | MB_ICONQUESTION));
  EXPECT_EQ(boxes_[1].text, u"Caf\u00E9 Editor is running.");
  EXPECT_EQ(boxes_[1].caption, u"Product Uninstall");
  EXPECT_EQ(boxes_[1].type, static_cast<UINT>(MB_RETRYCANCEL | MB_ICONWARNING));
  EXPECT_EQ(boxes_[2].text, u"The removal has been cancelled.");
  EXPECT_EQ(boxes_[2].caption, u"Cancelled");
  EXPECT_EQ(boxes_[2].type, static_cast<UINT>(MB_OK | MB_ICONEXCLAMATION));
  // Cancelling ends with code 1, the same as "No" to the confirmation.
  EXPECT_EQ(exitCodes_, std::vector<int>{1});
  EXPECT_TRUE(isExistingFile(kept));
  EXPECT_TRUE(entryExists());
  // The program that was in the way is not closed when the user cancels.
  EXPECT_TRUE(window->running());
}

// The folder the installation added to the system search path: the install folder for an empty
// subfolder, the subfolder below it, or an absolute folder as it stands.
TEST_F(UninstallRun, SearchPathEntryOfEverySubfolderForm) {
  // Taken before the old path is read: otherwise the value saved here could hold another test's
  // addition, and writing it back at the end would make that permanent.
  test::MachineLock lock(L"SearchPath");  // the machine's one search path
  HKEY environment = nullptr;
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment", 0,
                          KEY_ALL_ACCESS, &environment),
            ERROR_SUCCESS);
  const std::u16string oldPath = readString(environment, L"Path");
  auto setPath = [&](const std::u16string& path) {
    RegSetValueExW(environment, L"Path", 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(path.c_str()),
                   static_cast<DWORD>((path.size() + 1) * 2));
  };
  struct Case { std::u16string subfolder, added; };
  const Case cases[] = {{u"", install_}, {u"bin", joinPath(install_, u"bin")}, {joinPath(root_, u"Tools"), joinPath(root_, u"Tools")}};
  for (const Case& c : cases) {
    writeEntry(0x1000);
    // For the first case the value is left out altogether, which has to mean the install folder
    // itself.
    if (!c.subfolder.empty()) setWide(L"AddToPathSubfolder", c.subfolder);
    CreateDirectoryW(asWide(c.added), nullptr);
    // A folder other than the install folder is recorded as well, so that the run can remove it
    // along with its search path entry.
    writeData(c.added == install_ ? "" : "~" + narrow(c.added) + "\r\n");
    // The entry goes at the end after a semicolon. The run has to take both away, since the result
    // is compared with the old text character by character.
    setPath(oldPath + u";" + c.added);
    EXPECT_TRUE(run());
    EXPECT_EQ(readString(environment, L"Path"), oldPath) << std::string(c.subfolder.begin(), c.subfolder.end());
    // The next pass writes its data file into this folder, so it is made again in case the run
    // removed it.
    CreateDirectoryW(asWide(install_), nullptr);
  }
  // Failed expectations do not end the test, so the machine gets its old search path back here
  // even then.
  setPath(oldPath);
  RegCloseKey(environment);
}

// The system search path is changed only here (tests run in parallel).
TEST_F(UninstallRun, FontsStartMenuSharedFolder) {
  writeEntry();
  // A font: its value in the font list and its file in the Fonts folder.
  const std::u16string fonts = pathVariables().fontDir();
  const std::u16string fontFile = joinPath(fonts, u"rpuninstalltest.ttf");
  records_file::writeAll(fontFile, "not really a font");
  HKEY fontList = nullptr;
  RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts", 0, nullptr, 0,
                  KEY_ALL_ACCESS, nullptr, &fontList, nullptr);
  // 19 characters and the terminator, two bytes each, make 40 bytes.
  RegSetValueExW(fontList, L"Rp \"Quoted\" Font", 0, REG_SZ, reinterpret_cast<const BYTE*>(u"rpuninstalltest.ttf"), 40);
  // A font in a subfolder of the Fonts folder goes; names that lead out of it are not deleted.
  const std::u16string subFont = joinPath(fonts, u"RpUninstallSub\\rpsub.ttf");
  CreateDirectoryW(asWide(joinPath(fonts, u"RpUninstallSub")), nullptr);
  records_file::writeAll(subFont, "not really a font");
  const std::u16string outside = joinPath(root_, u"rpoutside.ttf");
  records_file::writeAll(outside, "not a font either");
  // Lies one level above the Fonts folder, reached through a relative name that starts inside it.
  const std::u16string parentFile = joinPath(fonts, u"..\\rpparent.ttf");
  records_file::writeAll(parentFile, "not a font either");
  // Pairs of a font name and a file, each in quotes. A quote inside a name is doubled, so the
  // first name reads Rp "Quoted" Font, the same as the value created above.
  setNarrow("ProductFonts", "\"Rp \"\"Quoted\"\" Font\" \"rpuninstalltest.ttf\" \"Rp Sub\" \"RpUninstallSub\\rpsub.ttf\" "
                            "\"Rp Outside\" \"" + toNarrowPath(outside) + "\" \"Rp Parent\" \"..\\rpparent.ttf\" ");
  // Start menu folder with a vendor level; the shared folder.
  const std::u16string programs = pathVariables().smProgramsDir();
  // Two levels, because removing the product's start menu folder empties the vendor folder above
  // it, which then has to go too.
  CreateDirectoryW(asWide(joinPath(programs, u"RpUninstallVendor")), nullptr);
  CreateDirectoryW(asWide(joinPath(programs, u"RpUninstallVendor\\Product")), nullptr);
  setWide(L"ProductStartMenu", u"RpUninstallVendor\\Product");
  const std::u16string shared = joinPath(root_, u"Shared");
  CreateDirectoryW(asWide(shared), nullptr);
  setWide(L"SharedPath", shared);
  writeData("");

  EXPECT_TRUE(run());
  EXPECT_FALSE(isExistingFile(fontFile));
  EXPECT_FALSE(isExistingFile(subFont));
  EXPECT_TRUE(isExistingFile(outside));
  EXPECT_TRUE(isExistingFile(parentFile));
  // These leftovers are outside the test's folder, so TearDown would not reach them.
  DeleteFileW(asWide(parentFile));
  RemoveDirectoryW(asWide(joinPath(fonts, u"RpUninstallSub")));
  EXPECT_NE(RegQueryValueExW(fontList, L"Rp \"Quoted\" Font", nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  EXPECT_FALSE(isExistingFolder(joinPath(programs, u"RpUninstallVendor")));
  // Removing emptied parents ends at the start menu's programs folder.
  EXPECT_TRUE(isExistingFolder(programs));
  EXPECT_FALSE(isExistingFolder(shared));
  RegCloseKey(fontList);
}

TEST_F(UninstallRun, InteractiveEndingsAskAndStartTheFollowUpProgram) {
  // Completion message (flags2 0x40000) and a restart question answered "No".
  writeEntry(std::uint64_t{0x2000} << 32);
  setNarrow("ProductFlags2", std::to_string(0x40000));
  writeData("", "");
  const std::u16string marker = joinPath(root_, u"after.txt");
  answer_ = IDYES;
  uninstallHooks().messageBox = [this](const std::u16string& text, const std::u16string& caption, UINT type) {
    boxes_.push_back({text, caption, type});
    // The box is recorded before it is answered. The confirmation finds one box and gets Yes; the
    // restart question finds three and gets No.
    return (type & MB_TYPEMASK) == MB_YESNO && boxes_.size() > 1 ? IDNO : IDYES;
  };
  UninstallOptions options;
  options.restartProgram = u"cmd.exe /c echo done> \"" + marker + u"\"";
  // Calls RunUninstall directly, because run() has no parameter for the follow-up program.
  EXPECT_TRUE(RunUninstall(name_, options));
  ASSERT_EQ(boxes_.size(), 3u);  // confirmation, completion, restart question
  EXPECT_EQ(boxes_[1].type & MB_ICONMASK, static_cast<UINT>(MB_ICONINFORMATION));
  EXPECT_EQ(boxes_[2].type & MB_TYPEMASK, static_cast<UINT>(MB_YESNO));
  EXPECT_EQ(restarts_, 0);
  // The program runs on its own after the uninstaller has returned, so its output is awaited for
  // up to 100 * 50 ms = 5 seconds.
  for (int i = 0; i < 100 && !isExistingFile(marker); ++i) Sleep(50);
  EXPECT_TRUE(isExistingFile(marker));
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

TEST_F(UninstallRun, SixtyFourBitProductUsesTheWideRegistryView) {
  writeEntry();
  HKEY key = entry();
  DWORD one = 1;
  // Marks the product as 64-bit, which decides the registry view in which its recorded values and
  // its product key are looked up.
  RegSetValueExW(key, L"Bitness", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
  RegCloseKey(key);
  const std::u16string product = u"Software\\RpUninstallWide\\Product";
  HKEY wideKey = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, asWide(product), 0, nullptr, 0, KEY_ALL_ACCESS | KEY_WOW64_64KEY, nullptr,
                            &wideKey, nullptr), ERROR_SUCCESS);
  RegCloseKey(wideKey);
  // The recorded install-folder value lives in the product's view, beside the product key; a
  // value of the same name in the 32-bit view belongs to someone else.
  const wchar_t* const folderValue = L"Folder";
  const std::wstring folderData = L"C:\\Wide";
  // The same value goes into both views, so a run that used the wrong one would be noticed on
  // either side.
  for (REGSAM view : {KEY_WOW64_64KEY, KEY_WOW64_32KEY}) {
    HKEY parent = nullptr;
    ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpUninstallWide", 0, nullptr, 0, KEY_ALL_ACCESS | view, nullptr,
                              &parent, nullptr), ERROR_SUCCESS);
    RegSetValueExW(parent, folderValue, 0, REG_SZ, reinterpret_cast<const BYTE*>(folderData.c_str()),
                   static_cast<DWORD>((folderData.size() + 1) * sizeof(wchar_t)));
    RegCloseKey(parent);
  }
  setWide(L"ProductRegistry", u"RpUninstallWide\\Product");
  const std::u16string a = file(u"a.txt");
  writeData("!\\HKLM\\Software\\RpUninstallWide\\Folder\r\n" + narrow(a) + "\r\n");
  EXPECT_TRUE(run());
  EXPECT_FALSE(isExistingFile(a));
  HKEY probe = nullptr;
  EXPECT_NE(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpUninstallWide", 0, KEY_READ | KEY_WOW64_64KEY, &probe),
            ERROR_SUCCESS)
      << "the value went first, so the emptied parent of the product key went too";
  if (probe) RegCloseKey(probe);
  probe = nullptr;
  // The key in the 32-bit view has to be there still, with its value, although it has the same
  // path.
  ASSERT_EQ(RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpUninstallWide", 0, KEY_READ | KEY_WOW64_32KEY, &probe),
            ERROR_SUCCESS);
  EXPECT_EQ(RegQueryValueExW(probe, folderValue, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
  RegCloseKey(probe);
  // The 32-bit key is expected to survive and is removed here. The call for the 64-bit view
  // matters just when the run left that key behind.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpUninstallWide", KEY_WOW64_32KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpUninstallWide", KEY_WOW64_64KEY, 0);
  EXPECT_FALSE(entryExists());
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

TEST(UninstallRegistryGuard, SystemKeysAreNeverDeletedAsATree) {
  // protectedKey says whether the guard has to refuse the key as a whole tree. The cases mark the
  // border: Software\Classes\CLSID is protected but a single class below it is not, and neither
  // letter case nor a trailing backslash changes the answer.
  struct Case { HKEY root; const wchar_t* key; bool protectedKey; };
  const Case cases[] = {
      {HKEY_LOCAL_MACHINE, L"Software", true},
      {HKEY_LOCAL_MACHINE, L"Software\\", true},
      {HKEY_LOCAL_MACHINE, L"software\\microsoft", true},
      {HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID", true},
      {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control", true},
      {HKEY_USERS, L"S-1-5-21-1\\Software", true},
      {HKEY_CLASSES_ROOT, L"CLSID", true},
      {HKEY_CLASSES_ROOT, L"", true},
      {HKEY_LOCAL_MACHINE, L"Software\\Vendor", false},
      {HKEY_LOCAL_MACHINE, L"Software\\Classes\\CLSID\\{00000000-1111-2222-3333-444444444444}", false},
      {HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Services\\RpDriver", false},
      {HKEY_CLASSES_ROOT, L".rpx", false},
      {HKEY_USERS, L"S-1-5-21-1\\Software\\Vendor", false},
  };
  for (const Case& c : cases) EXPECT_EQ(isProtectedKey(c.root, fromWide(c.key)), c.protectedKey) << std::string(c.key, c.key + wcslen(c.key));
}

}  // namespace
}  // namespace rp
