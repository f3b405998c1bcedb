// The runtime's command line from outside: usage boxes and exit codes, silent mode, markers, case,
// quoting and the token limit. The program is started with exact command lines.
#include <gtest/gtest.h>

#include <ostream>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/process_runner_win32.h"

namespace rp::test {
namespace {

// The text is compared whole, so line ends and the missing final line break count as well.
const std::wstring kNoPayload =
    L"This program performs installations and uninstallations.\r\nThere is no installation data present.\r\n"
    L"No uninstallation parameters were specified.\r\n\r\nYou should not delete this program or execute it directly.";

// Builds the complete box text: the error, a blank line, then the fixed help. The blanks and tabs
// before the descriptions are part of the comparison.
std::wstring usage(const std::wstring& message) {
  return message +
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
}

// The box holds real contents only when boxShown is true, and the exit code counts only when ended
// is true. Tests assert these flags before they look further.
struct BoxRun {
  bool boxShown = false;
  DialogSnapshot box;
  bool ended = false;
  DWORD exitCode = 0;
};

// Starts the runtime with the arguments, answers its boxes with OK and collects the exit code.
BoxRun runSetup(const std::wstring& arguments) {
  std::wstring program = setupProgramPath();
  // Without arguments the line is the quoted program alone, with no blank after it, so the empty
  // case really tests a bare start.
  AnsweredRun answered =
      runAnsweringDialogs(program, quotedPath(program) + (arguments.empty() ? L"" : L" " + arguments), nullptr, 30000);
  EXPECT_TRUE(answered.started);
  // A second box would be an error of its own. It is reported here because only the first one is
  // handed on.
  EXPECT_LE(answered.dialogs.size(), 1u);
  BoxRun run;
  run.boxShown = !answered.dialogs.empty();
  if (run.boxShown) run.box = answered.dialogs.front();
  run.ended = answered.ended;
  run.exitCode = answered.exitCode;
  return run;
}

struct UsageCase {
  const wchar_t* arguments;
  const wchar_t* message;
};

// GoogleTest finds this by argument-dependent lookup and prints the arguments instead of the
// struct's raw bytes. Characters outside ASCII become "?", as the stream is a narrow one.
void PrintTo(const UsageCase& c, std::ostream* os) {
  for (const wchar_t* p = c.arguments; *p; ++p) *os << (*p < 128 ? char(*p) : '?');
}

class UsageErrors : public ::testing::TestWithParam<UsageCase> {};

TEST_P(UsageErrors, ShowTheUsageBoxAndEndWithOne) {
  BoxRun run = runSetup(GetParam().arguments);
  ASSERT_TRUE(run.boxShown);
  EXPECT_EQ(run.box.caption, L"Error");
  // The whole text is compared, so the offending token must be repeated exactly as it was typed,
  // with its quotes and its marker.
  EXPECT_EQ(run.box.text(), usage(GetParam().message));
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 1u);
}

// "-MINX" shows that a known word is not accepted as a mere prefix, since "/MIN" and "-min" pass
// in a later test. A bare /u and an empty quoted name get the same message, and a valid /u does
// not hide the stray word after it.
INSTANTIATE_TEST_SUITE_P(
    CommandLine, UsageErrors,
    ::testing::Values(UsageCase{L"install", L"Unexpected command line parameter:\r\ninstall"},
                      UsageCase{L"/a \"C:\\quoted folder\"", L"Unexpected command line parameter:\r\n\"C:\\quoted folder\""},
                      UsageCase{L"/x", L"Illegal command line atom:\r\n/x"},
                      UsageCase{L"-MINX", L"Illegal command line atom:\r\n-MINX"},
                      UsageCase{L"/u", L"Product name required"},
                      UsageCase{L"/uninstall", L"Product name required"},
                      UsageCase{L"/u:\"\"", L"Product name required"},
                      UsageCase{L"/u:\"Some Product\" bad", L"Unexpected command line parameter:\r\nbad"}));

TEST(CommandLine, SilentModeEndsWithoutABox) {
  // The first three lines contain errors that would show the usage box without the silent switch,
  // and the last is well formed but finds no payload. Both kinds end with 1, so the exit code does
  // not tell them apart.
  for (const wchar_t* arguments : {L"/silent install", L"-SILENT /x", L"/Silent /u", L"/silent"}) {
    BoxRun run = runSetup(arguments);
    // Only the length is printed, because a wide string cannot go into the narrow message stream.
    EXPECT_FALSE(run.boxShown) << std::wstring(arguments).size();
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 1u);
  }
}

TEST(CommandLine, WellFormedLinesReachThePayloadSearch) {
  // Without a payload every accepted line ends in the no-installation-data message: markers, case,
  // quoted blanks, lone markers and the ignored twentieth token.
  std::wstring nineteen;
  // Each round adds one token and a blank, so the word appended below is the twentieth. Among the
  // first nineteen it would be reported as unexpected, as "install" is above.
  for (int i = 0; i < 19; ++i) nineteen += L"/a ";
  for (std::wstring arguments : {std::wstring(L""), std::wstring(L"-A /MIN -min /a"),
                                 std::wstring(L"/d:\"C:\\Program Files\\My App\" /n:\"My App\""),
                                 std::wstring(L"/b1:\"echo `a b`~~dir\" /r:\"notepad.exe `x y`\""),
                                 std::wstring(L"/ - /a"), nineteen + L"not-checked"}) {
    BoxRun run = runSetup(arguments);
    ASSERT_TRUE(run.boxShown) << std::string(arguments.begin(), arguments.end());
    EXPECT_EQ(run.box.text(), kNoPayload) << std::string(arguments.begin(), arguments.end());
    EXPECT_EQ(run.box.caption, L"Error");
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(run.exitCode, 1u);
  }
}

}  // namespace
}  // namespace rp::test
