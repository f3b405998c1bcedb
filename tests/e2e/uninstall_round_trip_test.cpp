// End-to-end uninstallations: a real installer built in-process installs silently, then the
// uninstaller it left is started with /u:"name" /a and the machine is checked.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <fstream>
#include <optional>
#include <sstream>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "engine/deferred_file_operations_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/product_round_trip_win32.h"
#include "tests/support/test_window_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::wide;
using test::readText;

// Installs a product with a real setup program, runs the uninstaller it left and checks files,
// registry and message boxes afterwards. A test calls prepare, fills the project, calls installed
// and then starts the uninstaller, either unattended through uninstall or with answered boxes
// through uninstallAnswering. The uninstaller's executable is deleted by a batch after its process
// has ended, so checks for it have to poll. Some tests change the recorded data or hold a file
// open between the two runs to reach refusals, prompts and partial removals.
bool keyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Returns 0xFFFFFFFF when there is no counter, which keeps an absent value apart from a count that
// is really 0.
DWORD sharedCount(const std::wstring& path) {
  DWORD value = 0, size = sizeof value;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", path.c_str(),
                   RRF_RT_REG_DWORD, nullptr, &value, &size) != ERROR_SUCCESS)
    return 0xFFFFFFFF;
  return value;
}

class UninstallRoundTrip : public test::ProductInstallTest {
 protected:
  void prepare(const std::string& name) {
    // The base class goes first because key() and the folders depend on the product name it takes
    // over.
    ProductInstallTest::prepare(name);
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, key().c_str());
    // The self-removal batch has one fixed name in the temporary folder, so uninstallers that run
    // at the same time (tests in parallel) would overwrite each other's batch: each test gets its
    // own temporary folder, which the programs it starts inherit.
    const fs::path temp = fs::path("C:\\rp-e2e") / ("temp-" + name);
    std::error_code ec;
    fs::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
  }
  void TearDown() override {
    // Skipped for an empty product, where key() would no longer name an entry of its own.
    if (!product.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key().c_str());
    ProductInstallTest::TearDown();
  }
  // Installs silently; true when the uninstaller is in place.
  bool installed() {
    // The installer's exit code is not looked at here; the presence of the uninstaller is what the
    // callers assert.
    ProductInstallTest::install();
    return fs::exists(uninstaller());
  }
  // Starts the uninstaller with the exact command line; returns its exit code.
  DWORD uninstall(const std::wstring& options = L" /a") {
    // The options are appended as given and need their leading space: " /a" ends the line with
    // /u:"name" /a.
    std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\"" + options;
    test::ProcessResult r = test::runProcess(uninstaller().wstring(), line, 120000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.ended);
    return r.exitCode;
  }
  // The self-removal batch deletes the uninstaller once it has exited.
  bool uninstallerRemoved() {
    // Polls up to 300 times 100 ms, thirty seconds. A running executable cannot delete itself, so
    // it is still there for a while after uninstall has returned.
    for (int i = 0; i < 300; ++i) {
      if (!fs::exists(uninstaller())) return true;
      Sleep(100);
    }
    return false;
  }
  // Starts the uninstaller without /a and answers its boxes; the boxes seen come back in order.
  test::AnsweredRun uninstallAnswering(std::function<int(const test::DialogSnapshot&)> answer) {
    // The answer function returns the ID of the button to press for each box it is shown, and the
    // run is given up to 120 seconds.
    std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\"";
    test::AnsweredRun r = test::runAnsweringDialogs(uninstaller().wstring(), line, std::move(answer), 120000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.ended);
    return r;
  }
  fs::path uninstaller() const { return uninstallFolder() / "uninstall.exe"; }
};

TEST_F(UninstallRoundTrip, RemovesEverythingRecordedAndKeepsWhatTheUserAdded) {
  prepare("RpE2eUninstallRoundTrip");
  project->file("top.txt", "top");
  project->file("a\\b\\deep.bin", "deep");
  project->file("a\\ro.txt", "read only");
  project->file("docs\\guide.txt", "guide");
  ASSERT_TRUE(installed());
  ASSERT_TRUE(fs::exists(folder / "a" / "b" / "deep.bin"));
  // Written after the installation, so it is in no record; the uninstaller has to leave both it
  // and the folder around it.
  std::ofstream(folder / "docs" / "mine.txt") << "the user's own file";

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(folder / "top.txt"));
  // The folder and its subfolder b held nothing but recorded files, so they go once they are
  // empty.
  EXPECT_FALSE(fs::exists(folder / "a"));
  EXPECT_FALSE(fs::exists(folder / "docs" / "guide.txt"));
  EXPECT_TRUE(fs::exists(folder / "docs" / "mine.txt"));
  EXPECT_FALSE(fs::exists(uninstallFolder() / "Uninstall.DAT"));
  EXPECT_FALSE(fs::exists(uninstallFolder() / "Install.log"));
  EXPECT_FALSE(keyExists(key()));
  EXPECT_TRUE(uninstallerRemoved());
  // The batch removes the emptied uninstall folder; the install folder stays for the user's file.
  for (int i = 0; i < 100 && fs::exists(uninstallFolder()); ++i) Sleep(100);
  EXPECT_FALSE(fs::exists(uninstallFolder()));
  EXPECT_TRUE(fs::exists(folder / "docs" / "mine.txt"));
}

