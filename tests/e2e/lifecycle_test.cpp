// End to end: a product's life as an administrator meets it. One product with many kinds of items
// goes through install, reinstall, upgrade with /a, a refused downgrade and a silent uninstall,
// and after each step its files, registry, links and records are compared with a table; two
// products share a file; and the uninstall entry's commands are run exactly as they stand.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/machine_lock_win32.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using test::shellFolder;
using test::rawValue;
using test::textOf;
using test::wide;

const std::wstring kSharedDlls = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";
const std::wstring kFontList = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const std::wstring kEnvironment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

std::string narrowText(const std::wstring& text) { return std::string(text.begin(), text.end()); }

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t count(const std::string& text, const std::string& part) {
  size_t n = 0;
  for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++n;
  return n;
}

// A REG_DWORD, or -1 when the value is missing or of another type.
long long numberOf(HKEY root, const std::wstring& key, const std::wstring& name) {
  test::RawValue v = rawValue(root, key, name);
  if (!v.found || v.type != REG_DWORD || v.bytes.size() != 4) return -1;
  DWORD n = 0;
  memcpy(&n, v.bytes.data(), 4);
  return n;
}

// Every file below a folder, relative, sorted ("" when the folder is missing).
std::vector<std::string> filesBelow(const fs::path& root) {
  std::vector<std::string> found;
  std::error_code ec;
  if (!fs::exists(root, ec)) return found;
  for (const auto& entry : fs::recursive_directory_iterator(root, ec))
    found.push_back(fs::relative(entry.path(), root, ec).string() + (entry.is_directory() ? "\\" : ""));
  std::sort(found.begin(), found.end());
  return found;
}

// Waits (bounded) until the uninstaller's self-removal batch has taken the uninstall folder.
bool waitUntilGone(const fs::path& path) {
  for (int i = 0; i < 600 && fs::exists(path); ++i) Sleep(50);
  return !fs::exists(path);
}

// The machine's "Path" as it was, put back when the test ends.
class SavedSearchPath {
 public:
  SavedSearchPath() : saved_(rawValue(HKEY_LOCAL_MACHINE, kEnvironment, L"Path")) {}
  ~SavedSearchPath() {
    if (saved_.found)
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kEnvironment.c_str(), L"Path", saved_.type, saved_.bytes.data(),
                      DWORD(saved_.bytes.size()));
  }
  static std::wstring text() { return textOf(HKEY_LOCAL_MACHINE, kEnvironment, L"Path"); }

 private:
  test::RawValue saved_;
};

// ---- one product through its whole life --------------------------------------------------------

const char* const kProduct = "RpE2eLifecycle";
const std::wstring kDataKey = L"Software\\RpE2eLifecycleData\\Settings";
const std::wstring kProductKey = L"Software\\RpE2eLifecycle";
const wchar_t* const kFontFace = L"RpE2e Lifecycle Mono (TrueType)";
const wchar_t* const kFontFile = L"RpE2eLifecycleMono.ttf";
const wchar_t* const kExtension = L".rpe2elc";
const wchar_t* const kLabel = L"RpE2eLifecycle.Doc";

