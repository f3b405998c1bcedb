// End to end: the configured registry entry lines, the product key, the "\HKAU\" form over a
// second user's hive and the merge file, installed by a real installer and undone by its
// uninstaller.
#include <windows.h>

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/support/product_round_trip_win32.h"
#include "tests/support/second_user_hive_win32.h"

namespace rp {
namespace {

class RegistryEntriesE2e : public test::ProductRoundTripTest {};

using test::rawValue;
using test::utf16Bytes;

// String data are stored as held: the UTF-16 text without a terminating zero.
std::string stored(const std::wstring& text) { return utf16Bytes(text); }

// Each number keeps its low eight bits, so 0xFF becomes the single byte FF. Zeros survive as well,
// whereas a string literal converted to std::string would end at its first zero.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out += static_cast<char>(v);
  return out;
}

// One line of the entry text and what it leaves in the registry, after installing and after
// uninstalling.
struct EntryCase {
  // The fields are key, name, type, data and operation. In "...\\Values,Kept,1,stays,1" the type
  // is 1, the data "stays" and the operation 1. A field in quotes may hold commas, and a doubled
  // quote inside it stands for one.
  const char* line;
  const wchar_t* key;      // below HKEY_LOCAL_MACHINE
  const wchar_t* name;
  // Really whether the value is present after the installation: Existing is true here although the
  // test wrote it. When false, the type, the bytes and the state after uninstalling are not
  // checked.
  bool writtenByInstall;
  DWORD type;
  std::string records;        // the bytes expected after the installation
  bool removedByUninstall;
};

// The entry lines below spell this path out again, so a change here has to be made in them too.
const std::wstring kRoot = L"Software\\RpE2eRegistryEntries";

// One installation handles all the lines together, then one uninstallation undoes it. The rows pin
// down the operations: 3 writes and is undone, 1 writes and stays, 6 writes only where no value
// exists and stays, 4 deletes, and 2, 5 and 9 leave no value behind.
TEST_F(RegistryEntriesE2e, EveryFormTypeAndOperationIsWrittenAndOnlyRecordedOnesAreUndone) {
  prepareRoundTrip("RpE2eRegistryEntries");
  // Results are ignored because the key normally does not exist. What an interrupted run left
  // behind would spoil the checks: an old Fresh value, for instance, would keep operation 6 from
  // writing.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRoot.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRoot.c_str());
  const std::wstring values = kRoot + L"\\Values";
  // What is there before: a value that operation 6 must leave alone, one that operation 4
  // deletes, and another program's value in the same key.
  test::setText(HKEY_LOCAL_MACHINE, values, L"Existing", L"old");
  // Without this value the later check for its absence would pass even if operation 4 did nothing.
  test::setText(HKEY_LOCAL_MACHINE, values, L"Doomed", L"old");
  test::setText(HKEY_LOCAL_MACHINE, values, L"OtherProgram", L"theirs");
  // Text expects %InstallDir% replaced by this folder, while Expandable expects the same variable
  // stored unexpanded.
  const std::wstring installDir = folder.wstring();

  // Numbers are expected low byte first. -2 as a DWORD is FFFFFFFE, hence FE FF FF FF; 4294967297
  // is 2^32 + 1, so the QWORD has a 1 in byte 0 and another in byte 4. Multi expects no data at
  // all, whatever its line says.
  const std::vector<EntryCase> cases = {
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Text,1,%InstallDir%\\a.exe,3", L"Values", L"Text", true, REG_SZ,
       stored(installDir + L"\\a.exe"), true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Expandable,2,%InstallDir%\\b,3", L"Values", L"Expandable", true,
       REG_EXPAND_SZ, stored(L"%InstallDir%\\b"), true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Binary,3,0A 0b FF,3", L"Values", L"Binary", true, REG_BINARY,
       bytes({0x0A, 0x0B, 0xFF}), true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Number,4,-2,3", L"Values", L"Number", true, REG_DWORD,
       bytes({0xFE, 0xFF, 0xFF, 0xFF}), true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Big,11,4294967297,3", L"Values", L"Big", true, REG_QWORD,
       bytes({1, 0, 0, 0, 1, 0, 0, 0}), true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Multi,7,ignored,3", L"Values", L"Multi", true, REG_MULTI_SZ, "",
       true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,\"Quoted, name\",1,\"say \"\"hi\"\"\",3", L"Values",
       L"Quoted, name", true, REG_SZ, stored(L"say \"hi\""), true},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Kept,1,stays,1", L"Values", L"Kept", true, REG_SZ,
       stored(L"stays"), false},
      // Left exactly as the test wrote it, terminator included.
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Existing,1,new,6", L"Values", L"Existing", true, REG_SZ,
       utf16Bytes(L"old") + std::string(2, '\0'), false},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Fresh,1,made,6", L"Values", L"Fresh", true, REG_SZ,
       stored(L"made"), false},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Doomed,1,x,4", L"Values", L"Doomed", false, REG_NONE, "", false},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Skipped,1,x,2", L"Values", L"Skipped", false, REG_NONE, "", false},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Unknown,1,x,9", L"Values", L"Unknown", false, REG_NONE, "", false},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Values,Five,1,x,5", L"Values", L"Five", false, REG_NONE, "", false},
      {"\\HKLM\\Software\\RpE2eRegistryEntries\\Made\\Deep,Inside,4,7,3", L"Made\\Deep", L"Inside", true, REG_DWORD,
       bytes({7, 0, 0, 0}), true},
  };
  // Every line ends in CR LF, the last one included. The same string is later searched for in the
  // uninstall records, so it must stay unchanged after the installation.
  std::string text;
  for (const EntryCase& c : cases) text += std::string(c.line) + "\r\n";
  // Key lines: an empty key that goes on uninstall, and the keys of the deep value.
  text += "\\HKLM\\Software\\RpE2eRegistryEntries\\Empty\\Leaf\r\n";
  // Here the parent comes before its child, and below the child comes before its parent. Both
  // pairs must be gone after uninstalling, so removal may not depend on the order of the lines; a
  // key can be deleted only once its subkeys are gone.
  text += "\\HKLM\\Software\\RpE2eRegistryEntries\\Made\r\n";
  text += "\\HKLM\\Software\\RpE2eRegistryEntries\\Made\\Deep\r\n";
  // Key lines listed child first.
  text += "\\HKLM\\Software\\RpE2eRegistryEntries\\Other\\Inner\r\n";
  text += "\\HKLM\\Software\\RpE2eRegistryEntries\\Other\r\n";
  project->json()["registry"]["entries"] = text;
  project->file("a.exe", "program");
  ASSERT_TRUE(installProduct());

  for (const EntryCase& c : cases) {
    test::RawValue v = rawValue(HKEY_LOCAL_MACHINE, kRoot + L"\\" + c.key, c.name);
    EXPECT_EQ(v.found, c.writtenByInstall) << c.line;
    // An absent value has no type or bytes to compare.
    if (!c.writtenByInstall) continue;
    EXPECT_EQ(v.type, c.type) << c.line;
    EXPECT_EQ(v.bytes, c.records) << c.line;
  }
  EXPECT_TRUE(test::keyExists(HKEY_LOCAL_MACHINE, kRoot + L"\\Empty\\Leaf"));
  // The whole text is recorded as it was configured.
  const std::string records = data();
  // The section must hold the text directly after its heading, with variables unexpanded and
  // including the lines that wrote nothing.
  EXPECT_NE(records.find("[Registry2]\r\n" + text), std::string::npos) << records;
  // Operations 2, 5 and 9 are passed over without being reported as illegal.
  EXPECT_EQ(log().find("Illegal registry entry"), std::string::npos) << log();

  EXPECT_EQ(uninstall(), 0u);
  for (const EntryCase& c : cases) {
    if (!c.writtenByInstall) continue;
    // Only operation 3 rows should have vanished. Kept, Existing and Fresh must still be found, so
    // the expectation is the negated flag.
    EXPECT_EQ(rawValue(HKEY_LOCAL_MACHINE, kRoot + L"\\" + c.key, c.name).found, !c.removedByUninstall) << c.line;
  }
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, values, L"OtherProgram"), L"theirs");
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, kRoot + L"\\Empty\\Leaf"));
  // The keys recorded go once they are empty; the deep value went, so both of its keys did.
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, kRoot + L"\\Made\\Deep"));
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, kRoot + L"\\Made"));
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, kRoot + L"\\Other"));
  // Kept, Existing, Fresh and OtherProgram are still in this key, so it must survive.
  EXPECT_TRUE(test::keyExists(HKEY_LOCAL_MACHINE, values));
  // The values that outlive the uninstallation are removed by the test itself.
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kRoot.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kRoot.c_str());
}