TEST_F(UninstallRoundTrip, SelfRemovalTakesPathsWithPercentSignsAsTheyAre) {
  prepare("RpE2eUninstallPercent");
  // The self-removal batch names the program and the folders: a percent sign in them must not be
  // read as a variable reference.
  folder = fs::path("C:\\rp-e2e") / "RpE2eUninstallPercent 100%sure";
  std::error_code ec;
  fs::remove_all(folder, ec);
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_TRUE(uninstallerRemoved());
  for (int i = 0; i < 100 && fs::exists(folder); ++i) Sleep(100);
  EXPECT_FALSE(fs::exists(folder));  // the emptied uninstall and install folders are gone too
}

// The uninstall subfolder decides where the uninstaller and its records live; the self-removal
// removes that subfolder part by part, deepest first, and then the install folder, each only when
// empty, so that a file the user added keeps its folders and nothing else.
TEST_F(UninstallRoundTrip, SelfRemovalTakesEveryPartOfTheUninstallSubfolder) {
  struct Case {
    const char* product;
    const char* subfolder;
    const char* userFile;  // relative to the install folder; nullptr: none
    std::vector<const char*> gone, kept;  // folders relative to the install folder ("" is itself)
  };
  const Case cases[] = {
      {"RpE2eUninstallNested", "Data\\Setup", nullptr, {"Data\\Setup", "Data", ""}, {}},
      {"RpE2eUninstallNestedKept", "Data\\Setup", "Data\\mine.txt", {"Data\\Setup"}, {"Data", ""}},
      {"RpE2eUninstallFlat", "", nullptr, {""}, {}},
      {"RpE2eUninstallFlatKept", "", "mine.txt", {}, {""}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    prepare(c.product);
    project->json()["uninstall"]["folder"] = c.subfolder;
    project->file("x.txt", "x");
    ProductInstallTest::install();
    const fs::path data = std::string(c.subfolder).empty() ? folder : folder / c.subfolder;
    const fs::path program = data / "uninstall.exe";
    ASSERT_TRUE(fs::exists(program));
    ASSERT_TRUE(fs::exists(data / "Uninstall.DAT"));
    EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, key(), L"UninstallSubdir"),
              std::string(c.subfolder).empty() ? L"<missing>" : wide(c.subfolder));
    EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, key(), L"UninstallString"),
              L"\"" + program.wstring() + L"\" /u:\"" + wide(product) + L"\"");
    if (c.userFile) std::ofstream(folder / c.userFile) << "the user's own file";

    const std::wstring line = L"\"" + program.wstring() + L"\" /u:\"" + wide(product) + L"\" /a";
    test::ProcessResult r = test::runProcess(program.wstring(), line, 120000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_FALSE(keyExists(key()));
    EXPECT_FALSE(fs::exists(folder / "x.txt"));
    for (int i = 0; i < 300 && fs::exists(program); ++i) Sleep(100);
    EXPECT_FALSE(fs::exists(program));
    auto at = [&](const char* part) { return std::string(part).empty() ? folder : folder / part; };
    // The batch goes on after deleting the program: wait for its last folder.
    const fs::path last = c.gone.empty() ? fs::path() : at(c.gone.back());
    for (int i = 0; i < 100 && !last.empty() && fs::exists(last); ++i) Sleep(100);
    for (const char* part : c.gone) EXPECT_FALSE(fs::exists(at(part))) << part;
    for (const char* part : c.kept) EXPECT_TRUE(fs::exists(at(part))) << part;
    if (c.userFile) { EXPECT_TRUE(fs::exists(folder / c.userFile)); }
    TearDown();
  }
  product.clear();
}

TEST_F(UninstallRoundTrip, DeletionRuleWithAnUnreadableDateLeavesItsFilesAndTheRunGoesOn) {
  prepare("RpE2eUninstallBadDate");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  std::ofstream(folder / "kept.tmp") << "kept";
  std::ofstream(folder / "gone.log") << "gone";
  // The rule's date is damaged; the rule behind it still applies.
  std::ofstream(uninstallFolder() / "Uninstall.DAT", std::ios::binary | std::ios::app)
      << "\r\n\r\n[ConditionalDelete]\r\n*.tmp,2,not a date,8\r\n*.log,5,0,8\r\n";
  EXPECT_EQ(uninstall(L" /silent"), 0u);
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_TRUE(fs::exists(folder / "kept.tmp"));
  EXPECT_FALSE(fs::exists(folder / "gone.log"));
  EXPECT_FALSE(keyExists(key()));
}

TEST_F(UninstallRoundTrip, KeepsTheInstallLogWithItsFlag) {
  prepare("RpE2eUninstallKeepLog");
  // With this flag the log outlives the removal of the product's files and its entry, while the
  // round-trip test above expects it to be deleted.
  project->json()["options"]["flagsHigh"] = "0x400000";
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  ASSERT_TRUE(fs::exists(uninstallFolder() / "Install.log"));
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_TRUE(fs::exists(uninstallFolder() / "Install.log"));
  EXPECT_FALSE(keyExists(key()));
}