class Lifecycle : public test::ProductRoundTripTest {
 protected:
  void TearDown() override {
    for (const std::wstring& k : {std::wstring(kExtension), std::wstring(kLabel)}) {
      RegDeleteTreeW(HKEY_CLASSES_ROOT, k.c_str());
      RegDeleteKeyW(HKEY_CLASSES_ROOT, k.c_str());
    }
    for (HKEY root : {HKEY_LOCAL_MACHINE, HKEY_CURRENT_USER}) {
      RegDeleteTreeW(root, kProductKey.c_str());
      RegDeleteKeyW(root, kProductKey.c_str());
      RegDeleteTreeW(root, L"Software\\RpE2eLifecycleData");
      RegDeleteKeyW(root, L"Software\\RpE2eLifecycleData");
    }
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kFontList.c_str(), kFontFace);
    std::error_code ec;
    fs::remove(shellFolder(CSIDL_FONTS) + L"\\" + kFontFile, ec);
    fs::remove(shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\RpE2e Lifecycle App.lnk", ec);
    fs::remove_all(shellFolder(CSIDL_PROGRAMS) + L"\\RpE2eLifecycle Menu", ec);
    fs::remove_all(marks(), ec);
    const std::wstring shared = shellFolder(CSIDL_PROGRAM_FILES_COMMON) + L"\\RpE2eLifecycleShared";
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSharedDlls.c_str(), (shared + L"\\RpE2eLifecycleShared.dll").c_str());
    fs::remove_all(shared, ec);
    ProductRoundTripTest::TearDown();
  }
  static fs::path marks() { return fs::path("C:\\rp-e2e") / "RpE2eLifecycle-marks"; }

  // The project of one version: files under several rules, a shared file, links, registry
  // entries and the product key, an association, a font, a firewall line, a PATH entry and
  // batches that leave a line each in the marks file.
  void newVersion(const std::string& version, const std::string& font) {
    newProject();
    nlohmann::json& j = project->json();
    const bool later = version == "1.1";
    j["product"]["version"] = version;
    j["product"]["company"] = "RpE2e Lifecycle Co";
    j["product"]["registryKey"] = "RpE2eLifecycle";
    j["product"]["startMenuFolder"] = "RpE2eLifecycle Menu";
    j["product"]["sharedFolder"] = "RpE2eLifecycleShared";
    j["options"]["compareVersions"] = true;
    j["options"]["noBackgroundWindow"] = true;
    j["options"]["uninstallerStartMenuShortcut"] = true;
    j["options"]["addToPathEnabled"] = true;
    j["addToPath"] = "bin";
    if (later) j["versions"]["noDowngradeBelow"] = "1.1";
    const std::string mark = "\"" + (marks() / "marks.txt").string() + "\"";
    j["batches"]["postInstall"] = "echo post %Version%>> " + mark + "\r\n";
    j["batches"]["reinstall"] = "echo reinstall %Version%>> " + mark + "\r\n";
    // The update's batch removes what the earlier version had and this one no longer installs.
    if (later)
      j["batches"]["upgrade"] = "echo upgrade %OldVersion% to %Version%>> " + mark +
                                "\r\nif exist \"%InstallDir%\\old.txt\" del \"%InstallDir%\\old.txt\"\r\n";
    j["uninstall"]["batchAfter"] = "echo uninstalled %Version%>> " + mark + "\r\n";
    j["registry"]["entries"] =
        "\\HKLM\\Software\\RpE2eLifecycleData\\Settings\r\n"
        "\\HKLM\\Software\\RpE2eLifecycleData\\Settings,Mode,1,fast,3\r\n"
        "\\HKLM\\Software\\RpE2eLifecycleData\\Settings,Kept,1,yes,1\r\n"
        "\\HKCU\\Software\\RpE2eLifecycle,Theme,1,dark,1\r\n";
    j["associations"] = nlohmann::json::array({{{"kind", 1},
                                                {"extension", ".rpe2elc"},
                                                {"label", "RpE2eLifecycle.Doc"},
                                                {"description", "Lifecycle document"},
                                                {"verb", "open"},
                                                {"verbText", "&Open"},
                                                {"command", "\"%InstallDir%\\app.exe\" \"%1\""},
                                                {"icon", "app.exe,0"}}});
    j["firewall"] = "app.exe;RpE2e Lifecycle;0;\r\n";
    project->file("app.exe", "app " + version,
                  {{"desktopShortcut", true}, {"startMenuShortcut", true}, {"shortcutName", "RpE2e Lifecycle App"}});
    project->file("config.ini", "config " + version, {{"overwrite", 3}});  // only when missing
    project->file("notes.txt", "notes " + version, {{"overwrite", 2}});    // only when present
    project->file("data\\keep.dat", "keep " + version, {{"noUninstall", true}});
    project->file("bin\\tool.exe", "tool " + version);
    project->file("RpE2eLifecycleShared.dll", "shared " + version,
                  {{"kind", "shared"}, {"time", later ? "2024-02-02T00:00:00Z" : "2023-01-01T00:00:00Z"}});
    project->file("RpE2eLifecycleMono.ttf", font, {{"kind", "font"}, {"fontFace", narrowText(kFontFace)}});
    if (later) project->file("changes.txt", "changes " + version);
    else project->file("old.txt", "old " + version);
  }
};

// What one step must leave. "<missing>" stands for a file or value that must not exist.
struct LifecycleStep {
  const char* what;
  const char* version;      // of the installer that runs
  const wchar_t* mode;      // its switch
  const char* displayVersion;
  const char* noDowngradeBelow;
  size_t logBlocks;         // "Installation log for:" blocks in "Install.log"
  const char* installType;  // the last block's "Install type:" ("" for a refused run, which writes no block)
  const char* versionLines; // its version lines
  const char* marks;        // the marks file: one line per batch run so far
  std::map<std::string, std::string> files;  // relative to the install folder
  const char* sharedFile;   // the shared file's contents
};

