/*
 * Checks the path from a shortcut request to a saved link. Two text splitters come first: one
 * takes a target out of the arguments, the other separates a command into program and arguments.
 * The resolution tests then point the process-wide install state at a scratch folder, which the
 * fixture puts back afterwards. The last test creates a real link in a drive root and follows it
 * into the uninstall records and the run log.
 */
#include <gtest/gtest.h>

#include <windows.h>
#include <objbase.h>

#include <filesystem>

#include "core/text.h"
#include "engine/install_state.h"
#include "engine/shortcuts_win32.h"
#include "payload/configuration_record.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"
#include "tests/support/shell_link_reader_win32.h"

namespace rp {
namespace {

TEST(ShortcutArguments, TildeFormCarriesTheTarget) {
  // The target form needs the tilde and quote at the very start. Blanks inside the quotes are
  // trimmed, a doubled quote yields one literal quote, and a missing closing quote lets the target
  // run to the end.
  struct Case {
    const char16_t* arguments;
    bool carries;
    const char16_t* target;
    const char16_t* rest;
  } cases[] = {
      {u"~\"C:\\Tools\\run.exe\" /x", true, u"C:\\Tools\\run.exe", u"/x"},
      {u"~\"  C:\\Program Files\\a.exe  \"   -y -z", true, u"C:\\Program Files\\a.exe", u"-y -z"},
      {u"~\"C:\\say \"\"hi\"\".exe\" arg", true, u"C:\\say \"hi\".exe", u"arg"},
      {u"~\"C:\\unterminated", true, u"C:\\unterminated", u""},
      {u"~C:\\plain.exe", false, u"", u""},
      {u"/x ~\"C:\\a.exe\"", false, u"", u""},
      {u"", false, u"", u""},
  };
  for (const Case& c : cases) {
    std::u16string target, rest;
    EXPECT_EQ(splitTargetFromArguments(c.arguments, target, rest), c.carries);
    // When no target is carried, the contents of the two outputs are left unchecked.
    if (!c.carries) continue;
    EXPECT_EQ(target, std::u16string(c.target));
    EXPECT_EQ(rest, std::u16string(c.rest));
  }
}

TEST(ShortcutCommand, RootAndPinFormsSplitProgramAndArguments) {
  // In the root form quotes may open in mid-word, so E:\My" "App\app.exe /q gives the program
  // E:\My App\app.exe. With pinForm set, an unquoted command is taken whole as the program, "/pin"
  // included.
  struct Case {
    const char16_t* command;
    bool pinForm;
    const char16_t* program;
    const char16_t* arguments;
  } cases[] = {
      {u"\"E:\\My App\\app.exe\" -portable -x", false, u"E:\\My App\\app.exe", u"-portable -x"},
      {u"E:\\app.exe -portable", false, u"E:\\app.exe", u"-portable"},
      {u"E:\\My\" \"App\\app.exe /q", false, u"E:\\My App\\app.exe", u"/q"},
      {u"  E:\\app.exe  ", false, u"E:\\app.exe", u""},
      {u"\"C:\\Program Files\\p.exe\"  /pin ", true, u"C:\\Program Files\\p.exe", u"/pin"},
      {u"C:\\Program Files\\p.exe /pin", true, u"C:\\Program Files\\p.exe /pin", u""},
  };
  for (const Case& c : cases) {
    std::u16string program, arguments;
    splitShortcutCommand(c.command, c.pinForm, program, arguments);
    EXPECT_EQ(program, std::u16string(c.program));
    EXPECT_EQ(arguments, std::u16string(c.arguments));
  }
}

// Requests resolved against the run's folders; the fixture sets the folders and restores them.
class ShortcutResolution : public ::testing::Test {
 protected:
  void SetUp() override {
    saved_ = installState();
    root_ = std::filesystem::temp_directory_path() / "rp-shortcut-resolution";
    // "data" must exist on disk, since a working folder that is missing gets replaced. "Uninstall"
    // is just a path here and is never created by the fixture.
    std::filesystem::create_directories(root_ / "data");
    installState().installFolder.wide = root_.u16string();
    installState().uninstallFolder.wide = (root_ / "Uninstall").u16string();
  }
  void TearDown() override {
    installState() = saved_;
    // The error code overload keeps a failed removal from throwing out of the teardown.
    std::error_code ec;
    std::filesystem::remove_all(root_, ec);
  }
  std::u16string at(const char* relative) const { return (root_ / relative).u16string(); }
  InstallState saved_;
  std::filesystem::path root_;
};

TEST_F(ShortcutResolution, TargetIconAndWorkingFolderFollowTheRunsFolders) {
  ShortcutRequest r;
  r.target = u"bin\\app.exe";
  r.icon = "icons\\app.ico";
  r.workingFolder = toNarrowPath(at("data"));
  r.name = u"  Spaced Name \t";
  ResolvedShortcut s = resolveShortcut(r);
  // A relative target hangs below the installation folder, while a relative icon hangs below the
  // uninstall folder.
  EXPECT_EQ(s.target, at("bin\\app.exe"));
  EXPECT_EQ(s.icon, at("Uninstall\\icons\\app.ico"));
  EXPECT_EQ(s.workingFolder, at("data"));
  EXPECT_EQ(s.name, u"Spaced Name");

  r.target = u"D:\\elsewhere\\tool.exe";  // a colon: taken as it is
  r.icon = "C:\\icons\\abs.ico";
  r.workingFolder = "Q:\\does not exist";
  s = resolveShortcut(r);
  EXPECT_EQ(s.target, u"D:\\elsewhere\\tool.exe");
  EXPECT_EQ(s.icon, u"C:\\icons\\abs.ico");
  EXPECT_EQ(s.workingFolder, root_.u16string());  // missing folder: the installation folder

  // The request still holds the D: target, so this shows that a target carried in the arguments
  // wins over it.
  r.arguments = u"~\"C:\\carried.exe\" /x";
  s = resolveShortcut(r);
  EXPECT_EQ(s.target, u"C:\\carried.exe");
  EXPECT_EQ(s.arguments, u"/x");
}

TEST_F(ShortcutResolution, RootShortcutGoesToTheDriveRootOfAPortableInstallation) {
  CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
  ConfigurationRecord savedRecord = configurationRecord();
  configurationRecord().rootShortcutName = u"Rp Unit Root Link";
  // The quotes keep the space in "My App" from ending the program name.
  configurationRecord().rootShortcutTarget = u"\"" + at("My App\\app.exe") + u"\" -portable";
  // Records and log start out empty, so the text found in them later must come from this test.
  uninstallRecords().reset();
  runLog().closeAndDelete();
  installState().portable = false;
  createRootShortcut();  // not portable: nothing
  const std::wstring link = std::wstring(1, wchar_t(root_.u16string()[0])) + L":\\Rp Unit Root Link.lnk";
  EXPECT_FALSE(std::filesystem::exists(link));

  installState().portable = true;
  createRootShortcut();
  ASSERT_TRUE(std::filesystem::exists(link));
  test::ShellLinkFields f = test::readShellLink(link);
  EXPECT_EQ(fromWide(f.target), at("My App\\app.exe"));
  EXPECT_EQ(f.arguments, L"-portable");
  // The link starts in the installation folder, not in the program's own "My App" folder.
  EXPECT_EQ(fromWide(f.workingFolder), root_.u16string());
  EXPECT_NE(uninstallRecords().mainEntries().find(toNarrowPath(fromWide(link)) + "\r\n"), std::string::npos);
  EXPECT_NE(runLog().contents().find("Root Shortcut(Rp Unit Root Link) >>> " + toNarrowPath(fromWide(link)) + "\r\n"),
            std::string::npos)
      << runLog().contents();
  // A link left behind would make the "not portable" check fail on the next run.
  DeleteFileW(link.c_str());
  runLog().closeAndDelete();
  uninstallRecords().reset();
  // The fixture restores the install state but not this record.
  configurationRecord() = savedRecord;
  CoUninitialize();
}

}  // namespace
}  // namespace rp