TEST_F(UninstallRoundTrip, FileInUseStaysRecordedUntilASecondRun) {
  // Also with the whole-tree option: the data file that lists the file in use survives the tree.
  // A file in use in a subfolder keeps that folder recorded, so that the second run removes it.
  struct Case { const char* name; const char* flags; const char* heldFile; };
  for (const Case& c : {Case{"RpE2eUninstallInUse", nullptr, "held.dll"}, Case{"RpE2eUninstallInUseTree", "0x444", "held.dll"},
                        Case{"RpE2eUninstallInUseSub", nullptr, "lib\\held.dll"}}) {
    SCOPED_TRACE(c.name);
    prepare(c.name);
    if (c.flags) project->json()["options"]["flags"] = c.flags;
    project->file(c.heldFile, "held");
    project->file("free.txt", "free");
    ASSERT_TRUE(installed());
    const fs::path held = folder / c.heldFile;
    HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    ASSERT_NE(handle, INVALID_HANDLE_VALUE);
    EXPECT_EQ(uninstall(), 0u);
    CloseHandle(handle);
    EXPECT_FALSE(fs::exists(folder / "free.txt"));
    EXPECT_TRUE(fs::exists(held));
    EXPECT_TRUE(keyExists(key()));
    const std::string data = readText(uninstallFolder() / "Uninstall.DAT");
    const std::string heldLine = toNarrowPath(fromWide(held.wstring())) + "\r\n";
    EXPECT_EQ(data.rfind(heldLine, 0), 0u) << data;
    EXPECT_EQ(data.find("free.txt"), std::string::npos) << data;
    ASSERT_TRUE(fs::exists(uninstaller()));

    EXPECT_EQ(uninstall(), 0u);
    EXPECT_FALSE(fs::exists(held));
    if (held.parent_path() != folder) { EXPECT_FALSE(fs::exists(held.parent_path())); }
    EXPECT_FALSE(keyExists(key()));
    EXPECT_FALSE(fs::exists(uninstallFolder() / "Uninstall.DAT"));
    EXPECT_TRUE(uninstallerRemoved());
    TearDown();
  }
  product.clear();
}

// What a run with a failure leaves for the next one: the entry without the values whose steps
// ran (first batch, shared files, product key), with the second batch that never ran, and a data
// file of the file that stayed followed by every section as the installation wrote it. The
// batches see the machine as their place in the order says: the first one before anything is
// removed, the second one after the data file is gone and before the entry goes.
TEST_F(UninstallRoundTrip, FailedRunKeepsWhatTheSecondRunNeeds) {
  prepare("RpE2eUninstallLeftovers");
  const std::wstring productKey = L"Software\\RpE2eUninstallLeftovers";
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
  HKEY counters = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &counters, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counters);
  const fs::path marks = fs::path("C:\\rp-e2e") / "RpE2eUninstallLeftovers-marks";
  std::error_code ec;
  fs::remove_all(marks, ec);
  fs::create_directories(marks, ec);
  const std::string before = "\"" + (marks / "before.txt").string() + "\"";
  const std::string after = "\"" + (marks / "after.txt").string() + "\"";
  const std::string entry = "HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RpE2eUninstallLeftovers";
  project->json()["product"]["registryKey"] = "RpE2eUninstallLeftovers";
  project->json()["uninstall"]["batchBefore"] =
      "if exist \"%InstallDir%\\x.txt\" echo files>> " + before + "\r\n" +
      "if exist \"%UninstallDir%\\Install.log\" echo log>> " + before + "\r\n";
  project->json()["uninstall"]["batchAfter"] =
      "if not exist \"%UninstallDir%\\Uninstall.DAT\" echo no data>> " + after + "\r\n" +
      "reg query \"" + entry + "\" >nul 2>&1 && echo entry>> " + after + "\r\n";
  project->json()["registry"]["entries"] = "\\HKCU\\Software\\RpE2eUninstallLeftovers\\S,V,1,x,3\r\n";
  project->json()["firewall"] = "bin\\tool.exe;Tool;0;\r\n";
  project->json()["associations"] = nlohmann::json::array(
      {{{"kind", 1}, {"extension", ".rpleft"}, {"label", "RpLeftovers.Doc"}, {"verb", "open"}, {"command", "tool.exe \"%1\""}}});
  project->json()["fileDeletions"] = nlohmann::json::array(
      {{{"path", "%InstallDir%\\nothing\\*.tmp"}, {"condition", 0}, {"value", ""}, {"flags", 8}}});
  project->json()["autoClose"] = nlohmann::json::array(
      {{{"windowClass", "RpNoSuchLeftoversFrame"}, {"program", "Left, over"}, {"action", 2}, {"option", 2}}});
  project->file("rpleft.dll", "shared bytes", {{"kind", "shared"}});
  project->file("bin\\tool.exe", "tool");
  project->file("bin\\held.dll", "held");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  ASSERT_TRUE(test::keyExists(HKEY_LOCAL_MACHINE, productKey));
  ASSERT_TRUE(test::rawValue(HKEY_LOCAL_MACHINE, key(), L"SharedFiles").found);
  const std::string written = readText(uninstallFolder() / "Uninstall.DAT");
  const size_t sections = written.find("\r\n\r\n[Strings]\r\n");
  ASSERT_NE(sections, std::string::npos);
  for (const char* section : {"[AutoClose]", "[Associations]", "[Firewall]", "[Registry2]", "[ConditionalDelete]"})
    EXPECT_NE(written.find(std::string("\r\n\r\n") + section + "\r\n", sections), std::string::npos) << section;

  const fs::path held = folder / "bin" / "held.dll";
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  EXPECT_EQ(uninstall(), 0u);
  CloseHandle(handle);
  EXPECT_EQ(readText(marks / "before.txt"), "files\r\nlog\r\n");
  EXPECT_FALSE(fs::exists(marks / "after.txt"));
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, productKey));
  struct Kept { const wchar_t* value; bool found; };
  for (const Kept& v : {Kept{L"UninstallBatch1", false}, Kept{L"SharedFiles", false}, Kept{L"ProductRegistry", false},
                        Kept{L"UninstallBatch2", true}, Kept{L"UninstallString", true}, Kept{L"InstallLocation", true}}) {
    EXPECT_EQ(test::rawValue(HKEY_LOCAL_MACHINE, key(), v.value).found, v.found) << narrow(v.value);
  }
  // The file that stayed, the folder that holds it, then the sections exactly as written.
  EXPECT_EQ(readText(uninstallFolder() / "Uninstall.DAT"),
            toNarrowPath(fromWide(held.wstring())) + "\r\n~" + toNarrowPath(fromWide(held.parent_path().wstring())) +
                "\r\n" + written.substr(sections));

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(held));
  EXPECT_FALSE(fs::exists(held.parent_path()));
  EXPECT_EQ(readText(marks / "before.txt"), "files\r\nlog\r\n");  // its value went with the first run
  EXPECT_EQ(readText(marks / "after.txt"), "no data\r\nentry\r\n");
  EXPECT_FALSE(keyExists(key()));
  EXPECT_TRUE(uninstallerRemoved());
  RegDeleteTreeW(HKEY_CURRENT_USER, L"Software\\RpE2eUninstallLeftovers");
  RegDeleteKeyW(HKEY_CURRENT_USER, L"Software\\RpE2eUninstallLeftovers");
  fs::remove_all(marks, ec);
}