TEST_F(Lifecycle, InstallReinstallUpgradeRefusedDowngradeAndSilentUninstallOfOneProduct) {
  test::MachineLock lock(L"SearchPath");
  SavedSearchPath savedPath;
  const std::string font = test::readText("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSansMono.ttf");
  ASSERT_GT(font.size(), 10000u);
  prepareRoundTrip(kProduct);
  TearDown();  // what an earlier run may have left
  prepareRoundTrip(kProduct);
  std::error_code ec;
  fs::create_directories(marks(), ec);
  // Windows has the shared-file counters' key; a fresh Wine prefix may not.
  HKEY counters = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &counters, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counters);
  const std::wstring pathBefore = SavedSearchPath::text();
  const std::wstring binFolder = folder.wstring() + L"\\bin";
  const std::wstring desktopLink = shellFolder(CSIDL_DESKTOPDIRECTORY) + L"\\RpE2e Lifecycle App.lnk";
  const fs::path menu = shellFolder(CSIDL_PROGRAMS) + L"\\RpE2eLifecycle Menu";
  const fs::path fonts = shellFolder(CSIDL_FONTS);

  const std::map<std::string, std::string> as10 = {
      {"app.exe", "app 1.0"}, {"config.ini", "edited by the user"}, {"notes.txt", "<missing>"},
      {"data\\keep.dat", "keep 1.0"}, {"bin\\tool.exe", "tool 1.0"}, {"old.txt", "old 1.0"}, {"changes.txt", "<missing>"}};
  std::map<std::string, std::string> as11 = as10;
  as11["app.exe"] = "app 1.1";
  as11["data\\keep.dat"] = "keep 1.1";
  as11["bin\\tool.exe"] = "tool 1.1";
  as11["old.txt"] = "<missing>";
  as11["changes.txt"] = "changes 1.1";
  std::map<std::string, std::string> first = as10;
  first["config.ini"] = "config 1.0";

  const LifecycleStep steps[] = {
      {"install 1.0 silently", "1.0", L"/silent", "1.0", "<missing>", 1, "New", "Product version: 1.0\r\nOperating system: ",
       "post 1.0\r\n", first, "shared 1.0"},
      {"reinstall 1.0 silently", "1.0", L"/silent", "1.0", "<missing>", 2, "Reinstall",
       "Product version: 1.0\r\nOverwriting version: 1.0\r\n",
       "post 1.0\r\nreinstall 1.0\r\npost 1.0\r\n", as10, "shared 1.0"},
      {"upgrade to 1.1 with /a", "1.1", L"/a", "1.1", "1.1", 3, "Reinstall",
       "Product version: 1.1\r\nOverwriting version: 1.0\r\n",
       "post 1.0\r\nreinstall 1.0\r\npost 1.0\r\nupgrade 1.0 to 1.1\r\nreinstall 1.1\r\npost 1.1\r\n", as11, "shared 1.1"},
      // 1.1 allows nothing below 1.1: the refusal changes nothing and writes no log block.
      {"downgrade to 1.0 silently (refused)", "1.0", L"/silent", "1.1", "1.1", 3, "", "",
       "post 1.0\r\nreinstall 1.0\r\npost 1.0\r\nupgrade 1.0 to 1.1\r\nreinstall 1.1\r\npost 1.1\r\n", as11, "shared 1.1"},
  };

  std::wstring sharedPath;
  for (const LifecycleStep& s : steps) {
    SCOPED_TRACE(s.what);
    newVersion(s.version, font);
    EXPECT_EQ(install(L"", {}, s.mode), 1u);  // every installation ends with 1, refused or not
    const std::string installLog = log();
    const std::string records = data();

    // Files, under their rules.
    for (const auto& [name, contents] : s.files) EXPECT_EQ(test::readText(folder / name), contents) << name;
    // The user edits the file that is installed only when missing.
    if (s.logBlocks == 1) std::ofstream(folder / "config.ini", std::ios::binary | std::ios::trunc) << "edited by the user";
    EXPECT_EQ(test::readText(marks() / "marks.txt"), s.marks);

    // The uninstall entry, as deployment tools read it.
    const std::wstring uninstallerPath = uninstaller().wstring();
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"DisplayName"), wide(kProduct));
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"DisplayVersion"), wide(s.displayVersion));
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"NoDowngradeBelow"), wide(s.noDowngradeBelow));
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"Publisher"), L"RpE2e Lifecycle Co");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"InstallLocation"), folder.wstring());
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"UninstallString"),
              L"\"" + uninstallerPath + L"\" /u:\"" + wide(kProduct) + L"\"");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"QuietUninstallString"),
              L"\"" + uninstallerPath + L"\" /a /u:\"" + wide(kProduct) + L"\"");
    EXPECT_EQ(numberOf(HKEY_LOCAL_MACHINE, key(), L"VersionMajor"), 1);
    EXPECT_EQ(numberOf(HKEY_LOCAL_MACHINE, key(), L"VersionMinor"), s.displayVersion == std::string("1.0") ? 0 : 1);
    EXPECT_GE(numberOf(HKEY_LOCAL_MACHINE, key(), L"EstimatedSize"), 1);
    const std::wstring date = textOf(HKEY_LOCAL_MACHINE, key(), L"InstallDate");
    EXPECT_TRUE(date.size() == 8 && std::all_of(date.begin(), date.end(), iswdigit)) << narrowText(date);
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"ProductRegistry"), L"RpE2eLifecycle");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"ProductStartMenu"), L"RpE2eLifecycle Menu");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"AddToPathSubfolder"), L"bin");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, key(), L"ProductFonts"),
              L"\"" + std::wstring(kFontFace) + L"\" \"" + kFontFile + L"\" ");

    // The shared file: counted once for this product, however often it is installed.
    const std::wstring shared = textOf(HKEY_LOCAL_MACHINE, key(), L"SharedFiles");
    ASSERT_GE(shared.size(), 2u);
    sharedPath = shared.substr(1, shared.size() - 2);
    EXPECT_EQ(fs::path(sharedPath).filename(), "RpE2eLifecycleShared.dll");
    EXPECT_EQ(test::readText(sharedPath), s.sharedFile);
    EXPECT_EQ(numberOf(HKEY_LOCAL_MACHINE, kSharedDlls, sharedPath), 1);

    // System places: the search path holds the folder once, the font is listed, the association
    // and the registry entries are made.
    const std::wstring searchPath = SavedSearchPath::text();
    EXPECT_EQ(searchPath, pathBefore + L";" + binFolder);
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, kFontList, kFontFace), kFontFile);
    EXPECT_TRUE(fs::exists(fonts / kFontFile));
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, kExtension, L""), kLabel);
    EXPECT_EQ(textOf(HKEY_CLASSES_ROOT, std::wstring(kLabel) + L"\\shell\\open\\command", L""),
              L"\"" + folder.wstring() + L"\\app.exe\" \"%1\"");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, kDataKey, L"Mode"), L"fast");
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, kDataKey, L"Kept"), L"yes");
    EXPECT_EQ(textOf(HKEY_CURRENT_USER, kProductKey, L"Theme"), L"dark");

    // Links on the desktop and in the Start menu, with the uninstaller's.
    EXPECT_TRUE(fs::exists(desktopLink));
    EXPECT_TRUE(fs::exists(menu / "RpE2e Lifecycle App.lnk"));
    EXPECT_EQ(filesBelow(menu).size(), 2u) << "the product's link and the uninstaller's";

    // The records.
    EXPECT_EQ(count(installLog, "Installation log for: " + std::string(kProduct) + "\r\n"), s.logBlocks) << installLog;
    const size_t lastAt = installLog.rfind("Installation log for: ");
    const std::string lastBlock = lastAt == std::string::npos ? "" : installLog.substr(lastAt);
    if (*s.installType) {
      EXPECT_TRUE(contains(lastBlock, "\r\nInstall type: " + std::string(s.installType) + "\r\nInstall location: " +
                                          folder.string() + "\r\n"))
          << lastBlock;
      EXPECT_TRUE(contains(lastBlock, s.versionLines)) << lastBlock;
      EXPECT_FALSE(contains(lastBlock, "*** FAILURE SUMMARY ***")) << lastBlock;
      EXPECT_TRUE(contains(lastBlock, folder.string() + "\\notes.txt was not installed because it does not already exist.\r\n"))
          << lastBlock;
    }
    if (s.logBlocks > 1 && *s.installType) {
      EXPECT_TRUE(contains(lastBlock, folder.string() + "\\config.ini was not installed because it already exists.\r\n"))
          << lastBlock;
    }
    const std::string n = narrow(folder);
    for (const char* recorded : {"\\app.exe\r\n", "\\config.ini\r\n", "\\bin\\tool.exe\r\n"})
      EXPECT_TRUE(contains(records, n + recorded)) << recorded << "\n" << records;
    EXPECT_TRUE(contains(records, "~" + n + "\\bin\r\n")) << records;
    EXPECT_TRUE(contains(records, narrowText(desktopLink) + "\r\n")) << records;
    EXPECT_EQ(contains(records, n + "\\old.txt\r\n"), s.files.at("old.txt") != "<missing>") << records;
    EXPECT_EQ(contains(records, n + "\\changes.txt\r\n"), s.files.at("changes.txt") != "<missing>") << records;
    EXPECT_FALSE(contains(records, "keep.dat")) << records;
    EXPECT_FALSE(contains(records, "notes.txt")) << records;
    EXPECT_FALSE(contains(records, "RpE2eLifecycleShared.dll")) << records;
    EXPECT_TRUE(contains(records, "\r\n[Associations]\r\n.rpe2elc~!~RpE2eLifecycle.Doc~!~open~!~app.exe,0\r\n") ||
                contains(records, "\r\n[Associations]\r\n.rpe2elc~!~RpE2eLifecycle.Doc~!~open~!~" + n + "\\app.exe,0\r\n"))
        << records;
    EXPECT_TRUE(contains(records, "\r\n[Registry2]\r\n\\HKLM\\Software\\RpE2eLifecycleData\\Settings\r\n")) << records;
    // The firewall line is recorded exactly when the system's firewall took it.
    EXPECT_EQ(contains(records, "\r\n[Firewall]\r\napp.exe;RpE2e Lifecycle;0;\r\n"),
              contains(lastBlock, "Added firewall exception: " + n + "\\app.exe\r\n"))
        << records;
  }

  // The silent uninstall, as an administrator's tool runs it.
  const std::wstring line = test::quotedPath(uninstaller().wstring()) + L" /silent /u:\"" + wide(kProduct) + L"\"";
  test::AnsweredRun r = test::runAnsweringDialogs(uninstaller().wstring(), line, nullptr, 120000);
  EXPECT_TRUE(r.started && r.ended);
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_TRUE(r.dialogs.empty());
  EXPECT_TRUE(waitUntilGone(uninstallFolder()));

  // Nothing of the product is left but what its rules keep: the file marked to stay, the
  // registry value of operation 1 and its key.
  EXPECT_EQ(filesBelow(folder), (std::vector<std::string>{"data\\", "data\\keep.dat"}));
  EXPECT_FALSE(test::keyExists(key()));
  EXPECT_EQ(test::readText(marks() / "marks.txt"), std::string(steps[3].marks) + "uninstalled 1.1\r\n");
  EXPECT_FALSE(fs::exists(sharedPath));
  EXPECT_FALSE(fs::exists(fs::path(sharedPath).parent_path()));
  EXPECT_EQ(numberOf(HKEY_LOCAL_MACHINE, kSharedDlls, sharedPath), -1);
  EXPECT_FALSE(rawValue(HKEY_LOCAL_MACHINE, kSharedDlls, sharedPath).found);
  EXPECT_EQ(SavedSearchPath::text(), pathBefore);
  EXPECT_FALSE(rawValue(HKEY_LOCAL_MACHINE, kFontList, kFontFace).found);
  EXPECT_FALSE(fs::exists(fonts / kFontFile));
  EXPECT_FALSE(test::keyExists(HKEY_CLASSES_ROOT, kExtension));
  EXPECT_FALSE(test::keyExists(HKEY_CLASSES_ROOT, kLabel));
  EXPECT_FALSE(rawValue(HKEY_LOCAL_MACHINE, kDataKey, L"Mode").found);
  EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, kDataKey, L"Kept"), L"yes");
  EXPECT_FALSE(test::keyExists(HKEY_LOCAL_MACHINE, kProductKey));
  EXPECT_FALSE(test::keyExists(HKEY_CURRENT_USER, kProductKey));
  EXPECT_FALSE(fs::exists(desktopLink));
  EXPECT_FALSE(fs::exists(menu));
}

