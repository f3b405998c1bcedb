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
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::kUninstallKey;
using test::wide;
using test::readText;

bool keyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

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
    if (!product.empty()) RegDeleteKeyW(HKEY_LOCAL_MACHINE, key().c_str());
    ProductInstallTest::TearDown();
  }
  // Installs silently; true when the uninstaller is in place.
  bool installed() {
    ProductInstallTest::install();
    return fs::exists(uninstaller());
  }
  // Starts the uninstaller with the exact command line; returns its exit code.
  DWORD uninstall(const std::wstring& options = L" /a") {
    std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\"" + options;
    test::ProcessResult r = test::runProcess(uninstaller().wstring(), line, 120000);
    EXPECT_TRUE(r.started);
    EXPECT_TRUE(r.ended);
    return r.exitCode;
  }
  // The self-removal batch deletes the uninstaller once it has exited.
  bool uninstallerRemoved() {
    for (int i = 0; i < 300; ++i) {
      if (!fs::exists(uninstaller())) return true;
      Sleep(100);
    }
    return false;
  }
  // Starts the uninstaller without /a and answers its boxes; the boxes seen come back in order.
  test::AnsweredRun uninstallAnswering(std::function<int(const test::DialogSnapshot&)> answer) {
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
  std::ofstream(folder / "docs" / "mine.txt") << "the user's own file";

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(folder / "top.txt"));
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

TEST_F(UninstallRoundTrip, ProductThatIsNotInstalledEndsWithCodeZero) {
  prepare("RpE2eUninstallMissing");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  // A copy of the uninstaller asked for a product that has no entry.
  const fs::path copy = folder / "other.exe";
  fs::copy_file(uninstaller(), copy);
  std::wstring line = L"\"" + copy.wstring() + L"\" /u:\"RpE2eNoSuchProduct\" /a";
  test::ProcessResult r = test::runProcess(copy.wstring(), line, 60000);
  EXPECT_TRUE(r.ended);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(fs::exists(copy));
  EXPECT_TRUE(fs::exists(folder / "x.txt"));
}

// A window of the test window program (tests/tools/rp_test_window.cpp) with the given class.
class TestWindow {
 public:
  explicit TestWindow(const std::wstring& windowClass) {
    const std::wstring program = test::buildFolder() + L"rp_test_window.exe";
    process_ = test::RunningProcess::start(program, L"\"" + program + L"\" " + windowClass + L" \"Uninstall test\"");
    for (int i = 0; process_ && i < 200 && !FindWindowW(windowClass.c_str(), nullptr); ++i) Sleep(25);
    ready_ = process_ && FindWindowW(windowClass.c_str(), nullptr) != nullptr;
  }
  bool ready() const { return ready_; }
  std::optional<DWORD> exitCodeAfterWait() {
    if (!process_ || !process_->wait(10000)) return std::nullopt;
    return process_->exitCode();
  }
  bool running() const { return process_ && process_->running(); }

 private:
  std::optional<test::RunningProcess> process_;
  bool ready_ = false;
};