// /r:"program" starts the program after a complete uninstallation, in the folder its command
// names; after a run with failures it is not started.
TEST_F(UninstallRoundTrip, FollowUpProgramOnlyAfterACompleteRun) {
  const std::wstring program = test::toolProgramPath(L"system_probe");
  const fs::path programFolder = fs::path(program).parent_path();
  ASSERT_EQ(program.find(L' '), std::wstring::npos);
  for (bool fileInUse : {true, false}) {
    const std::string name = fileInUse ? "RpE2eUninstallFollowUpHeld" : "RpE2eUninstallFollowUp";
    SCOPED_TRACE(name);
    prepare(name);
    project->file("held.dll", "held");
    ASSERT_TRUE(installed());
    const std::wstring marker = wide(name) + L"-where.txt";
    std::error_code ec;
    fs::remove(programFolder / marker, ec);
    HANDLE handle = INVALID_HANDLE_VALUE;
    if (fileInUse) handle = CreateFileW((folder / "held.dll").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(uninstall(L" /a /r:\"" + program + L" cwd " + marker + L"\""), 0u);
    if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    std::string where;
    for (int i = 0; i < (fileInUse ? 20 : 200) && (where = readText(programFolder / marker)) == "<missing>"; ++i) Sleep(50);
    if (fileInUse) {
      EXPECT_EQ(where, "<missing>");
      EXPECT_TRUE(keyExists(key()));
    } else {
      for (int i = 0; i < 50 && where.empty(); ++i, Sleep(50)) where = readText(programFolder / marker);
      EXPECT_EQ(std::wstring(reinterpret_cast<const wchar_t*>(where.data()), where.size() / 2), programFolder.wstring());
      EXPECT_FALSE(keyExists(key()));
    }
    fs::remove(programFolder / marker, ec);
    TearDown();
  }
  product.clear();
}

TEST_F(UninstallRoundTrip, ProductThatIsNotInstalledEndsWithCodeZero) {
  prepare("RpE2eUninstallMissing");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  // A copy of the uninstaller asked for a product that has no entry.
  const fs::path copy = folder / "other.exe";
  // The copy lies outside the uninstall folder. That it still exists afterwards shows that a run
  // which finds no product does not delete its own executable.
  fs::copy_file(uninstaller(), copy);
  std::wstring line = L"\"" + copy.wstring() + L"\" /u:\"RpE2eNoSuchProduct\" /a";
  test::ProcessResult r = test::runProcess(copy.wstring(), line, 60000);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(folder / "x.txt"));
}

TEST_F(UninstallRoundTrip, AutoCloseRulesInSilentMode) {
  prepare("RpE2eUninstallAutoClose");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  test::TestWindow closeMe(L"RpE2eEditorFrameMain", L"Uninstall test"), askAbout(L"RpE2eAskFrame", L"Uninstall test");
  ASSERT_TRUE(closeMe.ready() && askAbout.ready());
  // The close request by a class with a star; the ask-the-user rule is passed over silently.
  std::ofstream(uninstallFolder() / "Uninstall.DAT", std::ios::binary | std::ios::app)
      << "\r\n\r\n[AutoClose]\r\n*EditorFrame,,Editor,0\r\nRpE2eAskFrame,,Asked,2\r\n";
  EXPECT_EQ(uninstall(L" /silent"), 0u);
  EXPECT_EQ(closeMe.exitCodeAfterWait(), std::optional<DWORD>(10));
  EXPECT_TRUE(askAbout.running());
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_FALSE(keyExists(key()));
}

