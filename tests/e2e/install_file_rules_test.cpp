// End-to-end checks of the file step's decisions against files already on disk: the silent
// overwrite modes, the version rule with real version resources, the per-file log line, a folder
// blocked by a file and read-back verification. Installers run silently under Wine.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "core/text.h"
#include "engine/deferred_file_operations_win32.h"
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

// One of a file's times as "%d/%02d/%02d %02d:%02d:%02d" (UTC).
std::string fileTimeText(const fs::path& p, FILETIME WIN32_FILE_ATTRIBUTE_DATA::*which) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&(data.*which), &st);
  char text[64];
  snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return text;
}
std::string lastWriteText(const fs::path& p) { return fileTimeText(p, &WIN32_FILE_ATTRIBUTE_DATA::ftLastWriteTime); }
std::string creationText(const fs::path& p) { return fileTimeText(p, &WIN32_FILE_ATTRIBUTE_DATA::ftCreationTime); }

// The folder exists before the installation, as it does when files are already on disk.
class FileRulesRun : public test::ProductInstallTest {
 protected:
  void prepare(const std::string& name) {
    ProductInstallTest::prepare(name);
    fs::create_directories(folder);
  }
  bool recorded(const fs::path& p) const { return data().find(narrow(p) + "\r\n") != std::string::npos; }
};

TEST_F(FileRulesRun, SilentModesLeaveNoTraceAndEveryWrittenFileIsLogged) {
  prepare("RpE2eSilentModes");
  std::ofstream(folder / "kept.txt") << "old";
  project->json()["options"]["flags"] = "0x100044";  // and log every installed file
  project->file("kept.txt", "new", {{"overwrite", 1}});
  project->file("never.txt", "new", {{"overwrite", 5}});
  project->file("sub\\written.txt", "new");
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(folder / "kept.txt"), "old");
  EXPECT_FALSE(fs::exists(folder / "never.txt"));
  std::string text = log();
  EXPECT_EQ(text.find("kept.txt"), std::string::npos) << text;
  EXPECT_EQ(text.find("never.txt"), std::string::npos) << text;
  EXPECT_FALSE(recorded(folder / "kept.txt"));
  EXPECT_FALSE(recorded(folder / "never.txt"));
  // The file name part of the archive name, " >>> ", the destination.
  EXPECT_NE(text.find("written.txt >>> " + narrow(folder / "sub" / "written.txt") + "\r\n"), std::string::npos) << text;
  EXPECT_TRUE(recorded(folder / "sub" / "written.txt"));
}

