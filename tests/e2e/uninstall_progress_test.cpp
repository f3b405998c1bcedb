// End to end: every text the uninstaller's progress page shows on its status line and every
// position its bar gets, in order, for a product with an association, a font, files in folders,
// a shared file, registry entries, links and both uninstall batches, run automatic and
// interactive (with the stage pauses), and once with a package line that the package engine
// cannot remove. The recorder hook (tests/tools/components/rp_progress_recorder.cpp) writes down
// what the page is sent; the expected run is built from the uninstall run's steps and the
// product's own "Uninstall.DAT": text 70 at 1 %, text 67 at 3 %, text 68 at 5 %, text 108, 10 %,
// each file's path with 11 + 81 x (entries before it) / (all entries), 92 %, 93 %, the folders
// deepest first, text 69 at 95 %, 96 %, 97 %, 98 % and 100 %.
#include <windows.h>
#include <shlobj.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/text.h"
#include "records/uninstall_data.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/product_round_trip_win32.h"
#include "tests/support/progress_record_win32.h"
#include "tests/support/test_paths.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::numberedStatus;
using test::wide;

// The uninstaller's status texts, each made to name its number.
const int kNumberedTexts[] = {67, 68, 69, 70, 71, 108};
const wchar_t* const kFontList = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";
const wchar_t* const kSharedDlls = L"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs";

struct Case {
  const char* product;
  const wchar_t* mode;  // " /a", or "" for an interactive run (its question answered Yes)
  bool packageLine;     // an [MSI] line for a package that is not there
};

class UninstallProgress : public test::ProductInstallTest {
 protected:
  void TearDown() override {
    if (!product.empty()) removeLeftovers();
    ProductInstallTest::TearDown();
  }

  // What the product puts outside its folder, should an earlier run have left it.
  void removeLeftovers() {
    RegDeleteTreeW(HKEY_CURRENT_USER, (L"Software\\" + wide(product)).c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, extension().c_str());
    RegDeleteTreeW(HKEY_CLASSES_ROOT, label().c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kFontList, fontFace().c_str());
    RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, kSharedDlls, (sharedFolder() / (product + "Shared.dll")).c_str());
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
    std::error_code ec;
    fs::remove(shellFolder(CSIDL_FONTS) / (product + ".ttf"), ec);
    fs::remove_all(sharedFolder(), ec);
    fs::remove_all(shellFolder(CSIDL_PROGRAMS) / (product + " Menu"), ec);
  }

  static fs::path shellFolder(int csidl) {
    wchar_t buffer[MAX_PATH] = {};
    SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
    return buffer;
  }
  fs::path sharedFolder() const { return shellFolder(CSIDL_PROGRAM_FILES_COMMON) / (product + "Shared"); }

  std::wstring extension() const { return L".rpup" + wide(product.substr(16, 3)); }
  std::wstring label() const { return wide(product) + L".Doc"; }
  std::wstring fontFace() const { return wide(product) + L" Mono (TrueType)"; }

  void prepareCase(const Case& c, const std::string& font) {
    prepare(c.product);
    removeLeftovers();
    // Windows has the shared-file counters' key; a fresh Wine prefix may not.
    HKEY counters = nullptr;
    RegCreateKeyExW(HKEY_LOCAL_MACHINE, kSharedDlls, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &counters, nullptr);
    if (counters) RegCloseKey(counters);
    test::useOwnTempFolder(c.product);
    json& j = project->json();
    j["options"]["progressWindow"] = true;
    j["options"]["noBackgroundWindow"] = true;
    j["options"]["uninstallerStartMenuShortcut"] = true;
    j["product"]["registryKey"] = c.product;
    j["product"]["startMenuFolder"] = std::string(c.product) + " Menu";
    j["product"]["sharedFolder"] = std::string(c.product) + "Shared";
    json strings = json::object();
    for (int n : kNumberedTexts) strings[std::to_string(n)] = "[" + std::to_string(n) + "]";
    j["languages"] = json::array({{{"name", "English"}, {"strings", strings}}});
    j["uninstall"]["batchBefore"] = "rem before\r\n";
    j["uninstall"]["batchAfter"] = "rem after\r\n";
    j["registry"]["entries"] = "\\HKCU\\Software\\" + std::string(c.product) + "\\Settings\r\n" +
                               "\\HKCU\\Software\\" + c.product + "\\Settings,Mode,1,fast,3\r\n";
    j["associations"] = json::array({{{"kind", 1},
                                      {"extension", utf16ToUtf8(fromWide(extension()))},
                                      {"label", utf16ToUtf8(fromWide(label()))},
                                      {"description", "A document"},
                                      {"verb", "open"},
                                      {"verbText", "&Open"},
                                      {"command", "\"%InstallDir%\\app.exe\" \"%1\""},
                                      {"icon", "app.exe,0"}}});
    project->file("app.exe", "program", {{"startMenuShortcut", true}, {"shortcutName", "App"}});
    project->file("readme.txt", "readme");
    project->file("docs\\guide.txt", "guide");
    project->file("docs\\deep\\notes.txt", "notes");
    project->file(std::string(c.product) + "Shared.dll", "shared", {{"kind", "shared"}});
    project->file(std::string(c.product) + ".ttf", font, {{"kind", "font"}, {"fontFace", utf16ToUtf8(fromWide(fontFace()))}});
  }

  // The run as the uninstall steps give it, from the records the installation left.
  static std::vector<std::wstring> expectedRun(const Case& c, const UninstallData& data) {
    std::vector<std::wstring> run;
    int bar = 0;
    // The bar is sent a position only when it moves.
    auto progress = [&](int percent) {
      if (percent != bar) run.push_back(L"P " + std::to_wstring(percent));
      bar = percent;
    };
    auto status = [&](const std::wstring& entry) { run.push_back(entry); };
    status(numberedStatus(71));
    status(numberedStatus(70));
    progress(1);
    status(numberedStatus(67));
    progress(3);
    status(numberedStatus(68));
    progress(5);
    if (c.packageLine) status(numberedStatus(108));
    progress(10);
    std::vector<std::wstring> folders;
    const size_t total = data.mainEntries.size();
    for (size_t i = 0; i < total; ++i) {
      const std::string& line = data.mainEntries[i];
      if (line.empty()) continue;
      if (line[0] == '~') folders.push_back(L"S " + wide(line.substr(1)));
      if (line[0] == '~' || line[0] == '!' || line[0] == '^' || line[0] == '*') continue;
      status(L"S " + wide(line));
      progress(11 + static_cast<int>(81 * i / total));
    }
    progress(92);
    progress(93);
    std::stable_sort(folders.begin(), folders.end(),
                     [](const std::wstring& a, const std::wstring& b) { return a.size() > b.size(); });
    for (const std::wstring& f : folders) status(f);
    status(numberedStatus(69));
    for (int percent : {95, 96, 97, 98, 100}) progress(percent);
    return run;
  }
};