// Accepts a value of whatever type and fetches no data, so existence is the one thing tested.
bool valueExists(HKEY root, const std::wstring& key, const wchar_t* name) {
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool anyKeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// The size is in bytes and includes the terminating null: "fast" takes (4 + 1) * 2 = 10. A missing
// key is created along the way.
void setValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& data) {
  RegSetKeyValueW(root, key.c_str(), name, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

TEST_F(UninstallRoundTrip, RegistryRecordsSharedFileDeletionRulesAndBatchesAreUndone) {
  prepare("RpE2eUninstallUndo");
  const std::wstring productKey = L"Software\\RpE2eUninstallUndo";
  // An earlier run that broke off may have left these keys, and their values would make the checks
  // after the uninstallation unreliable.
  RegDeleteTreeW(HKEY_CURRENT_USER, productKey.c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
  // Lies beside the install folder, not in it, so the marks written by the batches survive the
  // removal.
  const fs::path marks = fs::path("C:\\rp-e2e") / "RpE2eUninstallUndo-marks";
  std::error_code ec;
  fs::remove_all(marks, ec);
  fs::create_directories(marks, ec);
  HKEY counters = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &counters, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counters);

  project->json()["options"]["flags2"] = 0x2000;  // the install-folder value is recorded for removal
  project->json()["product"]["installFolderRegistryValue"] = "\\HKLM\\Software\\RpE2eUninstallUndo\\Folder";
  // Operation 3 values go with the product, operation 1 values stay; key records go when empty.
  project->json()["registry"]["entries"] =
      "\\HKCU\\Software\\RpE2eUninstallUndo\\Settings\r\n"
      "\\HKCU\\Software\\RpE2eUninstallUndo\\Settings,Mode,1,fast,3\r\n"
      "\\HKCU\\Software\\RpE2eUninstallUndo\\Settings,Keep,1,yes,1\r\n"
      "\\HKCU\\Software\\RpE2eUninstallUndo\\Empty\r\n";
  project->json()["fileDeletions"] = nlohmann::json::array(
      {{{"path", "%InstallDir%\\cache\\*.tmp"}, {"condition", 0}, {"value", ""}, {"flags", 8}}});
  // No space stands before the '>', because echo would write it into the file and the exact
  // comparison with "before\r\n" would fail.
  project->json()["uninstall"]["batchBefore"] = "echo before> \"" + (marks / "before.txt").string() + "\"\r\n";
  project->json()["uninstall"]["batchAfter"] = "echo after> \"" + (marks / "after.txt").string() + "\"\r\n";
  project->file("rpundo.dll", "shared bytes", {{"kind", "shared"}});
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  // Checked before the removal; otherwise the later check that the value is gone would also pass
  // if it had never been written.
  ASSERT_TRUE(valueExists(HKEY_LOCAL_MACHINE, productKey, L"Folder"));
  // What the registry entries make (set here as well, so that the check does not depend on them).
  setValue(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Mode", L"fast");
  setValue(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Keep", L"yes");
  HKEY empty = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, (productKey + L"\\Empty").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &empty, nullptr);
  RegCloseKey(empty);
  fs::create_directories(folder / "cache", ec);
  std::ofstream(folder / "cache" / "old.tmp") << "cached";
  // Shares the folder with old.tmp but does not fit "*.tmp", so it shows that the rule removes by
  // pattern and does not empty the folder.
  std::ofstream(folder / "cache" / "keep.dat") << "kept";
  // "SharedFiles" holds the one shared file in double quotes.
  std::vector<wchar_t> shared(4096);
  DWORD size = static_cast<DWORD>(shared.size() * sizeof(wchar_t));
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key().c_str(), L"SharedFiles", RRF_RT_REG_SZ, nullptr, shared.data(), &size),
            ERROR_SUCCESS);
  std::wstring sharedPath = shared.data();
  ASSERT_GE(sharedPath.size(), 2u);
  // Drops the quote at each end, as the path is needed bare for the file check and as the
  // counter's value name.
  sharedPath = sharedPath.substr(1, sharedPath.size() - 2);
  ASSERT_TRUE(fs::exists(sharedPath));
  ASSERT_GE(sharedCount(sharedPath), 1u);
  // A run broken off earlier may have left a count behind: this product is the file's one user.
  const DWORD one = 1;
  // From a count of 1 this removal is the last use, so both the counter and the file have to go.
  // With a higher count the file would have to stay.
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", sharedPath.c_str(), REG_DWORD,
                  &one, sizeof one);

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(keyExists(key()));
  EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, productKey, L"Folder"));
  EXPECT_FALSE(valueExists(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Mode"));
  // Because this value stays, the Settings key is not empty and stays too, unlike the Empty key
  // checked next.
  EXPECT_TRUE(valueExists(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Keep"));
  EXPECT_FALSE(anyKeyExists(HKEY_CURRENT_USER, productKey + L"\\Empty"));
  // The sentinel means that the counter value itself was deleted, not merely counted down to 0.
  EXPECT_EQ(sharedCount(sharedPath), 0xFFFFFFFFu);
  EXPECT_FALSE(fs::exists(sharedPath));
  EXPECT_FALSE(fs::exists(folder / "cache" / "old.tmp"));
  EXPECT_TRUE(fs::exists(folder / "cache" / "keep.dat"));
  EXPECT_EQ(readText(marks / "before.txt"), "before\r\n");
  EXPECT_EQ(readText(marks / "after.txt"), "after\r\n");

  // The kept value leaves the product's key behind by design, so the test clears it here.
  RegDeleteTreeW(HKEY_CURRENT_USER, productKey.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, productKey.c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, productKey.c_str());
  fs::remove_all(marks, ec);
}

// With the question option each shared file whose count reached zero is offered for deletion
// (string 59 with its path, under string 35); "No" keeps it and ends the work on the shared files,
// so the counts of the files after it stay as they are.
TEST_F(UninstallRoundTrip, SharedFileQuestionNoKeepsItAndTheFilesAfterIt) {
  HKEY counters = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &counters, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counters);
  for (int answer : {IDNO, IDYES}) {
    const std::string name = answer == IDNO ? "RpE2eUninstallSharedNo" : "RpE2eUninstallSharedYes";
    SCOPED_TRACE(name);
    prepare(name);
    project->json()["options"]["askBeforeRemovingSharedFiles"] = true;
    project->file(name + "1.dll", "first shared", {{"kind", "shared"}});
    project->file(name + "2.dll", "second shared", {{"kind", "shared"}});
    project->file("x.txt", "x");
    ASSERT_TRUE(installed());
    // "SharedFiles": the two paths in double quotes, separated by ";".
    const std::wstring listed = test::textOf(HKEY_LOCAL_MACHINE, key(), L"SharedFiles");
    const size_t split = listed.find(L"\";\"");
    ASSERT_NE(split, std::wstring::npos) << listed;
    const std::wstring first = listed.substr(1, split - 1), second = listed.substr(split + 3, listed.size() - split - 4);
    for (const std::wstring& path : {first, second}) {
      ASSERT_TRUE(fs::exists(path));
      const DWORD one = 1;  // this product is the files' one user
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", path.c_str(), REG_DWORD,
                      &one, sizeof one);
    }
    std::vector<test::DialogSnapshot> questions;
    test::AnsweredRun r = uninstallAnswering([&](const test::DialogSnapshot& box) {
      if (box.caption == L"Remove shared file") {
        questions.push_back(box);
        return answer;
      }
      return box.button(L"Yes") ? IDYES : IDOK;
    });
    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_EQ(questions.size(), answer == IDNO ? 1u : 2u);
    EXPECT_EQ(questions[0].text(), L"The shared file\r\n" + first + L"\r\nis no longer used by any program. Remove it?");
    if (answer == IDNO) {
      EXPECT_TRUE(fs::exists(first));
      EXPECT_TRUE(fs::exists(second));
      EXPECT_EQ(sharedCount(first), 0xFFFFFFFFu);  // lowered to zero before the question
      EXPECT_EQ(sharedCount(second), 1u);
    } else {
      EXPECT_EQ(questions[1].text(), L"The shared file\r\n" + second + L"\r\nis no longer used by any program. Remove it?");
      EXPECT_FALSE(fs::exists(first));
      EXPECT_FALSE(fs::exists(second));
    }
    EXPECT_FALSE(fs::exists(folder / "x.txt"));
    EXPECT_FALSE(keyExists(key()));
    for (const std::wstring& path : {first, second}) {
      RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", path.c_str());
      std::error_code ec;
      fs::remove(path, ec);
    }
    TearDown();
  }
  product.clear();
}

TEST_F(UninstallRoundTrip, SixtyFourBitProductAndTheWholeTreeOption) {
  // The recorded install-folder value is written in the product's registry view, and removed there.
  struct Case { const char* name; int bitness; bool wholeTree; const wchar_t* folderValueKey; REGSAM view; };
  for (const Case& c : {Case{"RpE2eUninstallWide", 64, false, L"Software\\RpE2eUninstallWide", KEY_WOW64_64KEY},
                        Case{"RpE2eUninstallTree", 0, true, L"Software\\RpE2eUninstallTree", KEY_WOW64_32KEY}}) {
    SCOPED_TRACE(c.name);
    prepare(c.name);
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, c.folderValueKey, c.view, 0);
    if (c.bitness) project->json()["product"]["bitness"] = c.bitness;
    if (c.wholeTree) project->json()["options"]["flags"] = "0x444";
    project->json()["options"]["flags2"] = 0x2000;
    project->json()["product"]["installFolderRegistryValue"] = "\\HKLM\\" + narrow(c.folderValueKey) + "\\Folder";
    project->file("bin\\tool.exe", "tool");
    ASSERT_TRUE(installed());
    auto folderValueExists = [&c] {
      HKEY key = nullptr;
      if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, c.folderValueKey, 0, KEY_READ | c.view, &key) != ERROR_SUCCESS) return false;
      const bool found = RegQueryValueExW(key, L"Folder", nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      RegCloseKey(key);
      return found;
    };
    EXPECT_TRUE(folderValueExists());
    std::ofstream(folder / "bin" / "mine.txt") << "the user's own file";
    EXPECT_EQ(uninstall(), 0u);
    EXPECT_FALSE(fs::exists(folder / "bin" / "tool.exe"));
    // Only the whole-tree option takes the user's file (and its folder) as well.
    EXPECT_EQ(fs::exists(folder / "bin" / "mine.txt"), !c.wholeTree);
    EXPECT_FALSE(folderValueExists());
    EXPECT_FALSE(keyExists(key()));
    EXPECT_TRUE(uninstallerRemoved());
    RegDeleteKeyExW(HKEY_LOCAL_MACHINE, c.folderValueKey, c.view, 0);
    TearDown();
  }
  product.clear();
}