// ---- several products, the entry's commands, the version rules --------------------------------

// Products installed side by side in C:\rp-e2e\<name>, each removed with its key when the test ends.
class AdminFlows : public ::testing::Test {
 protected:
  void TearDown() override {
    for (const std::string& name : names_) {
      forget(name);
      std::error_code ec;
      fs::remove_all(sharedFolder(name), ec);
    }
    std::error_code ec;
    fs::remove_all(sharedFolder(kSharing), ec);
  }
  // The shared folder of the products that share a file; every other product has its own.
  static constexpr const char* kSharing = "RpE2eAdminShared";
  static fs::path folderOf(const std::string& name) { return fs::path("C:\\rp-e2e") / name; }
  static std::wstring keyOf(const std::string& name) { return test::kUninstallKey + wide(name); }
  static fs::path uninstallerOf(const std::string& name) { return folderOf(name) / "Uninstall" / "uninstall.exe"; }
  static fs::path sharedFolder(const std::string& name) { return shellFolder(CSIDL_PROGRAM_FILES_COMMON) + L"\\" + wide(name); }
  static void forget(const std::string& name) {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, keyOf(name).c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, keyOf(name).c_str());
    std::error_code ec;
    fs::remove_all(folderOf(name), ec);
  }
  // A project of the product: uninstall support, the log always written, one program file and
  // a shared file in the given shared folder (the product's own when none is given).
  std::unique_ptr<test::InstallerProject> project(const std::string& name, const std::string& version,
                                                  const std::string& shared = "") {
    if (std::find(names_.begin(), names_.end(), name) == names_.end()) {
      names_.push_back(name);
      forget(name);
    }
    auto p = std::make_unique<test::InstallerProject>(name);
    p->json()["product"]["uninstallKey"] = name;
    p->json()["product"]["version"] = version;
    p->json()["product"]["sharedFolder"] = shared.empty() ? name : shared;
    p->json()["options"]["flags"] = "0x44";
    p->json()["options"]["noBackgroundWindow"] = true;
    p->json()["time"] = "2023-04-05T06:07:08Z";
    p->file("app.exe", name + " " + version);
    p->file("RpE2eAdminCommon.dll", "common", {{"kind", "shared"}});
    return p;
  }
  // Builds and runs the installer with the mode and /d:"folder"; its exit code (999: not built).
  static DWORD install(const test::InstallerProject& p, const std::string& name, const std::wstring& mode) {
    test::BuiltInstaller setup = p.build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return 999;
    const std::wstring line = test::quotedPath(setup.path.wstring()) + L" " + mode + L" /d:\"" + folderOf(name).wstring() + L"\"";
    test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r.exitCode;
  }
  // Runs a command line as the system runs a stored command: the program is its first token.
  static test::AnsweredRun runCommand(const std::wstring& line, std::function<int(const test::DialogSnapshot&)> answer) {
    test::AnsweredRun r = test::runAnsweringDialogs(L"", line, std::move(answer), 120000);
    EXPECT_TRUE(r.started && r.ended) << narrowText(line);
    return r;
  }
  static DWORD uninstallSilently(const std::string& name) {
    return runCommand(test::quotedPath(uninstallerOf(name).wstring()) + L" /silent /u:\"" + wide(name) + L"\"", nullptr)
        .exitCode;
  }

 private:
  std::vector<std::string> names_;
};