// Two kinds of bad line are told apart. A wrong number of fields, four or six instead of five, is
// logged as an illegal entry with the whole line. Five fields with an unusable root are logged as
// a failure to create the key, naming only the key. Neither makes the installation fail.
TEST_F(RegistryEntriesE2e, MalformedLinesAreReportedAndWriteNothingElsewhere) {
  prepareRoundTrip("RpE2eRegistryBadLines");
  const std::wstring root = L"Software\\RpE2eRegistryBadLines";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  project->json()["registry"]["entries"] =
      "\\HKLM\\Software\\RpE2eRegistryBadLines\\K,Three,1\r\n"
      "\\HKLM\\Software\\RpE2eRegistryBadLines\\K,Six,1,x,1,extra\r\n"
      "\\HKXY\\Software\\RpE2eRegistryBadLines,NoRoot,1,x,3\r\n"
      "Software\\RpE2eRegistryBadLines,NoPrefix,1,x,3\r\n"
      "\\HKLM\\Software\\RpE2eRegistryBadLines\\K,Good,4,12abc,3\r\n";
  project->file("x.txt", "x");
  ASSERT_TRUE(installProduct());
  const std::string installLog = log();
  EXPECT_NE(installLog.find("Illegal registry entry: \\HKLM\\Software\\RpE2eRegistryBadLines\\K,Three,1\r\n"), std::string::npos)
      << installLog;
  EXPECT_NE(installLog.find("Illegal registry entry: \\HKLM\\Software\\RpE2eRegistryBadLines\\K,Six,1,x,1,extra\r\n"),
            std::string::npos)
      << installLog;
  EXPECT_NE(installLog.find("Failed to create registry key: \\HKXY\\Software\\RpE2eRegistryBadLines\r\n"), std::string::npos)
      << installLog;
  EXPECT_NE(installLog.find("Failed to create registry key: Software\\RpE2eRegistryBadLines\r\n"), std::string::npos) << installLog;
  // Nothing of the bad lines landed anywhere the installation can reach.
  for (HKEY r : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER, HKEY_CLASSES_ROOT}) {
    // Three and Six named the subkey K, while NoRoot and NoPrefix named the root key itself, so
    // each pair is looked for where its line pointed. Several hives are searched in case a bad
    // root was replaced by some default.
    for (const wchar_t* name : {L"Three", L"Six"}) EXPECT_FALSE(test::rawValue(r, root + L"\\K", name).found);
    for (const wchar_t* name : {L"NoRoot", L"NoPrefix"}) EXPECT_FALSE(test::rawValue(r, root, name).found);
  }
  // A number stops at its first other character.
  EXPECT_EQ(test::rawValue(HKEY_LOCAL_MACHINE, root + L"\\K", L"Good").bytes, bytes({12, 0, 0, 0}));
  EXPECT_EQ(uninstall(), 0u);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, root.c_str());
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