TEST_F(FileRulesRun, VersionRuleReadsTheExistingFilesVersion) {
  prepare("RpE2eVersionRule");
  // Copies of the runtime carry "FileVersion" 38.0 and keep the runtime's last write time.
  const fs::path runtime = test::runtimeExecutable();
  for (const char* name : {"older.exe", "undated.exe", "newer.exe"})
    fs::copy_file(runtime, folder / name, fs::copy_options::overwrite_existing);
  const std::string existingTime = lastWriteText(folder / "older.exe");
  project->file("older.exe", "new older", {{"kind", "versioned"}, {"fileVersion", "37.9"}});
  project->file("undated.exe", "new undated", {{"kind", "versioned"}, {"fileVersion", "38.0.1"}});
  project->file("newer.exe", "new newer",
                {{"kind", "versioned"}, {"fileVersion", "38.1"}, {"time", "2030-01-02T03:04:05Z"}});
  ASSERT_EQ(install(), 1u);
  std::string text = log();
  struct Case {
    const char* name;
    bool written;
    std::string line;
  } cases[] = {
      {"older.exe", false, " was not installed because its version (37.9) is not newer than 38.0\r\n"},
      // A newer version with an older date is not written (the date message).
      {"undated.exe", false,
       " was not installed because its date (2023/04/05 06:07:08) is not newer than " + existingTime + ".\r\n"},
      {"newer.exe", true,
       " needs replacement because its version (38.1) is newer than 38.0 and its date (2030/01/02 03:04:05) is "
       "newer than " + existingTime + "\r\n"},
  };
  for (const Case& c : cases) {
    EXPECT_NE(text.find(narrow(folder / c.name) + c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(readText(folder / c.name).rfind("new ", 0) == 0, c.written) << c.name;
    // Kind 9 stays recorded for the uninstaller whether or not it was written.
    EXPECT_TRUE(recorded(folder / c.name)) << c.name;
  }
}

// The existing file's state against each overwrite mode and kind rule: whether the file is
// written, the decision's log sentence (after the destination path; empty: no sentence), whether
// the destination is in "Uninstall.DAT", and the written file's times.
namespace states {
const SYSTEMTIME kOld{2020, 1, 3, 1, 0, 0, 0, 0}, kNew{2024, 1, 1, 1, 0, 0, 0, 0},
    kRecordPlusOne{2022, 6, 3, 1, 12, 0, 1, 0};
}  // namespace states

void setLastWrite(const fs::path& p, const SYSTEMTIME& st) {
  FILETIME ft;
  SystemTimeToFileTime(&st, &ft);
  HANDLE h = CreateFileW(p.c_str(), FILE_WRITE_ATTRIBUTES, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(h, INVALID_HANDLE_VALUE) << p;
  SetFileTime(h, &ft, nullptr, &ft);
  CloseHandle(h);
}


TEST_F(FileRulesRun, ExistingFileStatesDecideEveryRule) {
  prepare("RpE2eExistingStates");
  enum class Existing { Missing, Plain, Runtime };  // Runtime: a copy carrying "FileVersion" 38.0
  struct Case {
    const char* name;
    json properties;
    Existing existing;
    const SYSTEMTIME* existingTime;
    bool written;
    std::string line;
    bool recorded;
  };
  const std::string record = "2022/06/01 12:00:00", old = "2020/01/01 00:00:00", later = "2024/01/01 00:00:00";
  const json stamp = "2022-06-01T12:00:00Z";
  using E = Existing;
  namespace st = states;
  const Case cases[] = {
      // Program files: the modes, then always written.
      {"p0_missing.txt", {{"time", stamp}}, E::Missing, nullptr, true, "", true},
      {"p0_newer.txt", {{"time", stamp}}, E::Plain, &st::kNew, true, "", true},
      {"p1_silent.txt", {{"time", stamp}, {"overwrite", 1}}, E::Plain, &st::kOld, false, "", false},
      {"p5_silent.txt", {{"time", stamp}, {"overwrite", 5}}, E::Missing, nullptr, false, "", false},
      {"p2_missing.txt", {{"time", stamp}, {"overwrite", 2}}, E::Missing, nullptr, false,
       " was not installed because it does not already exist.\r\n", false},
      {"p2_exists.txt", {{"time", stamp}, {"overwrite", 2}}, E::Plain, &st::kNew, true, "", true},
      {"p3_missing.txt", {{"time", stamp}, {"overwrite", 3}}, E::Missing, nullptr, true, "", true},
      {"p3_exists.txt", {{"time", stamp}, {"overwrite", 3}}, E::Plain, &st::kOld, false,
       " was not installed because it already exists.\r\n", true},
      {"p3_unrecorded.txt", {{"time", stamp}, {"overwrite", 3}, {"noUninstall", true}}, E::Plain, &st::kOld, false,
       " was not installed because it already exists.\r\n", false},
      {"p4_newer.txt", {{"time", stamp}, {"overwrite", 4}}, E::Plain, &st::kNew, false,
       " was not installed because the existing file is newer.\r\n", true},
      {"p4_older.txt", {{"time", stamp}, {"overwrite", 4}}, E::Plain, &st::kOld, true, "", true},
      {"p4_equal.txt", {{"time", stamp}, {"overwrite", 4}}, E::Plain, &st::kRecordPlusOne, true, "", true},
      {"p4_dateonly.txt", {{"time", "2022-06-01"}, {"overwrite", 4}}, E::Plain, &st::kNew, true, "", true},
      {"p6_kindrule.txt", {{"time", stamp}, {"overwrite", 6}}, E::Plain, &st::kNew, true, "", true},
      // Shared files (here with an absolute destination): the date rule, never recorded.
      {"s_older.dll", {{"time", stamp}, {"kind", "shared"}}, E::Plain, &st::kOld, true,
       " is out of date and will be replaced.\r\n", false},
      {"s_equal.dll", {{"time", stamp}, {"kind", "shared"}}, E::Plain, &st::kRecordPlusOne, false,
       " is up to date.\r\n", false},
      {"s_newer.dll", {{"time", stamp}, {"kind", "shared"}}, E::Plain, &st::kNew, false, " is up to date.\r\n", false},
      {"s_dateonly.dll", {{"time", "2022-06-01"}, {"kind", "shared"}}, E::Plain, &st::kNew, true,
       " is out of date and will be replaced.\r\n", false},
      {"s_missing.dll", {{"time", stamp}, {"kind", "shared"}}, E::Missing, nullptr, true, "", false},
      // Versioned files: the version rule, then the date rule; recorded whether written or not.
      {"v_older.dll", {{"time", stamp}, {"kind", "versioned"}}, E::Plain, &st::kOld, true,
       " needs replacement because its date (" + record + ") is newer than " + old + "\r\n", true},
      {"v_newer.dll", {{"time", stamp}, {"kind", "versioned"}}, E::Plain, &st::kNew, false,
       " was not installed because its date (" + record + ") is not newer than " + later + ".\r\n", true},
      {"v_equal.dll", {{"time", stamp}, {"kind", "versioned"}}, E::Plain, &st::kRecordPlusOne, false,
       " was not installed because its date (" + record + ") is not newer than 2022/06/01 12:00:01.\r\n", true},
      {"v_sameversion.exe", {{"time", stamp}, {"kind", "versioned"}, {"fileVersion", "38.0"}}, E::Runtime, &st::kOld,
       false, " was not installed because its version (38.0) is not newer than 38.0\r\n", true},
      {"v_sameversion_unrecorded.exe",
       {{"time", stamp}, {"kind", "versioned"}, {"fileVersion", "38.0"}, {"noUninstall", true}}, E::Runtime,
       &st::kOld, false, " was not installed because its version (38.0) is not newer than 38.0\r\n", false},
      {"v_newerversion.exe", {{"time", stamp}, {"kind", "versioned"}, {"fileVersion", "38.0.1"}}, E::Runtime,
       &st::kOld, true,
       " needs replacement because its version (38.0.1) is newer than 38.0 and its date (" + record +
           ") is newer than " + old + "\r\n",
       true},
      {"v_newerversion_olderdate.exe", {{"time", stamp}, {"kind", "versioned"}, {"fileVersion", "38.1"}},
       E::Runtime, &st::kNew, false,
       " was not installed because its date (" + record + ") is not newer than " + later + ".\r\n", true},
      {"v_noversion_existing.dll", {{"time", stamp}, {"kind", "versioned"}, {"fileVersion", "2.0"}}, E::Plain,
       &st::kOld, true, " needs replacement because its date (" + record + ") is newer than " + old + "\r\n", true},
      {"v_nodate.dll", {{"time", "none"}, {"kind", "versioned"}}, E::Plain, &st::kNew, true,
       " needs replacement because its date (0/00/00 -1:00:00) is newer than " + later + "\r\n", true},
      {"v_dateonly.dll", {{"time", "2024-01-01"}, {"kind", "versioned"}}, E::Plain, &st::kNew, true,
       " needs replacement because its date (2024/01/01 -1:00:00) is newer than " + later + "\r\n", true},
      {"v3_exists.dll", {{"time", stamp}, {"kind", "versioned"}, {"overwrite", 3}}, E::Plain, &st::kOld, false,
       " was not installed because it already exists.\r\n", true},
      {"v_missing.dll", {{"time", stamp}, {"kind", "versioned"}, {"fileVersion", "1.0"}}, E::Missing, nullptr, true,
       "", true},
  };
  const fs::path runtime = test::runtimeExecutable();
  for (const Case& c : cases) {
    const fs::path p = folder / c.name;
    if (c.existing == E::Runtime) fs::copy_file(runtime, p, fs::copy_options::overwrite_existing);
    if (c.existing == E::Plain) std::ofstream(p) << "old";
    if (c.existingTime) setLastWrite(p, *c.existingTime);
    json properties = c.properties;
    if (properties.value("kind", "") == "shared") properties["destination"] = narrow(p);
    project->file(c.name, std::string("new ") + c.name, properties);
  }
  ASSERT_EQ(install(), 1u);
  const std::string text = log();
  const std::string records = data();
  for (const Case& c : cases) {
    const fs::path p = folder / c.name;
    const bool wasWritten = readText(p) == std::string("new ") + c.name;
    EXPECT_EQ(wasWritten, c.written) << c.name;
    if (c.line.empty())
      EXPECT_EQ(text.find(narrow(p) + " "), std::string::npos) << c.name << "\n" << text;
    else
      EXPECT_NE(text.find(narrow(p) + c.line), std::string::npos) << c.name << "\n" << text;
    EXPECT_EQ(recorded(p), c.recorded) << c.name;
    // A written file carries the record's time as its creation and last-write time.
    if (wasWritten && c.properties["time"] == stamp) {
      EXPECT_EQ(lastWriteText(p), record) << c.name;
      EXPECT_EQ(creationText(p), record) << c.name;
    }
  }
  // The shared files' reference counts are not this test's subject: take them out again.
  HKEY shared;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, KEY_SET_VALUE,
                    &shared) == ERROR_SUCCESS) {
    for (const Case& c : cases) RegDeleteValueW(shared, (folder / c.name).c_str());
    RegCloseKey(shared);
  }
}

// A destination in use: a file whose existence the rules checked (here a versioned one) is
// replaced at the next restart without the product asking for it, from a temporary file in its
// folder that has the record's times and no read-only, hidden or system bit; a program file is
// not, its failure goes to the summary.
TEST_F(FileRulesRun, InUseCheckedFileIsReplacedAtRestartAndAProgramFileIsNot) {
  prepare("RpE2eInUseKinds");
  std::ofstream(folder / "busy.dll") << "old";
  std::ofstream(folder / "busy.txt") << "old";
  setLastWrite(folder / "busy.dll", states::kOld);
  // /a with the restart question kept, so the test can answer No.
  project->json()["options"]["askRestartInAutomaticMode"] = true;
  project->json()["options"]["noBackgroundWindow"] = true;
  project->file("busy.dll", "new dll",
                {{"kind", "versioned"}, {"time", "2022-06-01T12:00:00Z"}, {"attributes", json::array({"readonly", "hidden"})}});
  project->file("busy.txt", "new txt", {{"time", "2022-06-01T12:00:00Z"}});
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  HANDLE dll = CreateFileW((folder / "busy.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  HANDLE txt = CreateFileW((folder / "busy.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(dll, INVALID_HANDLE_VALUE);
  ASSERT_NE(txt, INVALID_HANDLE_VALUE);
  auto process = test::RunningProcess::start(setup.path.wstring(), test::quotedPath(setup.path.wstring()) +
                                                                        L" /a /d:\"" + folder.wstring() + L"\"");
  ASSERT_TRUE(process.has_value());
  auto question = test::waitForDialog(process->id(), 60000, process->handle());
  CloseHandle(dll);
  CloseHandle(txt);
  ASSERT_TRUE(question.has_value());
  EXPECT_TRUE(test::pressButton(*question, IDNO));
  ASSERT_TRUE(process->wait(60000));
  EXPECT_EQ(process->exitCode().value_or(999), 1u);

  EXPECT_EQ(readText(folder / "busy.dll"), "old");
  EXPECT_EQ(readText(folder / "busy.txt"), "old");
  const std::string text = log();
  const std::string dllPath = narrow(folder / "busy.dll");
  const std::string line = dllPath + " needs replacement because its date (2022/06/01 12:00:00) is newer than "
                                     "2020/01/01 00:00:00\r\n";
  const size_t decided = text.find(line);
  ASSERT_NE(decided, std::string::npos) << text;
  const std::string registered = "\"" + dllPath + "\" was successfully registered for replacement.\r\nTemporary file is \"";
  const size_t at = text.find(registered, decided);
  ASSERT_NE(at, std::string::npos) << text;
  const size_t start = at + registered.size();
  const fs::path temp = fs::u8path(text.substr(start, text.find('"', start) - start));
  EXPECT_NE(text.find("\"\r\nReboot will be required.\r\n\r\n", start), std::string::npos) << text;
  EXPECT_EQ(temp.parent_path(), folder) << temp;
  EXPECT_EQ(temp.filename().string().rfind("LKT", 0), 0u) << temp;
  EXPECT_EQ(readText(temp), "new dll");
  EXPECT_EQ(GetFileAttributesW(temp.c_str()) & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
  EXPECT_EQ(lastWriteText(temp), "2022/06/01 12:00:00");
  EXPECT_EQ(creationText(temp), "2022/06/01 12:00:00");
  // The program file is not replaced later: its paragraph is in the failure summary, not the run log.
  const size_t summary = text.find("*** FAILURE SUMMARY ***");
  ASSERT_NE(summary, std::string::npos) << text;
  EXPECT_NE(text.find(narrow(folder / "busy.txt") + "\r\n", summary), std::string::npos) << text;
  EXPECT_EQ(text.find("\"" + narrow(folder / "busy.txt") + "\" was successfully registered"), std::string::npos);
  // Both stay recorded for the uninstaller; the restart is required.
  EXPECT_TRUE(recorded(folder / "busy.dll"));
  EXPECT_TRUE(recorded(folder / "busy.txt"));
  const std::wstring flags = test::registryText(test::kUninstallKey + wide(product), L"ProductFlags");
  EXPECT_TRUE(flags != L"<missing>" && (std::stoull(flags) & 0x4000)) << flags;
  CleanPendingRenames({toNarrowPath(fromWide(CharLowerW((folder / "busy.dll").wstring().data())))}, false);
  std::error_code ec;
  fs::remove(temp, ec);
}

// Decision sentences name the destination as it is, in UTF-8, also when the path holds
// characters outside the code page (Greek here) or inside it ("café").
TEST_F(FileRulesRun, DecisionSentencesKeepEveryPathAsItIs) {
  prepare("RpE2eDecisionPaths");
  struct Case {
    const char* folder;  // UTF-8
    int mode;
    std::string sentence;
  } cases[] = {
      {"\xce\xa9\xce\xb1", 3, " was not installed because it already exists.\r\n"},
      {"caf\xc3\xa9", 3, " was not installed because it already exists.\r\n"},
      {"\xce\xa9\xce\xb2", 2, " was not installed because it does not already exist.\r\n"},
  };
  for (const Case& c : cases) {
    const fs::path sub = folder / fs::u8path(c.folder);
    fs::create_directories(sub);
    if (c.mode == 3) std::ofstream(sub / "f.txt") << "old";
    project->file(std::string(c.folder) + "\\f.txt", "new", {{"overwrite", c.mode}});
  }
  ASSERT_EQ(install(), 1u);
  const std::string text = log();
  for (const Case& c : cases) {
    const fs::path p = folder / fs::u8path(c.folder) / "f.txt";
    EXPECT_NE(text.find(utf16ToUtf8(fromWide(p.wstring())) + c.sentence), std::string::npos) << c.folder << "\n" << text;
    EXPECT_EQ(text.find("|"), std::string::npos) << text;
  }
}

// Where a record goes and what "Uninstall.DAT" keeps of it: a bare-name override renames the
// file (the per-file line names the new name), a folder override takes the archive name's file
// name, variables are expanded and a trailing double backslash counts once; folders made for
// install-folder files are recorded ("~" lines), files left out of the records leave neither.
TEST_F(FileRulesRun, DestinationOverridesAndTheirRecords) {
  prepare("RpE2eDestinations");
  project->json()["options"]["flags"] = "0x100044";  // log every installed file
  struct Case {
    const char* name;
    json properties;
    const char* path;    // relative to the install folder
    const char* folder;  // the "~" entry expected (relative), or nullptr for none
    bool recorded;
  } cases[] = {
      {"a.txt", {{"destination", "renamed.txt"}}, "renamed.txt", nullptr, true},
      {"sub\\b.txt", {{"destination", "over\\"}}, "over\\b.txt", "over", true},
      {"c.txt", {{"destination", "%InstallDir%\\vars\\\\"}}, "vars\\c.txt", "vars", true},
      {"d.txt", {{"destination", "deep\\er\\d2.txt"}}, "deep\\er\\d2.txt", "deep\\er", true},
      {"e.txt", {{"destination", "quiet\\"}, {"noUninstall", true}}, "quiet\\e.txt", nullptr, false},
      {"nest\\f.txt", json::object(), "nest\\f.txt", "nest", true},
      {"g.txt", {{"toUninstallFolder", true}}, "Uninstall\\g.txt", nullptr, true},
      // The uninstall-data folder makes no folders ahead: the first attempt finds no folder,
      // which is then made for the next attempt, and not recorded.
      {"sub\\h.txt", {{"toUninstallFolder", true}}, "Uninstall\\sub\\h.txt", nullptr, true},
  };
  for (const Case& c : cases) project->file(c.name, std::string("data ") + c.name, c.properties);
  ASSERT_EQ(install(), 1u);
  const std::string text = log();
  const std::string records = data();
  for (const Case& c : cases) {
    const fs::path p = folder / c.path;
    EXPECT_EQ(readText(p), std::string("data ") + c.name) << c.name;
    EXPECT_EQ(recorded(p), c.recorded) << c.name << "\n" << records;
    // The file name part of the archive name (a bare-name override has replaced it).
    const std::string logged = c.properties.contains("destination") &&
                                       c.properties["destination"].get<std::string>().find('\\') == std::string::npos
                                   ? c.properties["destination"].get<std::string>()
                                   : fs::path(c.name).filename().string();
    EXPECT_NE(text.find(logged + " >>> " + narrow(p) + "\r\n"), std::string::npos) << c.name << "\n" << text;
    const fs::path parent = p.parent_path();
    if (c.folder) {
      EXPECT_NE(records.find("~" + narrow(folder / c.folder) + "\r\n"), std::string::npos) << c.name << "\n" << records;
    } else if (parent != folder && parent != uninstallFolder()) {
      EXPECT_EQ(records.find("~" + narrow(parent) + "\r\n"), std::string::npos) << c.name << "\n" << records;
    }
  }
  // Only the folder itself is recorded, not the parents made on the way.
  EXPECT_EQ(records.find("~" + narrow(folder / "deep") + "\r\n"), std::string::npos) << records;
  EXPECT_FALSE(fs::exists(folder / "a.txt"));
}

// The record's attributes set the bits of the mask 0x1127 (read-only, hidden, system, archive,
// temporary, offline) after writing; -1 leaves the file as written. Wine keeps only the
// read-only, hidden and system bits (it reports every file as archived), so those are compared.
TEST_F(FileRulesRun, RecordAttributesSetTheMaskedBits) {
  prepare("RpE2eAttributes");
  struct Case {
    const char* name;
    json attributes;
    DWORD masked;  // GetFileAttributesW & 0x1127
  } cases[] = {
      {"hidden.txt", "hidden", FILE_ATTRIBUTE_HIDDEN},
      {"readonly_archive.txt", json::array({"readonly", "archive"}), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_ARCHIVE},
      {"system.txt", 0x104, FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_TEMPORARY},
      {"normal.txt", "normal", 0},
  };
  for (const Case& c : cases) project->file(c.name, "x", {{"attributes", c.attributes}});
  project->file("as_written.txt", "x", {{"attributes", -1}});
  ASSERT_EQ(install(), 1u);
  for (const Case& c : cases) {
    const fs::path p = folder / c.name;
    const DWORD attributes = GetFileAttributesW(p.c_str());
    EXPECT_EQ(attributes & 0x7u, c.masked & 0x7u) << c.name << " " << std::hex << attributes;
    SetFileAttributesW(p.c_str(), FILE_ATTRIBUTE_NORMAL);
  }
  EXPECT_EQ(GetFileAttributesW((folder / "as_written.txt").c_str()) &
                (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM),
            0u);
}

// A portable installation (the prefix's J: is a removable drive): shared files go to the
// configured subfolder of the install folder, are recorded like program files (also when up to
// date) and get no reference count; a relative override lies under that subfolder, any other
// override is dropped.
TEST_F(FileRulesRun, PortableSharedFilesLiveBesideTheProduct) {
  if (GetDriveTypeW(L"J:\\") != DRIVE_REMOVABLE) GTEST_SKIP() << "J: is not a removable drive in this prefix";
  prepare("RpE2ePortableShared");
  const fs::path target = fs::path(L"J:\\rp-e2e") / product;
  std::error_code ec;
  fs::remove_all(target, ec);
  const fs::path shared = target / "Shared";
  fs::create_directories(shared);
  std::ofstream(shared / "same.dll") << "old";
  setLastWrite(shared / "same.dll", states::kRecordPlusOne);
  project->json()["product"]["portableSharedFolder"] = "Shared";
  const json stamp = "2022-06-01T12:00:00Z";
  project->file("new.dll", "new", {{"kind", "shared"}, {"time", stamp}});
  project->file("same.dll", "new", {{"kind", "shared"}, {"time", stamp}});
  project->file("over.dll", "new", {{"kind", "shared"}, {"time", stamp}, {"destination", "lib\\over.dll"}});
  project->file("dropped.dll", "new",
                {{"kind", "shared"}, {"time", stamp}, {"destination", narrow(folder / "elsewhere" / "dropped.dll")}});
  ASSERT_EQ(install(L"", target), 1u);
  const std::string text = readText(target / "Uninstall" / "Install.log");
  const std::string records = readText(target / "Uninstall" / "Uninstall.DAT");
  struct Case {
    fs::path path;
    std::string contents;
  } cases[] = {
      {shared / "new.dll", "new"},
      {shared / "same.dll", "old"},
      {shared / "lib" / "over.dll", "new"},
      {shared / "dropped.dll", "new"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(readText(c.path), c.contents) << c.path;
    EXPECT_NE(records.find(narrow(c.path) + "\r\n"), std::string::npos) << c.path << "\n" << records;
    EXPECT_NE(RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs",
                           c.path.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr),
              ERROR_SUCCESS)
        << c.path;
  }
  EXPECT_NE(text.find(narrow(shared / "same.dll") + " is up to date.\r\n"), std::string::npos) << text;
  EXPECT_NE(records.find("~" + narrow(shared / "lib") + "\r\n"), std::string::npos) << records;
  EXPECT_FALSE(fs::exists(folder / "elsewhere"));
  fs::remove_all(target, ec);
}

TEST_F(FileRulesRun, FolderBlockedByAFileIsReportedAndTheRunGoesOn) {
  prepare("RpE2eBlockedFolder");
  std::ofstream(folder / "blocked") << "a file where a folder should be";
  project->json()["options"]["verifyWrittenFiles"] = true;
  project->file("blocked\\a.txt", "a");
  project->file("b.txt", "b");
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(folder / "b.txt"), "b");  // verified and kept
  std::string text = log();
  EXPECT_NE(text.find("The folder could not be created: " + narrow(folder / "blocked") +
                      "\r\nCannot create directory because there is a file with the same name.\r\n\r\nNot installed: " +
                      narrow(folder / "blocked" / "a.txt") + "\r\n\r\n"),
            std::string::npos)
      << text;
}

TEST_F(FileRulesRun, DocumentFilesAndTheBackgroundBitmapAreWrittenAndRecorded) {
  prepare("RpE2eDocuments");
  project->json()["options"]["installReadmeFiles"] = true;
  project->json()["options"]["installLicenceFiles"] = true;
  project->json()["options"]["installBackgroundBitmap"] = true;
  project->json()["wizard"]["readmes"] = json::array({{{"text", "first"}}, {{"text", ""}}, {{"text", "third"}}});
  project->json()["wizard"]["licences"] = json::array({{{"text", ""}}, {{"text", "terms"}}});
  // A 1 x 1 bitmap: file header, info header, one pixel.
  std::string bmp = std::string("BM") + std::string(12, '\0');
  std::string info(40, '\0');
  info[0] = 40, info[4] = 1, info[8] = 1, info[12] = 1, info[14] = 24;
  bmp += info + std::string("\x10\x20\x30\0", 4);
  project->sourceFile("back.bmp", bmp);
  project->json()["background"]["bitmap"] = "back.bmp";
  project->file("a.txt", "a");
  ASSERT_EQ(install(), 1u);
  // Empty texts are skipped and not counted; a single text that is also the last of its list
  // keeps the plain name.
  struct Case {
    const char* name;
    const char* contents;
  } cases[] = {{"readme1.txt", "first"}, {"readme2.txt", "third"}, {"eula.txt", "terms"}};
  for (const Case& c : cases) {
    EXPECT_EQ(readText(folder / c.name), c.contents) << c.name;
    EXPECT_TRUE(recorded(folder / c.name)) << c.name;
  }
  EXPECT_FALSE(fs::exists(folder / "readme.txt"));
  EXPECT_FALSE(fs::exists(folder / "readme3.txt"));
  EXPECT_FALSE(fs::exists(folder / "eula1.txt"));
  const fs::path bitmap = folder / "Uninstall" / "Installer Background.bmp";
  // A standard BMP file: the builder stored the packed bitmap, the installer puts the file header
  // back in front of it.
  EXPECT_EQ(readText(bitmap), bmp.substr(0, 2) + std::string("\x3A\0\0\0\0\0\0\0\x36\0\0\0", 12) + bmp.substr(14));
  HANDLE image = LoadImageW(nullptr, bitmap.c_str(), IMAGE_BITMAP, 0, 0, LR_LOADFROMFILE);
  EXPECT_NE(image, nullptr);
  if (image) DeleteObject(image);
  EXPECT_TRUE(recorded(bitmap));
}

TEST_F(FileRulesRun, EndOfRunTidiesTheFoldersItMade) {
  prepare("RpE2eFolderTidy");
  std::ofstream(folder / "desktop.ini") << "[.ShellClassInfo]";
  std::ofstream(folder / "thumbs.db") << "cache";
  project->json()["uninstall"]["folder"] = "Data";
  project->file("a.txt", "a");
  ASSERT_EQ(install(), 1u);
  // "thumbs.db" and "desktop.ini" go even from a folder that keeps other files.
  EXPECT_FALSE(fs::exists(folder / "desktop.ini"));
  EXPECT_FALSE(fs::exists(folder / "thumbs.db"));
  EXPECT_EQ(readText(folder / "a.txt"), "a");
  EXPECT_TRUE(fs::exists(folder / "Data" / "Uninstall.DAT"));
  // The shared folder was made for the run and is removed again while it is empty.
  wchar_t shared[4096];
  DWORD size = sizeof shared;
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, (kUninstallKey + wide(product)).c_str(), L"SharedPath", RRF_RT_REG_SZ,
                         nullptr, shared, &size),
            ERROR_SUCCESS);
  EXPECT_GT(wcslen(shared), 3u);
  EXPECT_FALSE(fs::exists(shared)) << fs::path(shared).string();

  // A "desktop.ini" that the run installed is the product's own and stays; the cache still goes.
  newProject();
  project->json()["uninstall"]["folder"] = "Data";
  project->file("a.txt", "a");
  project->file("desktop.ini", "[.ShellClassInfo]\r\nInfoTip=Tools\r\n");
  std::ofstream(folder / "thumbs.db") << "cache";
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(folder / "desktop.ini"), "[.ShellClassInfo]\r\nInfoTip=Tools\r\n");
  EXPECT_FALSE(fs::exists(folder / "thumbs.db"));
}