// Two products that install the same shared file: each counts it once, the first uninstall
// leaves it to the other, the second removes it with its counter and the emptied shared folder.
TEST_F(AdminFlows, SharedFileIsCountedPerProductAndGoesWithTheLast) {
  test::useOwnTempFolder("RpE2eAdminShare");
  HKEY counters = nullptr;
  ASSERT_EQ(RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls.c_str(), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &counters, nullptr),
            ERROR_SUCCESS);
  RegCloseKey(counters);
  const fs::path shared = sharedFolder(kSharing) / "RpE2eAdminCommon.dll";
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSharedDlls.c_str(), shared.c_str());
  std::error_code ec;
  fs::remove_all(sharedFolder(kSharing), ec);

  struct ShareStep {
    const char* what;
    const char* product;
    bool install;       // else uninstall
    long long count;    // the counter afterwards (-1: no counter)
    bool fileThere;
  };
  const ShareStep steps[] = {
      {"first product installed", "RpE2eAdminShareA", true, 1, true},
      {"second product installed", "RpE2eAdminShareB", true, 2, true},
      {"first product reinstalled", "RpE2eAdminShareA", true, 2, true},
      {"first product uninstalled", "RpE2eAdminShareA", false, 1, true},
      {"second product uninstalled", "RpE2eAdminShareB", false, -1, false},
  };
  for (const ShareStep& s : steps) {
    SCOPED_TRACE(s.what);
    if (s.install) {
      EXPECT_EQ(install(*project(s.product, "1.0", kSharing), s.product, L"/silent"), 1u);
      EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, keyOf(s.product), L"SharedFiles"), L"\"" + shared.wstring() + L"\"");
    } else {
      EXPECT_EQ(uninstallSilently(s.product), 0u);
      EXPECT_FALSE(test::keyExists(keyOf(s.product)));
    }
    EXPECT_EQ(numberOf(HKEY_LOCAL_MACHINE, kSharedDlls, shared.wstring()), s.count);
    EXPECT_EQ(fs::exists(shared), s.fileThere);
  }
  EXPECT_FALSE(fs::exists(sharedFolder(kSharing)));
}

