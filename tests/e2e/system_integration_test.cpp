// End to end: the search path, fonts and folder rights installed by a real installer and undone
// by its uninstaller.
#include <windows.h>
#include <aclapi.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "tests/support/machine_lock_win32.h"
#include "tests/support/product_round_trip_win32.h"

namespace rp {
namespace {

class SystemIntegrationE2e : public test::ProductRoundTripTest {};

namespace fs = std::filesystem;

const std::wstring kEnvironment = L"SYSTEM\\CurrentControlSet\\Control\\Session Manager\\Environment";

// The machine's "Path" as it was, put back when the test ends.
class SavedSearchPath {
 public:
  SavedSearchPath() : saved_(test::rawValue(HKEY_LOCAL_MACHINE, kEnvironment, L"Path")) {}
  ~SavedSearchPath() {
    if (saved_.found)
      RegSetKeyValueW(HKEY_LOCAL_MACHINE, kEnvironment.c_str(), L"Path", saved_.type, saved_.bytes.data(),
                      DWORD(saved_.bytes.size()));
  }
  static void set(const std::wstring& text, DWORD type) { test::setText(HKEY_LOCAL_MACHINE, kEnvironment, L"Path", text, type); }
  static std::wstring text() { return test::textOf(HKEY_LOCAL_MACHINE, kEnvironment, L"Path"); }
  static DWORD type() { return test::rawValue(HKEY_LOCAL_MACHINE, kEnvironment, L"Path").type; }