TEST_F(FileRulesRun, MissingDriveIsReportedAndNeverDeferred) {
  prepare("RpE2eMissingDrive");
  // Replacement at restart is allowed for every file, but not on a drive that is not there.
  project->json()["options"]["replaceAtRestart"] = true;
  wchar_t letter = 0;
  for (wchar_t c = L'Q'; c <= L'Y' && !letter; ++c) {
    const wchar_t root[] = {c, L':', L'\\', 0};
    if (GetDriveTypeW(root) == DRIVE_NO_ROOT_DIR) letter = c;
  }
  ASSERT_NE(letter, 0);
  std::string drive(1, static_cast<char>(letter));
  project->file("away.txt", "away", {{"destination", drive + ":\\away.txt"}});
  project->file("here.txt", "here");
  ASSERT_EQ(install(), 1u);
  EXPECT_EQ(readText(folder / "here.txt"), "here");
  std::string text = log();
  size_t at = text.find("Could not write " + drive + ":\\away.txt\r\n");
  ASSERT_NE(at, std::string::npos) << text;
  EXPECT_NE(text.find("\r\n\r\nDrive " + drive + ": is not present.\r\n", at), std::string::npos) << text;
  EXPECT_EQ(text.find("was successfully registered for replacement"), std::string::npos) << text;
}