// The uninstall entry's two commands, run exactly as they stand there (as the system's list of
// programs and deployment tools run them), and the documented silent form: each removes the
// product, ends with 0, and the uninstaller removes itself afterwards. Only "UninstallString"
// asks for confirmation.
TEST_F(AdminFlows, UninstallCommandsRunAsTheSystemRunsThem) {
  struct CommandCase {
    const char* product;
    const wchar_t* value;  // the entry's value that holds the command, or nullptr
    const wchar_t* mode;   // else: the uninstaller with this switch and /u:"name"
    bool confirmation;     // the question is shown (and answered Yes)
  };
  const CommandCase cases[] = {
      {"RpE2eAdminQuiet", L"QuietUninstallString", nullptr, false},
      {"RpE2eAdminPlain", L"UninstallString", nullptr, true},
      {"RpE2eAdminSilent", nullptr, L"/silent", false},
  };
  for (const CommandCase& c : cases) {
    SCOPED_TRACE(c.product);
    test::useOwnTempFolder(c.product);
    ASSERT_EQ(install(*project(c.product, "2.0"), c.product, L"/silent"), 1u);
    const std::wstring line = c.value ? textOf(HKEY_LOCAL_MACHINE, keyOf(c.product), c.value)
                                      : test::quotedPath(uninstallerOf(c.product).wstring()) + L" " + c.mode +
                                            L" /u:\"" + wide(c.product) + L"\"";
    ASSERT_NE(line, L"<missing>");
    std::vector<std::wstring> questions;
    test::AnsweredRun r = runCommand(line, [&](const test::DialogSnapshot& box) {
      questions.push_back(box.text());
      return box.button(L"Yes") ? IDYES : IDOK;
    });
    EXPECT_EQ(r.exitCode, 0u);
    EXPECT_EQ(questions.size(), c.confirmation ? 1u : 0u);
    EXPECT_FALSE(test::keyExists(keyOf(c.product)));
    EXPECT_TRUE(waitUntilGone(folderOf(c.product))) << "left: " << filesBelow(folderOf(c.product)).size() << " entries";
  }
}