TEST_F(UninstallRoundTrip, AutoCloseRulesInSilentMode) {
  prepare("RpE2eUninstallAutoClose");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  TestWindow closeMe(L"RpE2eEditorFrameMain"), askAbout(L"RpE2eAskFrame");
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

bool valueExists(HKEY root, const std::wstring& key, const wchar_t* name) {
  return RegGetValueW(root, key.c_str(), name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

bool anyKeyExists(HKEY root, const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(root, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

void setValue(HKEY root, const std::wstring& key, const wchar_t* name, const std::wstring& data) {
  RegSetKeyValueW(root, key.c_str(), name, REG_SZ, data.c_str(), static_cast<DWORD>((data.size() + 1) * sizeof(wchar_t)));
}

TEST_F(UninstallRoundTrip, RegistryRecordsSharedFileDeletionRulesAndBatchesAreUndone) {
  prepare("RpE2eUninstallUndo");
  const std::wstring productKey = L"Software\\RpE2eUninstallUndo";
  RegDeleteTreeW(HKEY_CURRENT_USER, productKey.c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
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
  project->json()["uninstall"]["batchBefore"] = "echo before> \"" + (marks / "before.txt").string() + "\"\r\n";
  project->json()["uninstall"]["batchAfter"] = "echo after> \"" + (marks / "after.txt").string() + "\"\r\n";
  project->file("rpundo.dll", "shared bytes", {{"kind", "shared"}});
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  ASSERT_TRUE(valueExists(HKEY_LOCAL_MACHINE, productKey, L"Folder"));
  // What the registry entries make (set here as well, so that the check does not depend on them).
  setValue(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Mode", L"fast");
  setValue(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Keep", L"yes");
  HKEY empty = nullptr;
  RegCreateKeyExW(HKEY_CURRENT_USER, (productKey + L"\\Empty").c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &empty, nullptr);
  RegCloseKey(empty);
  fs::create_directories(folder / "cache", ec);
  std::ofstream(folder / "cache" / "old.tmp") << "cached";
  std::ofstream(folder / "cache" / "keep.dat") << "kept";
  // "SharedFiles" holds the one shared file in double quotes.
  std::vector<wchar_t> shared(4096);
  DWORD size = static_cast<DWORD>(shared.size() * sizeof(wchar_t));
  ASSERT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key().c_str(), L"SharedFiles", RRF_RT_REG_SZ, nullptr, shared.data(), &size),
            ERROR_SUCCESS);
  std::wstring sharedPath = shared.data();
  ASSERT_GE(sharedPath.size(), 2u);
  sharedPath = sharedPath.substr(1, sharedPath.size() - 2);
  ASSERT_TRUE(fs::exists(sharedPath));
  ASSERT_GE(sharedCount(sharedPath), 1u);
  // A run broken off earlier may have left a count behind: this product is the file's one user.
  const DWORD one = 1;
  RegSetKeyValueW(HKEY_LOCAL_MACHINE, L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs", sharedPath.c_str(), REG_DWORD,
                  &one, sizeof one);

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(keyExists(key()));
  EXPECT_FALSE(valueExists(HKEY_LOCAL_MACHINE, productKey, L"Folder"));
  EXPECT_FALSE(valueExists(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Mode"));
  EXPECT_TRUE(valueExists(HKEY_CURRENT_USER, productKey + L"\\Settings", L"Keep"));
  EXPECT_FALSE(anyKeyExists(HKEY_CURRENT_USER, productKey + L"\\Empty"));
  EXPECT_EQ(sharedCount(sharedPath), 0xFFFFFFFFu);
  EXPECT_FALSE(fs::exists(sharedPath));
  EXPECT_FALSE(fs::exists(folder / "cache" / "old.tmp"));
  EXPECT_TRUE(fs::exists(folder / "cache" / "keep.dat"));
  EXPECT_EQ(readText(marks / "before.txt"), "before\r\n");
  EXPECT_EQ(readText(marks / "after.txt"), "after\r\n");

  RegDeleteTreeW(HKEY_CURRENT_USER, productKey.c_str());
  RegDeleteKeyW(HKEY_CURRENT_USER, productKey.c_str());
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, productKey.c_str());
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, productKey.c_str());
  fs::remove_all(marks, ec);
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
    return box.button(L"Yes") ? IDYES : IDOK;
  });
  CloseHandle(handle);
  EXPECT_EQ(r.exitCode, 0u);
  ASSERT_EQ(r.dialogs.size(), 2u);
  EXPECT_EQ(r.dialogs[1].caption, L"RpE2eUninstallWarn Setup");
  EXPECT_EQ(r.dialogs[1].text(), L"Some items could not be removed:\r\n\r\nCould not remove " + held.wstring() + L"\r\n");
  EXPECT_TRUE(fs::exists(held));
  EXPECT_TRUE(keyExists(key()));
  EXPECT_TRUE(fs::exists(uninstaller()));
}

// Each refusal before anything is removed: one error box, exit code 0, the installation intact.
TEST_F(UninstallRoundTrip, RefusalsShowOneErrorBoxAndEndWithCodeZero) {
  prepare("RpE2eUninstallRefusal");
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  const fs::path data = uninstallFolder() / "Uninstall.DAT";
  const fs::path saved = folder / "Uninstall.DAT.saved";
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
  fs::rename(saved, data);
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(fs::exists(folder / "x.txt"));
}

TEST_F(UninstallRoundTrip, ConfirmationNoKeepsEverythingAndYesEndsWithTheCompletionMessage) {
  prepare("RpE2eUninstallAsk");
  project->json()["options"]["uninstallCompletionMessage"] = true;
  project->file("x.txt", "x");
  ASSERT_TRUE(installed());
  const std::wstring caption = L"RpE2eUninstallAsk Uninstall";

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
  TestWindow running(L"RpE2eAskCancelFrame");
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