TEST_F(UninstallRoundTrip, InteractiveRunWithAFileInUseEndsWithTheFailureWarning) {
  prepare("RpE2eUninstallWarn");
  project->file("held.dll", "held");
  ASSERT_TRUE(installed());
  const fs::path held = folder / "held.dll";
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  test::AnsweredRun r = uninstallAnswering([](const test::DialogSnapshot& box) {
    // The confirmation has a Yes button and the closing warning has not, so one function can
    // answer both.
    return box.button(L"Yes") ? IDYES : IDOK;
  });
  CloseHandle(handle);
  EXPECT_EQ(r.exitCode, 0u);
  // The confirmation comes first and the warning second, so index 1 below is the warning.
  ASSERT_EQ(r.dialogs.size(), 2u);
  EXPECT_EQ(r.dialogs[1].caption, L"RpE2eUninstallWarn Setup");
  // Each item that could not be removed takes one line with its full path, ending in a line break
  // even when it is the last.
  EXPECT_EQ(r.dialogs[1].text(), L"Some items could not be removed:\r\n\r\nCould not remove " + held.wstring() + L"\r\n");
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(keyExists(key()));
  EXPECT_TRUE(fs::exists(uninstaller()));
}

// The failure summary lists the failures in the order of the steps: the packages come before the
// files. The package that could not be removed is written back as its [MSI] line.
TEST_F(UninstallRoundTrip, FailureWarningListsThePackageBeforeTheFile) {
  prepare("RpE2eUninstallTwoFailures");
  project->file("held.dll", "held");
  ASSERT_TRUE(installed());
  const fs::path held = folder / "held.dll";
  const fs::path package = folder / "missing package.msi";
  const std::string msiLine = "\"" + toNarrowPath(fromWide(package.wstring())) + "\",2";
  std::ofstream(uninstallFolder() / "Uninstall.DAT", std::ios::binary | std::ios::app) << "\r\n\r\n[MSI]\r\n" << msiLine << "\r\n";
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  test::AnsweredRun r = uninstallAnswering([](const test::DialogSnapshot& box) {
    return box.button(L"Yes") ? IDYES : IDOK;
  });
  CloseHandle(handle);
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.dialogs.size(), 2u);
  const std::wstring text = r.dialogs[1].text();
  const std::wstring head = L"Some items could not be removed:\r\n\r\nFailed to uninstall " + package.wstring() + L", code ";
  ASSERT_EQ(text.rfind(head, 0), 0u) << narrow(text);
  const unsigned long code = std::wcstoul(text.c_str() + head.size(), nullptr, 10);
  EXPECT_NE(code, 0u);
  EXPECT_EQ(text.substr(head.size()), std::to_wstring(code) + L": " + wide(systemErrorText(code)) + L"\r\nCould not remove " +
                                          held.wstring() + L"\r\n");
  const std::string data = readText(uninstallFolder() / "Uninstall.DAT");
  EXPECT_NE(data.find("\r\n\r\n[MSI]\r\n" + msiLine + "\r\n"), std::string::npos) << data;
  EXPECT_TRUE(keyExists(key()));
}