// Whether an installation over another version updates, reinstalls or is refused, by the mode and
// the installed version's lowest allowed version; what the upgrade batch did; and that a file
// only the earlier version had stays behind when no upgrade batch removed it.
TEST_F(AdminFlows, VersionRulesBySwitchAndLowestAllowedVersion) {
  struct VersionCase {
    const char* product;
    const char* from;
    const char* noDowngradeBelow;  // of the installed version ("" none)
    const char* to;
    const wchar_t* mode;           // of the second installation (the first is silent)
    const char* displayVersion;    // afterwards
    bool upgradeBatchRan;
    bool oldFileLeftAfterUninstall;
  };
  const VersionCase cases[] = {
      {"RpE2eAdminUpSilent", "1.0", "", "1.1", L"/silent", "1.1", false, true},
      {"RpE2eAdminUpAuto", "1.0", "", "1.1", L"/a", "1.1", true, false},
      {"RpE2eAdminDownSilent", "1.1", "", "1.0", L"/silent", "1.0", false, false},
      {"RpE2eAdminDownAuto", "1.1", "", "1.0", L"/a", "1.0", false, false},
      {"RpE2eAdminDownRefusedSilent", "1.1", "1.1", "1.0", L"/silent", "1.1", false, false},
      {"RpE2eAdminDownRefusedAuto", "1.1", "1.1", "1.0", L"/a", "1.1", false, false},
  };
  for (const VersionCase& c : cases) {
    SCOPED_TRACE(c.product);
    test::useOwnTempFolder(c.product);
    const fs::path mark = folderOf(c.product).parent_path() / (std::string(c.product) + "-upgrade.txt");
    std::error_code ec;
    fs::remove(mark, ec);
    auto version = [&](const char* v, const char* lowest) {
      auto p = project(c.product, v);
      p->json()["options"]["compareVersions"] = true;
      if (*lowest) p->json()["versions"]["noDowngradeBelow"] = lowest;
      p->json()["batches"]["upgrade"] = "echo %OldVersion% to %Version%> \"" + mark.string() +
                                        "\"\r\nif exist \"%InstallDir%\\old.txt\" del \"%InstallDir%\\old.txt\"\r\n";
      p->file(std::string("only-") + v + ".txt", v);
      if (std::string(v) == "1.0") p->file("old.txt", "old");
      return p;
    };
    ASSERT_EQ(install(*version(c.from, c.noDowngradeBelow), c.product, L"/silent"), 1u);
    EXPECT_EQ(install(*version(c.to, ""), c.product, c.mode), 1u);
    EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, keyOf(c.product), L"DisplayVersion"), wide(c.displayVersion));
    EXPECT_EQ(test::readText(folderOf(c.product) / "app.exe"), std::string(c.product) + " " + c.displayVersion);
    EXPECT_EQ(test::readText(mark), c.upgradeBatchRan ? std::string(c.from) + " to " + c.to + "\r\n" : "<missing>");
    EXPECT_EQ(uninstallSilently(c.product), 0u);
    EXPECT_FALSE(test::keyExists(keyOf(c.product)));
    waitUntilGone(folderOf(c.product) / "Uninstall");
    EXPECT_EQ(fs::exists(folderOf(c.product) / "old.txt"), c.oldFileLeftAfterUninstall);
    EXPECT_FALSE(fs::exists(folderOf(c.product) / "app.exe"));
    fs::remove(mark, ec);
  }
}