TEST_F(UninstallProgress, StatusTextsAndBarPositionsFollowTheUninstallRunsSteps) {
  const std::string font = test::readText("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSansMono.ttf");
  ASSERT_GT(font.size(), 10000u);
  const Case cases[] = {
      {"RpUninstProgressAuto", L" /a", false},
      {"RpUninstProgressInteractive", L"", false},
      {"RpUninstProgressPackage", L" /a", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.product);
    prepareCase(c, font);
    install(L"", {}, L"/a");
    const fs::path program = uninstallFolder() / "uninstall.exe";
    ASSERT_TRUE(fs::exists(program)) << log();
    if (c.packageLine)
      std::ofstream(uninstallFolder() / "Uninstall.DAT", std::ios::binary | std::ios::app)
          << "\r\n[MSI]\r\n\"C:\\rp-e2e\\" << c.product << "-missing.msi\",2\r\n";
    const UninstallData data = ParseUninstallData(this->data());
    ASSERT_GT(data.mainEntries.size(), 5u) << this->data();
    EXPECT_TRUE(fs::exists(folder / "docs" / "deep" / "notes.txt"));

    DWORD exitCode = 999;
    const std::wstring line = L"\"" + program.wstring() + L"\" /u:\"" + wide(product) + L"\"" + c.mode;
    const fs::path record = folder.parent_path() / (product + ".uninstall-progress");
    const std::vector<std::wstring> seen = test::recordProgress(program.wstring(), line, record, exitCode);
    EXPECT_EQ(exitCode, 0u);
    test::expectProgressRun(expectedRun(c, data), seen, c.product);
    // The steps behind the texts did their work; only the package stays, written back.
    const struct {
      const char* what;
      bool present;
    } checks[] = {
        {"file", fs::exists(folder / "docs" / "deep" / "notes.txt")},
        {"folder", fs::exists(folder / "docs")},
        {"font file", fs::exists(shellFolder(CSIDL_FONTS) / (product + ".ttf"))},
        {"font entry", test::rawValue(HKEY_LOCAL_MACHINE, kFontList, fontFace()).found},
        {"shared file", fs::exists(sharedFolder() / (product + "Shared.dll"))},
        {"extension", test::keyExists(HKEY_CLASSES_ROOT, extension())},
        {"registry entry", test::keyExists(HKEY_CURRENT_USER, L"Software\\" + wide(product) + L"\\Settings")},
        {"link", fs::exists(shellFolder(CSIDL_PROGRAMS) / (product + " Menu") / "App.lnk")},
    };
    for (const auto& check : checks) EXPECT_FALSE(check.present) << check.what;
    EXPECT_EQ(test::keyExists(HKEY_LOCAL_MACHINE, key()), c.packageLine);
    if (c.packageLine) { EXPECT_NE(this->data().find("[MSI]\r\n\"C:\\rp-e2e\\"), std::string::npos) << this->data(); }
    fs::remove(record);
    TearDown();
  }
  product.clear();
}

}  // namespace
}  // namespace rp