// The log names the folder as it is, also outside the code page (UTF-8 in "Install.log").
TEST_F(FileRulesRun, SharedFolderThatCannotBeMadeIsLoggedAndTheRunGoesOn) {
  wchar_t common[MAX_PATH];
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common)));
  struct Case {
    const char* product;
    const wchar_t* blocked;  // a file where the shared folder should be
  } cases[] = {
      {"RpE2eSharedBlocked", L"RpE2eSharedBlockedPath"},
      {"RpE2eSharedBlockedGreek", L"RpE2eSharedBlocked\x03a9\x03b1"},
  };
  for (const Case& c : cases) {
    prepare(c.product);
    const fs::path blocker = fs::path(common) / c.blocked;
    std::error_code ec;
    fs::remove_all(blocker, ec);
    std::ofstream(blocker) << "a file where the shared folder should be";
    project->json()["product"]["sharedFolder"] = utf16ToUtf8(fromWide(c.blocked));
    project->file("a.txt", "a");
    ASSERT_EQ(install(), 1u) << c.product;
    EXPECT_EQ(readText(folder / "a.txt"), "a") << c.product;
    std::string text = log();
    EXPECT_NE(text.find("Failed to create shared folder \"" + utf16ToUtf8(fromWide(blocker.wstring())) + "\": "),
              std::string::npos)
        << text;
    fs::remove(blocker, ec);
    TearDown();
  }
}