// The switch forms an administrator's script writes, against a real installer: letter case and
// the dash marker, values that must be quoted, a bad token before or after /silent; and a folder
// override that an installed product does not follow (it stays where it is).
TEST_F(AdminFlows, SwitchFormsAndTheFolderOfAnInstalledProduct) {
  const std::string name = "RpE2eAdminSwitches";
  test::useOwnTempFolder(name);
  auto p = project(name, "3.0");
  test::BuiltInstaller setup = p->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  const std::wstring target = L" /d:\"" + folderOf(name).wstring() + L"\"";
  struct SwitchCase {
    std::wstring arguments;
    const wchar_t* box;  // the start of the usage box's text, or nullptr for no box
    bool installs;
  };
  const SwitchCase cases[] = {
      {L"/silent /r:notepad.exe" + target, nullptr, false},
      {L"/r:notepad.exe /silent" + target, L"Illegal command line atom:\r\n/r:notepad.exe\r\n", false},
      {L"/b1:echo /silent" + target, L"Illegal command line atom:\r\n/b1:echo\r\n", false},
      {L"install /silent" + target, L"Unexpected command line parameter:\r\ninstall\r\n", false},
      // A back-quote in a batch addition stands for a double quote; the batch knows %InstallDir%.
      {L"-SILENT -D:\"" + folderOf(name).wstring() + L"\" /B2:\"copy `%InstallDir%\\app.exe` `%InstallDir%\\app copy.exe`\"",
       nullptr, true},
  };
  for (const SwitchCase& c : cases) {
    SCOPED_TRACE(narrowText(c.arguments));
    std::vector<std::wstring> boxes;
    test::AnsweredRun r = test::runAnsweringDialogs(setup.path.wstring(), test::quotedPath(setup.path.wstring()) + L" " + c.arguments,
                                                    [&](const test::DialogSnapshot& box) {
                                                      boxes.push_back(box.text());
                                                      return IDOK;
                                                    },
                                                    120000);
    EXPECT_TRUE(r.started && r.ended);
    EXPECT_EQ(r.exitCode, 1u);
    ASSERT_EQ(boxes.size(), c.box ? 1u : 0u);
    if (c.box) EXPECT_EQ(boxes[0].rfind(c.box, 0), 0u) << narrowText(boxes[0]);
    EXPECT_EQ(test::keyExists(keyOf(name)), c.installs);
    EXPECT_EQ(fs::exists(folderOf(name) / "app.exe"), c.installs);
    EXPECT_EQ(test::readText(folderOf(name) / "app copy.exe"), c.installs ? name + " 3.0" : "<missing>");
  }

  // Installed: another /d: installs into the product's folder again.
  const fs::path elsewhere = folderOf(name + "Elsewhere");
  std::error_code ec;
  fs::remove_all(elsewhere, ec);
  test::ProcessResult r = test::runProcess(setup.path.wstring(),
                                           test::quotedPath(setup.path.wstring()) + L" /silent /d:\"" + elsewhere.wstring() + L"\"",
                                           120000);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_FALSE(fs::exists(elsewhere / "app.exe"));
  EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, keyOf(name), L"InstallLocation"), folderOf(name).wstring());
  EXPECT_EQ(uninstallSilently(name), 0u);
  fs::remove_all(elsewhere, ec);
}

// A product that must be uninstalled before another version goes on: a silent run has no page
// to offer that in, so it ends with 1 and changes nothing.
TEST_F(AdminFlows, SilentRunOverAProductThatMustBeUninstalledFirstChangesNothing) {
  const std::string name = "RpE2eAdminMustUninstall";
  test::useOwnTempFolder(name);
  auto first = project(name, "1.0");
  first->json()["options"]["mustUninstallFirst"] = true;
  ASSERT_EQ(install(*first, name, L"/silent"), 1u);
  auto second = project(name, "2.0");
  second->json()["options"]["mustUninstallFirst"] = true;
  test::BuiltInstaller setup = second->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  std::vector<std::wstring> windows;
  test::AnsweredRun r = test::runAnsweringDialogs(
      setup.path.wstring(), test::quotedPath(setup.path.wstring()) + L" /silent /d:\"" + folderOf(name).wstring() + L"\"",
      [&](const test::DialogSnapshot& box) {
        windows.push_back(box.text());
        return IDCANCEL;
      },
      120000);
  EXPECT_TRUE(r.started && r.ended);
  EXPECT_EQ(r.exitCode, 1u);
  EXPECT_TRUE(windows.empty());
  EXPECT_EQ(textOf(HKEY_LOCAL_MACHINE, keyOf(name), L"DisplayVersion"), L"1.0");
  EXPECT_EQ(test::readText(folderOf(name) / "app.exe"), name + " 1.0");
  EXPECT_EQ(uninstallSilently(name), 0u);
}

}  // namespace
}  // namespace rp