// Each refusal before anything is removed: one error box, exit code 0, the installation intact.
TEST_F(UninstallRoundTrip, RefusalsShowOneErrorBoxAndEndWithCodeZero) {
  prepare("RpE2eUninstallRefusal");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  const fs::path data = uninstallFolder() / "Uninstall.DAT";
  // Kept outside the uninstall folder under another name, so the uninstaller does not find its
  // data until the file is moved back.
  const fs::path saved = folder / "Uninstall.DAT.saved";
  // Damage is run just before the uninstaller starts, and text is the complete message expected
  // for that state.
  struct Case { const char* what; std::wstring name; std::function<void()> damage; std::wstring text; };
  const Case cases[] = {
      {"unknown product", L"RpE2eNoSuchProduct", [] {}, L"No product named 'RpE2eNoSuchProduct' is installed."},
      {"no install folder", L"RpE2eUninstallRefusal",
       [this] { RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, key().c_str(), L"InstallLocation"); },
       L"The uninstall information for RpE2eUninstallRefusal is corrupt.\r\n\r\nThe uninstallation cannot be performed."},
      {"no data file", L"RpE2eUninstallRefusal", [&] { fs::rename(data, saved); },
       L"The uninstall information for RpE2eUninstallRefusal could not be loaded.\r\n\r\nFilepath: " + data.wstring() +
           L"\r\nCode 3: " + wide(fileErrorText(FileError::NotFound))},
  };
  // Remembered before the damage so that the loop can write the value back after each case.
  const std::wstring installLocation = folder.wstring();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    c.damage();
    const std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + c.name + L"\"";
    test::AnsweredRun r = test::runAnsweringDialogs(uninstaller().wstring(), line, nullptr, 60000);
    EXPECT_TRUE(r.ended);
    EXPECT_EQ(r.exitCode, 0u);
    ASSERT_EQ(r.dialogs.size(), 1u);
    EXPECT_EQ(r.dialogs[0].caption, L"Error");
    EXPECT_EQ(r.dialogs[0].text(), c.text);
    EXPECT_TRUE(fs::exists(folder / "x.txt"));
    EXPECT_TRUE(keyExists(key()));
    // Put the entry back for the next case.
    RegSetKeyValueW(HKEY_LOCAL_MACHINE, key().c_str(), L"InstallLocation", REG_SZ, installLocation.c_str(),
                    static_cast<DWORD>((installLocation.size() + 1) * sizeof(wchar_t)));
  }
  // The loop restores the registry value but not this file, which is why the case that moves it
  // comes last. The full removal afterwards shows that the refusals left a working installation.
  fs::rename(saved, data);
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
}

TEST_F(UninstallRoundTrip, ConfirmationNoKeepsEverythingAndYesEndsWithTheCompletionMessage) {
  prepare("RpE2eUninstallAsk");
  // Adds the message after a successful removal, which makes the second run below show two boxes.
  project->json()["options"]["uninstallCompletionMessage"] = true;
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  const std::wstring caption = L"RpE2eUninstallAsk Uninstall";

  // This run must change nothing, because the second run removes the same installation. Code 1
  // marks the refusal by the user, unlike the 0 of a run that goes through.
  test::AnsweredRun no = uninstallAnswering([](const test::DialogSnapshot&) { return IDNO; });
  EXPECT_EQ(no.exitCode, 1u);
  ASSERT_EQ(no.dialogs.size(), 1u);
  EXPECT_EQ(no.dialogs[0].caption, caption);
  EXPECT_EQ(no.dialogs[0].text(), L"Do you want to remove RpE2eUninstallAsk and all of its components from your computer?");
  EXPECT_TRUE(fs::exists(folder / "x.txt"));
  EXPECT_TRUE(fs::exists(uninstallFolder() / "Uninstall.DAT"));
  EXPECT_TRUE(keyExists(key()));

  test::AnsweredRun yes = uninstallAnswering([](const test::DialogSnapshot& box) {
    return box.button(L"Yes") ? IDYES : IDOK;
  });
  EXPECT_EQ(yes.exitCode, 0u);
  ASSERT_EQ(yes.dialogs.size(), 2u);
  EXPECT_EQ(yes.dialogs[1].caption, caption);
  EXPECT_EQ(yes.dialogs[1].text(), L"RpE2eUninstallAsk has been removed from your computer.");
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_FALSE(keyExists(key()));
  EXPECT_TRUE(uninstallerRemoved());
}