// Compares the current user's hive with a second one under HKEY_USERS. Both must receive the
// all-users lines and the product key, and both must lose them again, except for the value written
// with operation 6.
TEST_F(RegistryEntriesE2e, AllUsersLinesAndTheProductKeyReachEveryLoadedHiveAndGoOnUninstall) {
  // The second hive has to be ready before the installer runs, since only loaded hives are
  // reached. The object also supplies the key paths below HKEY_USERS used in the checks.
  test::SecondUserHive secondUser;
  ASSERT_TRUE(secondUser.ready());
  prepareRoundTrip("RpE2eRegistryAllUsers");
  const std::wstring settings = L"Software\\RpE2eRegistryAllUsers\\Settings";
  const std::wstring empty = L"Software\\RpE2eRegistryAllUsers\\Empty";
  const std::wstring product = L"Software\\RpE2eRegistryAllUsersProduct";
  // The local machine is cleared too, because the product key is created there as well as in the
  // users' hives.
  for (const std::wstring& k : {std::wstring(L"Software\\RpE2eRegistryAllUsers"), product}) {
    RegDeleteTreeW(HKEY_CURRENT_USER, k.c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, k.c_str());
  }
  // The configured key is relative to Software. It has two levels so that the uninstallation can
  // be seen to remove the upper one as well, not just Sub.
  project->json()["product"]["registryKey"] = "RpE2eRegistryAllUsersProduct\\Sub";
  project->json()["registry"]["entries"] =
      "\\HKAU\\Software\\RpE2eRegistryAllUsers\\Empty\r\n"
      "\\HKAU\\Software\\RpE2eRegistryAllUsers\\Settings,Mode,1,on,3\r\n"
      "\\HKAU\\Software\\RpE2eRegistryAllUsers\\Settings,Level,4,3,6\r\n"
      "\\HKAU\\Software\\RpE2eRegistryAllUsers\\Settings\r\n";
  project->file("x.txt", "x");
  ASSERT_TRUE(installProduct());

  EXPECT_EQ(test::textOf(HKEY_CURRENT_USER, settings, L"Mode"), L"on");
  EXPECT_EQ(test::textOf(HKEY_USERS, secondUser.loadedKey(settings), L"Mode"), L"on");
  // The length 4 is needed because the literal contains zeros; without it the string would end
  // after the first byte.
  EXPECT_EQ(test::rawValue(HKEY_USERS, secondUser.loadedKey(settings), L"Level").bytes, std::string("\3\0\0\0", 4));
  EXPECT_TRUE(test::keyExists(HKEY_USERS, secondUser.loadedKey(empty)));
  // No Software key may appear under the path of the hive that is not loaded.
  EXPECT_FALSE(test::keyExists(HKEY_USERS, secondUser.unloadedKey(L"Software")));
  // The product key: in every user's hive and under the local machine.
  EXPECT_TRUE(test::keyExists(HKEY_LOCAL_MACHINE, product + L"\\Sub"));
  EXPECT_TRUE(test::keyExists(HKEY_CURRENT_USER, product + L"\\Sub"));
  EXPECT_TRUE(test::keyExists(HKEY_USERS, secondUser.loadedKey(product + L"\\Sub")));

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(test::rawValue(HKEY_CURRENT_USER, settings, L"Mode").found);
  EXPECT_FALSE(test::rawValue(HKEY_USERS, secondUser.loadedKey(settings), L"Mode").found);
  // Level (operation 6) stays, and so does its key; the empty key goes.
  EXPECT_TRUE(test::rawValue(HKEY_USERS, secondUser.loadedKey(settings), L"Level").found);
  // Empty and Settings were both recorded by key lines. Empty holds nothing and goes, while
  // Settings still holds Level and therefore stays.
  EXPECT_FALSE(test::keyExists(HKEY_USERS, secondUser.loadedKey(empty)));
  EXPECT_FALSE(test::keyExists(HKEY_CURRENT_USER, empty));
  for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) EXPECT_FALSE(test::keyExists(root, product));
  EXPECT_FALSE(test::keyExists(HKEY_USERS, secondUser.loadedKey(product)));
  // Level keeps the Settings key alive in both hives, so the test clears each of them. The second
  // hive is cleaned while secondUser still exists.
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\RpE2eRegistryAllUsers");
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\RpE2eRegistryAllUsers");
  RegDeleteTreeW(HKEY_USERS, secondUser.loadedKey(L"Software\\RpE2eRegistryAllUsers").c_str());
}