// A relative override of a shared file is taken from the shared folder, of a program file from
// the install folder. The shared files are counted with their paths in "SharedFiles" (no marker)
// and not recorded as files; the folder made for the override is recorded for both kinds.
TEST_F(FileRulesRun, SharedFileOverridesResolveAgainstTheSharedFolder) {
  prepare("RpE2eSharedOverride");
  wchar_t common[MAX_PATH];
  ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_PROGRAM_FILES_COMMON, nullptr, 0, common)));
  const fs::path shared = fs::path(common) / "RpE2eSharedOverride";
  std::error_code ec;
  fs::remove_all(shared, ec);
  const wchar_t* counters = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
  HKEY counterKey = nullptr;  // a fresh prefix has none; the installer does not create it
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, counters, 0, nullptr, 0, KEY_WRITE, nullptr, &counterKey, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counterKey);
  project->json()["product"]["sharedFolder"] = "RpE2eSharedOverride";
  project->file("x.dll", "x", {{"kind", "shared"}, {"destination", "extra\\"}});
  project->file("y.dll", "y", {{"kind", "shared"}});
  project->file("z.txt", "z", {{"destination", "extra\\"}});
  ASSERT_EQ(install(), 1u);
  const std::string records = data();
  EXPECT_EQ(readText(shared / "extra" / "x.dll"), "x");
  EXPECT_EQ(readText(shared / "y.dll"), "y");
  EXPECT_EQ(readText(folder / "extra" / "z.txt"), "z");
  EXPECT_FALSE(recorded(shared / "extra" / "x.dll")) << records;
  EXPECT_FALSE(recorded(shared / "y.dll")) << records;
  EXPECT_TRUE(recorded(folder / "extra" / "z.txt")) << records;
  EXPECT_NE(records.find("~" + narrow(shared / "extra") + "\r\n"), std::string::npos) << records;
  EXPECT_NE(records.find("~" + narrow(folder / "extra") + "\r\n"), std::string::npos) << records;
  EXPECT_EQ(test::registryText(key(), L"SharedFiles"),
            L"\"" + (shared / "extra" / "x.dll").wstring() + L"\";\"" + (shared / "y.dll").wstring() + L"\"");
  for (const fs::path& p : {shared / "extra" / "x.dll", shared / "y.dll"}) {
    DWORD count = 0, size = sizeof count;
    EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, counters, p.c_str(), RRF_RT_REG_DWORD, nullptr, &count, &size),
              ERROR_SUCCESS)
        << p;
    EXPECT_EQ(count, 1u) << p;
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, counters, p.c_str());
  }
  fs::remove_all(shared, ec);
}

