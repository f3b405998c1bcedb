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

std::string lastWriteText(const fs::path& p) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  GetFileAttributesExW(p.c_str(), GetFileExInfoStandard, &data);
  SYSTEMTIME st{};
  FileTimeToSystemTime(&data.ftLastWriteTime, &st);
  char text[64];
  snprintf(text, sizeof text, "%d/%02d/%02d %02d:%02d:%02d", st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute,
           st.wSecond);
  return text;
}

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

}  // namespace
}  // namespace rp