// A deletion rule of the uninstall phase whose file is in use schedules it for the restart; the
// run still counts as complete: the completion message comes first, then the restart question.
TEST_F(UninstallRoundTrip, ScheduledDeletionEndsWithTheCompletionMessageAndThenTheRestartQuestion) {
  prepare("RpE2eUninstallRestart");
  project->json()["options"]["uninstallCompletionMessage"] = true;
  project->json()["fileDeletions"] = nlohmann::json::array(
      {{{"path", "busy.log"}, {"condition", 0}, {"value", ""}, {"flags", 10}}});
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  const fs::path busy = folder / "busy.log";
  std::ofstream(busy) << "in use";
  HANDLE handle = CreateFileW(busy.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  test::AnsweredRun r = uninstallAnswering([](const test::DialogSnapshot& box) {
    if (box.caption == L"RpE2eUninstallRestart Setup") return IDNO;  // the restart question
    return box.button(L"Yes") ? IDYES : IDOK;
  });
  CloseHandle(handle);
  EXPECT_EQ(r.exitCode, 0u);
  struct Box { std::wstring caption, text; };
  const Box expected[] = {
      {L"RpE2eUninstallRestart Uninstall", L"Do you want to remove RpE2eUninstallRestart and all of its components from your computer?"},
      {L"RpE2eUninstallRestart Uninstall", L"RpE2eUninstallRestart has been removed from your computer."},
      {L"RpE2eUninstallRestart Setup",
       L"The computer must be restarted to complete the removal of RpE2eUninstallRestart. Restart now?"},
  };
  ASSERT_EQ(r.dialogs.size(), std::size(expected));
  for (size_t i = 0; i < std::size(expected); ++i) {
    EXPECT_EQ(r.dialogs[i].caption, expected[i].caption) << i;
    EXPECT_EQ(r.dialogs[i].text(), expected[i].text) << i;
  }
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_TRUE(fs::exists(busy));
  EXPECT_FALSE(keyExists(key()));
  EXPECT_TRUE(uninstallerRemoved());
  CleanPendingRenames({toNarrowPath(lowerCaseInvariant(fromWide(busy.wstring())))}, false);
}

// Flags bit 0x200 makes every run of the uninstaller automatic, even one started without /a: no
// confirmation, no error box (flags-high 0x8 is clear), and the product goes.
TEST_F(UninstallRoundTrip, ProductFlag200AsksNothingWithoutSlashA) {
  prepare("RpE2eUninstallFlagAuto");
  project->json()["options"]["flags"] = "0x244";
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  const std::wstring flags = test::registryText(key(), L"ProductFlags");
  ASSERT_NE(std::stoull(flags) & 0x200u, 0u);
  const fs::path data = uninstallFolder() / "Uninstall.DAT";
  const fs::path saved = folder / "Uninstall.DAT.saved";
  fs::rename(data, saved);
  test::AnsweredRun refused = uninstallAnswering([](const test::DialogSnapshot&) { return IDNO; });
  EXPECT_EQ(refused.exitCode, 0u);
  EXPECT_TRUE(refused.dialogs.empty());
  EXPECT_TRUE(fs::exists(folder / "x.txt"));
  fs::rename(saved, data);

  test::AnsweredRun r = uninstallAnswering([](const test::DialogSnapshot&) { return IDNO; });
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(r.dialogs.empty());
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
  EXPECT_FALSE(keyExists(key()));
  EXPECT_TRUE(uninstallerRemoved());
}

TEST_F(UninstallRoundTrip, CancelledAutoClosePromptEndsWithCodeOneAndRemovesNothing) {
  prepare("RpE2eUninstallAskCancel");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  test::TestWindow running(L"RpE2eAskCancelFrame", L"Uninstall test");
  ASSERT_TRUE(running.ready());
  std::ofstream(uninstallFolder() / "Uninstall.DAT", std::ios::binary | std::ios::app)
      << "\r\n\r\n[AutoClose]\r\nRpE2eAskCancelFrame,,Ask Editor,2\r\n";

  test::AnsweredRun r = uninstallAnswering([](const test::DialogSnapshot& box) {
    if (box.button(L"Yes")) return IDYES;
    if (box.button(L"Retry")) return IDCANCEL;
    return IDOK;
  });
  EXPECT_EQ(r.exitCode, 1u);
  ASSERT_EQ(r.dialogs.size(), 3u);
  EXPECT_EQ(r.dialogs[1].caption, L"RpE2eUninstallAskCancel Uninstall");
  EXPECT_EQ(r.dialogs[1].text(), L"Ask Editor is running. Please close it, then click Retry to continue the removal.");
  EXPECT_EQ(r.dialogs[2].caption, L"Cancelled");
  EXPECT_EQ(r.dialogs[2].text(), L"The removal has been cancelled.");
  EXPECT_TRUE(running.running());
  EXPECT_TRUE(fs::exists(folder / "x.txt"));
  EXPECT_TRUE(fs::exists(uninstaller()));
  EXPECT_TRUE(keyExists(key()));
}

}  // namespace
}  // namespace rp