// The merge file is handed to the registry editor instead of being parsed as entry lines, so the
// log line and the imported values are checked separately.
TEST_F(RegistryEntriesE2e, MergeFileIsImportedByTheRegistryEditor) {
  prepareRoundTrip("RpE2eRegistryMerge");
  const std::wstring merged = L"Software\\RpE2eRegistryMerge";
  // A value left from an earlier run would satisfy the wait below at once and hide a failed
  // import.
  RegDeleteTreeW(HKEY_CURRENT_USER, merged.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, merged.c_str());
  project->sourceFile("merge.reg",
                          "REGEDIT4\r\n\r\n[HKEY_CURRENT_USER\\Software\\RpE2eRegistryMerge]\r\n"
                          "\"Merged\"=\"yes\"\r\n\"Count\"=dword:0000002a\r\n");
  // The setting takes the full path of the file just written to the project folder.
  project->json()["registry"]["mergeFile"] = (project->folder() / "merge.reg").string();
  project->file("x.txt", "x");
  ASSERT_TRUE(installProduct());
  EXPECT_NE(log().find("Merging registry file...OK\r\n"), std::string::npos) << log();
  // The editor runs on its own; the installer does not wait for it.
  for (int i = 0; i < 200 && test::textOf(HKEY_CURRENT_USER, merged, L"Merged") != L"yes"; ++i) Sleep(50);
  // The loop polls up to 200 times at 50 ms, about ten seconds, and stops early once the text
  // appears. If it runs out, this check reports the failure.
  EXPECT_EQ(test::textOf(HKEY_CURRENT_USER, merged, L"Merged"), L"yes");
  // dword:0000002a is 42, stored low byte first as 2A 00 00 00.
  EXPECT_EQ(test::rawValue(HKEY_CURRENT_USER, merged, L"Count").bytes, std::string("\x2a\0\0\0", 4));
  EXPECT_EQ(uninstall(), 0u);
  // The merged key is deleted by the test, which asserts nothing about it after the
  // uninstallation.
  RegDeleteTreeW(HKEY_CURRENT_USER, merged.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, merged.c_str());
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

// A value's text in one registry view of the local machine, or "<missing>".
std::wstring textInView(const std::wstring& key, const wchar_t* name, REGSAM view) {
  HKEY handle = nullptr;
  // The view flag chooses the 32-bit or 64-bit branch regardless of the bitness of the test
  // process. A failed open and a failed query give the same "<missing>".
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return L"<missing>";
  wchar_t buffer[256] = {};
  // The size is in bytes and leaves out the last character of the zeroed buffer: 512 - 2 = 510.
  // Text stored without a terminating zero thus still ends properly. More than 255 characters make
  // the query fail and read as "<missing>".
  DWORD size = sizeof buffer - sizeof(wchar_t), type = 0;
  const LONG status = RegQueryValueExW(handle, name, nullptr, &type, reinterpret_cast<BYTE*>(buffer), &size);
  RegCloseKey(handle);
  return status == ERROR_SUCCESS ? std::wstring(buffer) : L"<missing>";
}

// Any failure to open counts as absent, so a key that exists but may not be read also gives false.
bool keyInView(const std::wstring& key, REGSAM view) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, key.c_str(), 0, KEY_READ | view, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}

