// The entry from outside, against the documented command line: the exact usage box, the order of
// atoms and /silent, the token limit, and the exit code of an uninstall request.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "tests/support/e2e_checks_win32.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp::test {
namespace {

// Starts with line breaks because the tests put their own error line in front. It is compared
// character by character, tabs and padding included, so a change to the usage text of the program
// has to be made here too.
const std::wstring kUsageTail =
    L"\r\n\r\nUsage:\r\nramparton-setup.exe [/a] [/b1:\"commands\"] [/b2:\"commands\"] [/b3:\"commands\"] "
    L"[/d:\"dir\"] [/n:\"name\"] [/u:\"name\"] [/r:\"program\"] [/silent]\r\n\r\n"
    L"/a                  \tAutomatic mode.\r\n"
    L"/d:\"dir\"        \tOverride installation path.\r\n"
    L"/b1:\"commands\"\tAdd commands to the end of the Pre-Installation Batch.\r\n"
    L"/b2:\"commands\"\tAdd commands to the end of the Post-Installation Batch.\r\n"
    L"/b3:\"commands\"\tAdd commands to the end of the Installation-Exit Batch.\r\n"
    L"/n:\"name\"\tOverride product name.\r\n"
    L"/u:\"name\"\tUninstall product by name.\r\n"
    L"/r:\"program\"\tRun the specified program after a successful installation.\r\n"
    L"/silent\tDisplay no user interface.";

// Starts the setup program and answers its boxes, with a limit of 30 seconds. A run that did not
// start or end is reported here, so the tests only check boxes and exit code.
AnsweredRun runSetup(const std::wstring& arguments) {
  std::wstring program = setupProgramPath();
  AnsweredRun run = runAnsweringDialogs(program, quotedPath(program) + L" " + arguments, nullptr, 30000);
  EXPECT_TRUE(run.started);
  EXPECT_TRUE(run.ended);
  return run;
}

// Atoms take effect in the order they are read: -Q is refused before /silent is reached, so the
// box still appears. The message repeats the atom exactly as typed.
TEST(EntryReference, AnErrorBeforeSilentStillShowsTheBox) {
  AnsweredRun run = runSetup(L"-Q /silent");
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].caption, L"Error");
  EXPECT_EQ(run.dialogs[0].text(), L"Illegal command line atom:\r\n-Q" + kUsageTail);
  EXPECT_EQ(run.exitCode, 1u);
}

TEST(EntryReference, TheNineteenthTokenIsStillChecked) {
  std::wstring eighteen;
  // Eighteen valid atoms make "stray" the nineteenth token, not counting the program path. The box
  // names "stray", so the tokens before it were accepted.
  for (int i = 0; i < 18; ++i) eighteen += L"-a ";
  AnsweredRun run = runSetup(eighteen + L"stray");
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].text(), L"Unexpected command line parameter:\r\nstray" + kUsageTail);
  EXPECT_EQ(run.exitCode, 1u);
}

TEST(EntryReference, UninstallRequestEndsWithZero) {
  // No such product: the uninstall run fails, the process still ends with 0.
  AnsweredRun shown = runSetup(L"/u:\"Rp Entry Reference Missing\"");
  ASSERT_EQ(shown.dialogs.size(), 1u);
  EXPECT_EQ(shown.dialogs[0].text(), L"No product named 'Rp Entry Reference Missing' is installed.");
  EXPECT_EQ(shown.exitCode, 0u);
  // Either atom keeps the box away. The first line also uses a dash and a capital letter; a
  // refused atom would end with 1, as in the -Q test, so exit code 0 shows that it was understood.
  for (const wchar_t* arguments : {L"/silent -U:\"Rp Entry Reference Missing\"", L"/a /u:\"Rp Entry Reference Missing\""}) {
    AnsweredRun quiet = runSetup(arguments);
    EXPECT_TRUE(quiet.dialogs.empty());
    EXPECT_EQ(quiet.exitCode, 0u);
  }
}

TEST(EntryReference, BatchAtomsAndOverridesReachTheInstall) {
  namespace fs = std::filesystem;
using test::readText;
  const std::string product = "RpEntryReferenceBatches";
  const std::wstring key = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\RpEntryReferenceBatches";
  const fs::path folder = fs::path("C:\\rp-e2e") / "Entry Reference Target";
  const fs::path marks = fs::path("C:\\rp-e2e") / (product + "-marks");
  std::error_code ec;
  // Clears what an earlier run left when a failed ASSERT kept it from reaching the cleanup at the
  // end. The batches append with ">>", so old mark files would double the expected text. The error
  // code overload keeps a failed removal from throwing.
  fs::remove_all(folder, ec);
  fs::remove_all(marks, ec);
  fs::create_directories(marks);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());

  test::InstallerProject project(product);
  // The key is fixed apart from the name, so the entry is still found here after -N has changed
  // the display name.
  project.json()["product"]["uninstallKey"] = product;
  project.json()["options"]["flags"] = "0x4";
  project.file("a.txt", "a");
  test::BuiltInstaller setup = project.build();
  ASSERT_TRUE(setup.ok) << setup.error;

  const std::wstring m = marks.wstring();
  // back-quotes stand for double quotes, "~~" separates lines
  const std::wstring line = quotedPath(setup.path.wstring()) + L" /silent /d:\"" + folder.wstring() +
                            L"\" -N:\"Entry Reference Name\" /b1:\"echo `one two`>> `" + m + L"\\b1.txt`~~echo two>> `" +
                            m + L"\\b1.txt`\" /B2:\"echo post>> " + m + L"\\b2.txt\" /b3:\"echo exit>> " + m +
                            L"\\b3.txt\"";
  test::ProcessResult r = test::runProcess(setup.path.wstring(), line, 120000);
  ASSERT_TRUE(r.ended);
  EXPECT_EQ(readText(folder / "a.txt"), "a");
  // The back-quotes around "one two" arrive as double quotes, which echo prints, and "~~" made two
  // commands and so two lines. No blank stands before ">>", since echo would write it to the file
  // as well.
  EXPECT_EQ(readText(marks / "b1.txt"), "\"one two\"\r\ntwo\r\n");
  EXPECT_EQ(readText(marks / "b2.txt"), "post\r\n");
  EXPECT_EQ(readText(marks / "b3.txt"), "exit\r\n");
  wchar_t name[256] = {};
  DWORD size = sizeof name;
  EXPECT_EQ(RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), L"DisplayName", RRF_RT_REG_SZ, nullptr, name, &size),
            ERROR_SUCCESS);
  EXPECT_EQ(std::wstring(name), L"Entry Reference Name");

  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key.c_str());
  fs::remove_all(folder, ec);
  fs::remove_all(marks, ec);
}

}  // namespace
}  // namespace rp::test