 private:
  test::RawValue saved_;
};

TEST_F(SystemIntegrationE2e, SearchPathGetsTheFolderOnceKeepsEveryCharacterAndLosesOnlyThatEntry) {
  // The machine has one search path: its cases run one after the other in this test, and other
  // test programs that change it wait.
  test::MachineLock lock(L"SearchPath");
  SavedSearchPath saved;
  {
  // A folder that does not exist is logged and not added.
  prepareRoundTrip("RpE2eSearchPathMissing");
  project->json()["options"]["addToPathEnabled"] = true;
  project->json()["addToPath"] = "nowhere";
  project->file("x.txt", "x");
  const std::wstring original = L"C:\\windows\\system32;C:\\windows";
  SavedSearchPath::set(original, REG_EXPAND_SZ);
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(SavedSearchPath::text(), original);
  const std::string installLog = log();
  EXPECT_NE(installLog.find("Couldn't add \"" + folder.string() + "\\nowhere\" to the PATH because it does not exist.\r\n"),
            std::string::npos)
      << installLog;
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_EQ(SavedSearchPath::text(), original);
  TearDown();
  }

  prepareRoundTrip("RpE2eSearchPath");
  project->json()["options"]["addToPathEnabled"] = true;
  project->json()["addToPath"] = "bin";
  project->file("bin\\tool.exe", "tool");
  const std::wstring binFolder = folder.wstring() + L"\\bin";

  // Added once, with the type the value had; a reinstallation adds nothing.
  const std::wstring original = L"C:\\windows\\system32;%SystemRoot%;C:\\UserTool";
  SavedSearchPath::set(original, REG_EXPAND_SZ);
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(SavedSearchPath::text(), original + L";" + binFolder);
  EXPECT_EQ(SavedSearchPath::type(), DWORD(REG_EXPAND_SZ));
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(SavedSearchPath::text(), original + L";" + binFolder);
  // The user adds an entry of their own after the installation; the uninstall removes exactly
  // the folder.
  SavedSearchPath::set(SavedSearchPath::text() + L";D:\\Later", REG_EXPAND_SZ);
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_EQ(SavedSearchPath::text(), original + L";D:\\Later");

  // A search path of more than 4,000 characters, a plain string, already holding the folder in
  // another letter case: nothing changes.
  std::wstring longPath;
  for (int i = 0; longPath.size() < 4100; ++i) longPath += L"C:\\Program Files\\Vendor " + std::to_wstring(i) + L"\\bin;";
  longPath += L"C:\\Last Entry";
  std::wstring upper = binFolder;
  for (wchar_t& c : upper) c = towupper(c);
  SavedSearchPath::set(longPath + L";" + upper, REG_SZ);
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(SavedSearchPath::text(), longPath + L";" + upper);
  // Without it, the folder is appended and every character before it stays; the value is
  // written back as an expandable string, also by the uninstaller.
  SavedSearchPath::set(longPath, REG_SZ);
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(SavedSearchPath::text(), longPath + L";" + binFolder);
  EXPECT_EQ(SavedSearchPath::type(), DWORD(REG_EXPAND_SZ));
  SavedSearchPath::set(SavedSearchPath::text(), REG_SZ);
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_EQ(SavedSearchPath::text(), longPath);
  EXPECT_EQ(SavedSearchPath::type(), DWORD(REG_EXPAND_SZ));
}

const std::wstring kFontList = L"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts";

fs::path fontsFolder() {
  wchar_t windows[MAX_PATH];
  GetWindowsDirectoryW(windows, MAX_PATH);
  return fs::path(windows) / "Fonts";
}

std::string fileBytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

TEST_F(SystemIntegrationE2e, TrueTypeFontIsRegisteredByFaceListedAndRemovedOnUninstall) {
  // Debian's fonts-dejavu-core (scripts/deps.sh).
  const std::string font = fileBytes("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSansMono.ttf");
  ASSERT_GT(font.size(), 10000u);
  prepareRoundTrip("RpE2eFonts");
  const std::wstring& fontList = kFontList;
  const fs::path fonts = fontsFolder();
  project->file("RpE2eDejaVuSansMono.ttf", font, {{"kind", "font"}, {"fontFace", "RpE2e DejaVu Sans Mono (TrueType)"}});
  project->file("RpE2eNotAFont.ttf", "these bytes are no font", {{"kind", "font"}, {"fontFace", "RpE2e Not A Font"}});
  // A font in a subfolder of the Fonts folder is named by its archive name, relative to it.
  project->file("RpE2eFontSub\\RpE2eSubMono.ttf", font, {{"kind", "font"}, {"fontFace", "RpE2e Sub Mono (TrueType)"}});
  ASSERT_TRUE(installProduct());

  EXPECT_TRUE(fs::exists(fonts / "RpE2eDejaVuSansMono.ttf"));
  EXPECT_TRUE(fs::exists(fonts / "RpE2eFontSub" / "RpE2eSubMono.ttf"));
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Sub Mono (TrueType)"), L"RpE2eFontSub\\RpE2eSubMono.ttf");
  // Registered under the bare file name, as a plain string; a file the system cannot load as a
  // font is the product's font all the same: listed under its face, without a log line.
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, fontList, L"RpE2e DejaVu Sans Mono (TrueType)"), L"RpE2eDejaVuSansMono.ttf");
  EXPECT_EQ(test::rawValue(HKEY_LOCAL_MACHINE, fontList, L"RpE2e DejaVu Sans Mono (TrueType)").type, DWORD(REG_SZ));
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Not A Font"), L"RpE2eNotAFont.ttf");
  const std::string installLog = log();
  EXPECT_EQ(installLog.find("Failed to register font"), std::string::npos) << installLog;
  const std::wstring listed =
      L"\"RpE2e DejaVu Sans Mono (TrueType)\" \"RpE2eDejaVuSansMono.ttf\" \"RpE2e Not A Font\" \"RpE2eNotAFont.ttf\" "
      L"\"RpE2e Sub Mono (TrueType)\" \"RpE2eFontSub\\RpE2eSubMono.ttf\" ";
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, key(), L"ProductFonts"), listed);
  // A reinstallation that finds the fonts in place still lists them for the uninstaller.
  ASSERT_TRUE(installProduct());
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, key(), L"ProductFonts"), listed);

  EXPECT_EQ(uninstall(), 0u);
  EXPECT_FALSE(test::rawValue(HKEY_LOCAL_MACHINE, fontList, L"RpE2e DejaVu Sans Mono (TrueType)").found);
  EXPECT_FALSE(fs::exists(fonts / "RpE2eDejaVuSansMono.ttf"));
  EXPECT_FALSE(fs::exists(fonts / "RpE2eNotAFont.ttf"));
  EXPECT_FALSE(test::rawValue(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Not A Font").found);
  EXPECT_FALSE(test::rawValue(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Sub Mono (TrueType)").found);
  EXPECT_FALSE(fs::exists(fonts / "RpE2eFontSub" / "RpE2eSubMono.ttf"));
  std::error_code ec;
  fs::remove_all(fonts / "RpE2eFontSub", ec);
}

TEST_F(SystemIntegrationE2e, FontTheUserKeepsWhenAskedStaysRegistered) {
  const std::string font = fileBytes("Z:\\usr\\share\\fonts\\truetype\\dejavu\\DejaVuSerif.ttf");
  ASSERT_GT(font.size(), 10000u);
  prepareRoundTrip("RpE2eFontsAsk");
  const std::wstring& fontList = kFontList;
  const fs::path fonts = fontsFolder();
  project->json()["options"]["askBeforeRemovingFonts"] = true;
  project->file("RpE2eKeptSerif.ttf", font, {{"kind", "font"}, {"fontFace", "RpE2e Kept Serif (TrueType)"}});
  project->file("RpE2eGoneSerif.ttf", font, {{"kind", "font"}, {"fontFace", "RpE2e Gone Serif (TrueType)"}});
  ASSERT_TRUE(installProduct());
  ASSERT_EQ(test::textOf(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Kept Serif (TrueType)"), L"RpE2eKeptSerif.ttf");

  std::vector<std::wstring> fontQuestions;
  test::AnsweredRun r = uninstallAnswering([&](const test::DialogSnapshot& box) {
    if (box.text().find(L"Serif (TrueType)") != std::wstring::npos) {
      fontQuestions.push_back(box.text());
      return box.text().find(L"RpE2e Kept Serif") != std::wstring::npos ? IDNO : IDYES;
    }
    return box.button(L"Yes") ? IDYES : IDOK;
  });
  EXPECT_EQ(r.exitCode, 0u);
  EXPECT_EQ(fontQuestions.size(), 2u);
  EXPECT_EQ(test::textOf(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Kept Serif (TrueType)"), L"RpE2eKeptSerif.ttf");
  EXPECT_TRUE(fs::exists(fonts / "RpE2eKeptSerif.ttf"));
  EXPECT_FALSE(test::rawValue(HKEY_LOCAL_MACHINE, fontList, L"RpE2e Gone Serif (TrueType)").found);
  EXPECT_FALSE(fs::exists(fonts / "RpE2eGoneSerif.ttf"));
  RegDeleteKeyValueW(HKEY_LOCAL_MACHINE, fontList.c_str(), L"RpE2e Kept Serif (TrueType)");
  std::error_code ec;
  fs::remove(fonts / "RpE2eKeptSerif.ttf", ec);
}

// The access entries of a folder that give the world group (Everyone) full access, inherited.
bool everyoneHasInheritedFullAccess(const std::wstring& folder) {
  PACL acl = nullptr;
  PSECURITY_DESCRIPTOR descriptor = nullptr;
  if (GetNamedSecurityInfoW(folder.c_str(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr, nullptr, &acl, nullptr,
                            &descriptor) != ERROR_SUCCESS)
    return false;
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  CreateWellKnownSid(WinWorldSid, nullptr, world, &size);
  bool found = false;
  for (DWORD i = 0; acl && i < acl->AceCount && !found; ++i) {
    ACCESS_ALLOWED_ACE* ace = nullptr;
    if (!GetAce(acl, i, reinterpret_cast<void**>(&ace)) || ace->Header.AceType != ACCESS_ALLOWED_ACE_TYPE) continue;
    const BYTE inherit = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
    found = EqualSid(&ace->SidStart, world) && (ace->Header.AceFlags & inherit) == inherit &&
            (ace->Mask & FILE_ALL_ACCESS) == FILE_ALL_ACCESS;
  }
  LocalFree(descriptor);
  return found;
}

// Whether the system keeps an access entry added to a folder (Wine keeps them only where its
// file system can store them): tried on a folder of the test's own.
bool systemKeepsAccessEntries() {
  const fs::path probe = fs::path("C:\\rp-e2e") / "RpE2eAclProbe";
  std::error_code ec;
  fs::create_directories(probe, ec);
  BYTE world[SECURITY_MAX_SID_SIZE];
  DWORD size = sizeof world;
  CreateWellKnownSid(WinWorldSid, nullptr, world, &size);
  EXPLICIT_ACCESSW access = {};
  access.grfAccessPermissions = FILE_ALL_ACCESS;
  access.grfAccessMode = GRANT_ACCESS;
  access.grfInheritance = SUB_CONTAINERS_AND_OBJECTS_INHERIT;
  access.Trustee.TrusteeForm = TRUSTEE_IS_SID;
  access.Trustee.ptstrName = reinterpret_cast<LPWSTR>(world);
  PACL acl = nullptr;
  bool kept = false;
  if (SetEntriesInAclW(1, &access, nullptr, &acl) == ERROR_SUCCESS &&
      SetNamedSecurityInfoW(const_cast<wchar_t*>(probe.c_str()), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION, nullptr,
                            nullptr, acl, nullptr) == ERROR_SUCCESS)
    kept = everyoneHasInheritedFullAccess(probe.wstring());
  if (acl) LocalFree(acl);
  fs::remove_all(probe, ec);
  return kept;
}

TEST_F(SystemIntegrationE2e, InstallFolderRightsAreGrantedToEveryoneOrTheFailureIsLogged) {
  prepareRoundTrip("RpE2eFolderRights");
  project->json()["options"]["grantFolderRights"] = true;
  project->file("x.txt", "x");
  ASSERT_TRUE(installProduct());
  const std::string installLog = log();
  const std::string line = "Granting rights to directory \"" + folder.string() + "\"...";
  const size_t at = installLog.find(line);
  ASSERT_NE(at, std::string::npos) << installLog;
  const std::string outcome = installLog.substr(at + line.size(), 4);
  if (outcome == "OK\r\n") {
    if (systemKeepsAccessEntries()) EXPECT_TRUE(everyoneHasInheritedFullAccess(folder.wstring()));
    else std::printf("The system keeps no access entries on folders; only the installLog line is checked.\n");
  } else {
    EXPECT_EQ(installLog.substr(at + line.size(), 12), "FAILED code ") << installLog;
  }
  EXPECT_EQ(uninstall(), 0u);
}

}  // namespace
}  // namespace rp