// An install folder given with a final backslash is still the install folder: its own files
// record no folder, also a file kept as it is; a subfolder is recorded as usual.
TEST_F(FileRulesRun, InstallFolderWithAFinalBackslashIsNoFolderOfItsOwn) {
  prepare("RpE2eFinalBackslash");
  std::ofstream(folder / "kept.txt") << "old";
  project->file("a.txt", "a");
  project->file("kept.txt", "new", {{"overwrite", 3}});
  project->file("sub\\b.txt", "b");
  ASSERT_EQ(install(L"", fs::path(folder.wstring() + L"\\")), 1u);
  const std::string records = data();
  EXPECT_EQ(readText(folder / "a.txt"), "a");
  EXPECT_EQ(readText(folder / "kept.txt"), "old");
  EXPECT_TRUE(recorded(folder / "a.txt")) << records;
  EXPECT_TRUE(recorded(folder / "kept.txt")) << records;
  EXPECT_EQ(records.find("~" + narrow(folder) + "\r\n"), std::string::npos) << records;
  EXPECT_EQ(records.find("~" + narrow(folder) + "\\\r\n"), std::string::npos) << records;
  EXPECT_NE(records.find("~" + narrow(folder / "sub") + "\r\n"), std::string::npos) << records;
}

}  // namespace
}  // namespace rp