TEST_F(RegistryEntriesE2e, SixtyFourBitInstallationWritesTheSixtyFourBitView) {
  BOOL wow64 = FALSE;
  IsWow64Process(GetCurrentProcess(), &wow64);
  // IsWow64Process reports true only for a 32-bit process on 64-bit Windows; in every other case
  // the test is skipped.
  if (!wow64) GTEST_SKIP() << "a 32-bit system has one registry view";
  prepareRoundTrip("RpE2eRegistryWide");
  const std::wstring values = L"Software\\RpE2eRegistryWide\\Values";
  const std::wstring product = L"Software\\RpE2eRegistryWideProduct";
  project->json()["product"]["bitness"] = 64;
  project->json()["product"]["registryKey"] = "RpE2eRegistryWideProduct";
  project->json()["registry"]["entries"] = "\\HKLM\\Software\\RpE2eRegistryWide\\Values,Where,1,wide,3\r\n";
  project->file("x.txt", "x");
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(textInView(values, L"Where", KEY_WOW64_64KEY), L"wide");
  // Software under the local machine is separate in the two views. Checking that the 32-bit one is
  // empty shows that the value was neither redirected there nor written twice.
  EXPECT_EQ(textInView(values, L"Where", KEY_WOW64_32KEY), L"<missing>");
  EXPECT_TRUE(keyInView(product, KEY_WOW64_64KEY));
  EXPECT_FALSE(keyInView(product, KEY_WOW64_32KEY));
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_EQ(textInView(values, L"Where", KEY_WOW64_64KEY), L"<missing>");
  EXPECT_FALSE(keyInView(product, KEY_WOW64_64KEY));
  // The view must be named, because a plain delete from a 32-bit process would act on the 32-bit
  // branch. The child goes first, since RegDeleteKeyExW cannot delete a key that has subkeys.
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, values.c_str(), KEY_WOW64_64KEY, 0);
  RegDeleteKeyExW(HKEY_LOCAL_MACHINE, L"Software\\RpE2eRegistryWide", KEY_WOW64_64KEY, 0);
}

}  // namespace
}  // namespace rp

#include <shlobj.h>

#include <cstring>
#include <map>

namespace rp {
namespace {

std::wstring shellFolderPath(int csidl) {
  wchar_t path[MAX_PATH] = {};
  return SHGetSpecialFolderPathW(nullptr, path, csidl, FALSE) ? std::wstring(path) : std::wstring();
}

// Every path variable in the data of a registry entry line, installed by a real installer: the
// values are the system's folders and facts and the run's own state at the time of the step.
TEST_F(RegistryEntriesE2e, PathVariablesInEntryDataHoldTheSystemFoldersAndTheRunState) {
  prepareRoundTrip("RpE2ePathVariables");
  const std::wstring root = L"Software\\RpE2ePathVariables";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  project->json()["product"]["name"] = "Path Variables Tool";
  project->json()["product"]["company"] = "Acme Works";
  project->json()["product"]["version"] = "3.2.1";
  project->json()["product"]["startMenuFolder"] = "Acme\\Tool";
  project->json()["product"]["desktopFolder"] = "Acme Tools";
  project->json()["product"]["sharedFolder"] = "AcmeShared";
  project->json()["product"]["sharedFolderBase"] = 2;
  project->file("a.txt", "a");

  wchar_t windows[MAX_PATH] = {};
  GetWindowsDirectoryW(windows, MAX_PATH);
  wchar_t system[MAX_PATH] = {};
  GetSystemDirectoryW(system, MAX_PATH);
  wchar_t temp[MAX_PATH] = {};
  const std::wstring installDir = folder.wstring();
  const std::wstring programs32 = shellFolderPath(CSIDL_PROGRAM_FILES);
  const std::wstring common32 = shellFolderPath(CSIDL_PROGRAM_FILES_COMMON);
  const std::wstring smPrograms = shellFolderPath(CSIDL_PROGRAMS);
  const std::wstring desktop = shellFolderPath(CSIDL_DESKTOPDIRECTORY);
  const std::wstring favorites = shellFolderPath(CSIDL_FAVORITES);
  const std::wstring commonFavorites = shellFolderPath(CSIDL_COMMON_FAVORITES);

  struct VariableCase {
    const char* variable;
    std::wstring expected;
  };
  // The 64-bit prefix: a 32-bit program's program files are the "(x86)" ones.
  std::vector<VariableCase> cases = {
      {"AppDataAllDir", shellFolderPath(CSIDL_COMMON_APPDATA)},
      {"AppDataDir", shellFolderPath(CSIDL_APPDATA)},
      {"Bits", L"64"},
      {"BootDrive", L"C:"},
      {"CommonDir", common32},
      {"CommonDir32", common32},
      {"CommonDir64", L"C:\\Program Files\\Common Files"},
      {"DesktopAllDir", shellFolderPath(CSIDL_COMMON_DESKTOPDIRECTORY)},
      {"DesktopDir", desktop},
      {"DesktopShortcuts", desktop + L"\\Acme Tools"},
      {"DeviceDir", std::wstring(windows) + L"\\INF"},
      {"DocumentAllDir", shellFolderPath(CSIDL_COMMON_DOCUMENTS)},
      {"DocumentDir", shellFolderPath(CSIDL_PERSONAL)},
      {"FavoritesAllDir", commonFavorites.empty() ? favorites : commonFavorites},
      {"FavoritesDir", favorites},
      {"FontDir", shellFolderPath(CSIDL_FONTS)},
      {"Inetpub", L"c:\\Inetpub"},
      {"InstallDir", installDir},
      {"InstallDrive", installDir.substr(0, 2)},
      {"InstallerDir", L""},  // these four are filled below from the installer's path
      {"InstallerDrive", L""},
      {"InstallerFilename", L""},
      {"InstallerFilepath", L""},
      {"MediaDir", std::wstring(windows) + L"\\Media"},
      {"OldVersion", L""},
      {"OldVersionMajor", L""},
      {"OldVersionMinor", L""},
      {"Portable", L"0"},
      {"ProductName", L"Path Variables Tool"},
      {"CompanyName", L"Acme Works"},
      {"ProgramsDir", programs32},
      {"ProgramsDir32", programs32},
      {"ProgramsDir64", L"C:\\Program Files"},
      {"SharedDir", common32 + L"\\AcmeShared"},
      {"SMProgramsAllDir", shellFolderPath(CSIDL_COMMON_PROGRAMS)},
      {"SMProgramsDir", smPrograms},
      {"StartMenuAllDir", shellFolderPath(CSIDL_COMMON_STARTMENU)},
      {"StartMenuChosen", smPrograms + L"\\Acme\\Tool"},
      {"StartMenuDir", shellFolderPath(CSIDL_STARTMENU)},
      {"StartupAllDir", shellFolderPath(CSIDL_COMMON_STARTUP)},
      {"StartupDir", shellFolderPath(CSIDL_STARTUP)},
      {"SystemDir", system},
      {"Temp", L""},  // filled below: the installer's temporary folder
      {"UninstallDir", uninstallFolder().wstring()},
      {"Version", L"3.2.1"},
      {"WinDir", windows},
      {"OS", L"36"},
      {"OSMajor", L"6"},
      {"OSMinor", L"1"},
      {"OSName", L"7"},
  };
  ASSERT_EQ(cases.size(), 50u);
  std::string text;
  for (const VariableCase& c : cases)
    text += "\\HKLM\\Software\\RpE2ePathVariables," + std::string(c.variable) + ",1,[%" + c.variable + "%],3\r\n";
  project->json()["registry"]["entries"] = text;
  ASSERT_TRUE(installProduct());

  std::wstring installerDrive = built.path.wstring().substr(0, 2);
  CharUpperW(installerDrive.data());
  GetTempPathW(MAX_PATH, temp);
  const std::map<std::string, std::wstring> runValues = {
      {"InstallerDir", built.path.parent_path().wstring()},
      {"InstallerDrive", installerDrive},
      {"InstallerFilename", built.path.filename().wstring()},
      {"InstallerFilepath", built.path.wstring()},
      {"Temp", temp},
  };
  for (VariableCase& c : cases) {
    if (auto found = runValues.find(c.variable); found != runValues.end()) c.expected = found->second;
    EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, root, std::wstring(c.variable, c.variable + strlen(c.variable))),
              L"[" + c.expected + L"]")
        << c.variable;
  }

  // An upgrade over it sees the installed version and its parts.
  project->json()["product"]["version"] = "4.0";
  ASSERT_TRUE(installProduct());
  const std::pair<const wchar_t*, const wchar_t*> upgrade[] = {
      {L"OldVersion", L"[3.2.1]"}, {L"OldVersionMajor", L"[3]"}, {L"OldVersionMinor", L"[2]"}, {L"Version", L"[4.0]"}};
  for (const auto& [name, expected] : upgrade) EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, root, name), expected) << name;
  EXPECT_EQ(uninstall(), 0u);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, root.c_str());
}

}  // namespace
}  // namespace rp

namespace rp {
namespace {

// A portable installation (the prefix's J: is a removable drive) that leaves the system alone:
// no product key, entries, associations or firewall exceptions, and nothing of them recorded, so
// that its uninstaller keeps the keys and values of an installation of the same product.
TEST_F(RegistryEntriesE2e, PortableInstallationThatLeavesTheSystemAloneRecordsNoneOfIt) {
  if (GetDriveTypeW(L"J:\\") != DRIVE_REMOVABLE) GTEST_SKIP() << "J: is not a removable drive in this prefix";
  prepareRoundTrip("RpE2eRegistryPortable");
  folder = std::filesystem::path(L"J:\\rp-e2e") / product;
  std::error_code ec;
  std::filesystem::remove_all(folder, ec);
  const std::wstring root = L"Software\\RpE2eRegistryPortable";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  RegDeleteTreeW(HKEY_CLASSES_ROOT, L".rpe2eportable");
  RegDeleteKeyW(HKEY_CLASSES_ROOT, L".rpe2eportable");
  // The installed copy's key and value.
  test::setText(HKEY_LOCAL_MACHINE, root + L"\\Settings", L"Mode", L"installed");
  project->json()["options"]["flags2"] = "0xA8000";  // no entries, associations, firewall when portable
  project->json()["product"]["registryKey"] = "RpE2eRegistryPortable";
  project->json()["registry"]["entries"] =
      "\\HKLM\\Software\\RpE2eRegistryPortable\\Settings,Mode,1,portable,3\r\n"
      "\\HKLM\\Software\\RpE2eRegistryPortable\\Made\r\n";
  project->json()["associations"] = nlohmann::json::array({{{"kind", 1},
                                                             {"extension", ".rpe2eportable"},
                                                             {"label", "RpE2ePortable.Doc"},
                                                             {"description", "Portable"},
                                                             {"verb", "open"},
                                                             {"verbText", "&Open"},
                                                             {"command", "\"%InstallDir%\\x.exe\" \"%1\""},
                                                             {"language", ""},
                                                             {"icon", ""}}});
  project->json()["firewall"] = "8080;RpE2e Portable;1;\r\n";
  project->file("x.exe", "x");
  ASSERT_TRUE(installProduct());

  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, root + L"\\Settings", L"Mode"), L"installed");
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, root + L"\\Made"));
  EXPECT_FALSE(test::keyExists(HKEY_CLASSES_ROOT, L".rpe2eportable"));
  EXPECT_FALSE(test::keyExists(HKEY_CLASSES_ROOT, L"RpE2ePortable.Doc"));
  const std::string records = data();
  ASSERT_NE(records, "<missing>");
  for (const char* section : {"[Registry2]", "[Associations]", "[Firewall]"})
    EXPECT_EQ(records.find(section), std::string::npos) << section << "\n" << records;
  EXPECT_FALSE(rawValue(HKEY_LOCAL_MACHINE, key(), L"ProductRegistry").found);
  EXPECT_EQ(log().find("Added firewall exception"), std::string::npos) << log();

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, root + L"\\Settings", L"Mode"), L"installed");
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, root.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, root.c_str());
}

}  // namespace
}  // namespace rp
