/*
 * Runs the launcher, the shell start, the command interpreter lookup and the message pump against
 * real child processes and a real window. Most launches start system_probe.exe, whose first
 * argument picks what it does; the tests read the outcome from its exit code or from where.txt, a
 * file it writes in its current folder. LaunchTest gives its tests a scratch tree and makes the
 * work folder in it current, so a relative file name tells which folder a child started in.
 * Process-wide state such as the current folder, the comspec variable and the pump's stop flag is
 * put back afterwards.
 */
#include <gtest/gtest.h>

#include <objbase.h>

#include <string>

#include "core/process_win32.h"
#include "tests/support/test_paths.h"

namespace rp {
namespace {

// Views UTF-16 text as the wide characters Windows calls take; both are 16 bits there. The string
// keeps ownership, so a temporary passed here lasts just until the end of the full expression.
const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

// The build tree as a Windows path (Wine maps the Unix root to drive Z:).
std::u16string windowsPath(const std::string& unixPath) {
  // Turns /build/x into Z:\build\x. One byte becomes one UTF-16 unit, so the path is expected to
  // be ASCII.
  std::u16string out = u"Z:";
  for (char c : unixPath) out += c == '/' ? u'\\' : char16_t(c);
  return out;
}
std::u16string probePath() { return windowsPath(rp::test::binaryDir()) + u"\\system_probe.exe"; }

std::u16string currentFolder() {
  wchar_t buffer[MAX_PATH * 2] = {};
  // When the folder fits, the returned length leaves out the terminating zero, so it is the text's
  // length.
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, buffer);
  return std::u16string(reinterpret_cast<char16_t*>(buffer), n);
}

// Gives a text no folder has when the file cannot be opened, so a child that wrote nothing shows
// up clearly in a failed comparison.
std::u16string readUtf16File(const std::u16string& path) {
  HANDLE file = CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return u"<missing>";
  char16_t buffer[1024] = {};
  DWORD read = 0;
  // Reads at most 2046 bytes, which is 1023 units; the count comes back in bytes and is halved for
  // the length.
  ReadFile(file, buffer, sizeof buffer - 2, &read, nullptr);
  CloseHandle(file);
  return std::u16string(buffer, read / 2);
}

// A scratch folder below the temporary folder, with a blank in its name, holding a probe copy.
class LaunchTest : public ::testing::Test {
 protected:
  void SetUp() override {
    wchar_t temp[MAX_PATH] = {};
    GetTempPathW(MAX_PATH, temp);
    std::string name = ::testing::UnitTest::GetInstance()->current_test_info()->name();
    root_ = std::u16string(reinterpret_cast<char16_t*>(temp)) + u"rp system " + std::u16string(name.begin(), name.end());
    tool_ = root_ + u"\\Program Files\\Tool";
    // CreateDirectoryW makes one level at a time, so parents come before their children.
    SHCreate(root_);
    SHCreate(root_ + u"\\Program Files");
    SHCreate(tool_);
    SHCreate(root_ + u"\\work");
    ASSERT_TRUE(CopyFileW(w(probePath()), w(tool_ + u"\\tool.exe"), FALSE));
    previous_ = currentFolder();
    ASSERT_TRUE(SetCurrentDirectoryW(w(root_ + u"\\work")));
  }
  void TearDown() override {
    // Leave the work folder first: Windows does not remove a folder that is a process's current
    // one.
    SetCurrentDirectoryW(w(previous_));
    DeleteFileW(w(tool_ + u"\\tool.exe"));
    DeleteFileW(w(tool_ + u"\\where.txt"));
    DeleteFileW(w(root_ + u"\\work\\where.txt"));
    DeleteFileW(w(root_ + u"\\work\\marker.txt"));
    DeleteFileW(w(root_ + u"\\work\\make marker.bat"));
    // RemoveDirectoryW takes empty folders only, so the files go first and the inner folders
    // before the root. Deleting a file that a test did not make just fails and is ignored.
    RemoveDirectoryW(w(tool_));
    RemoveDirectoryW(w(root_ + u"\\Program Files"));
    RemoveDirectoryW(w(root_ + u"\\work"));
    RemoveDirectoryW(w(root_));
  }
  static void SHCreate(const std::u16string& folder) { CreateDirectoryW(w(folder), nullptr); }
  std::u16string root_, tool_, previous_;
};

TEST_F(LaunchTest, EmptyCommandStartsNothing) {
  // Starting from 77 shows that the failed launch itself sets the id to 0.
  uint32_t id = 77;
  EXPECT_EQ(LaunchProcess(u"", LaunchWait | LaunchReportFailure, u"", &id), LaunchNotStarted);
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_PARAMETER));
  EXPECT_EQ(id, 0u);
}

TEST_F(LaunchTest, MissingProgramIsNotStarted) {
  uint32_t id = 77;
  EXPECT_EQ(LaunchProcess(u"\"" + root_ + u"\\no such program.exe\"", LaunchWait, u"", &id), LaunchNotStarted);
  EXPECT_NE(GetLastError(), DWORD(0));
  EXPECT_EQ(id, 0u);
}

TEST_F(LaunchTest, WaitReturnsTheExitCode) {
  uint32_t id = 0;
  EXPECT_EQ(LaunchProcess(u"\"" + probePath() + u"\" exit 0x11", LaunchWait | LaunchHidden, u"", &id), 0x11u);
  EXPECT_NE(id, 0u);
  EXPECT_EQ(LaunchProcess(u"\"" + probePath() + u"\" exit 3", LaunchWait | LaunchPumpMessages, u""), 3u);
  // A bare program name, without quotes or folder, is left to the system's program search.
  EXPECT_EQ(LaunchProcess(u"cmd.exe /c exit 5", LaunchWait | LaunchHidden), 5u);
  EXPECT_EQ(LaunchProcess(u"\"" + CommandInterpreterPath() + u"\" /c exit 0", LaunchWait | LaunchHidden), 0u);
}

TEST_F(LaunchTest, HiddenSetsOnlyTheShowWindowField) {
  // SW_HIDE is 0, so exit code 0 means the child saw the hidden setting, while 0xFF in the next
  // check is its answer when the field was not set.
  EXPECT_EQ(LaunchProcess(u"\"" + probePath() + u"\" startup x", LaunchWait | LaunchHidden), uint32_t(SW_HIDE));
  EXPECT_EQ(LaunchProcess(u"\"" + probePath() + u"\" startup x", LaunchWait), 0xFFu);
}

TEST_F(LaunchTest, WithoutWaitingThereIsNoExitCode) {
  uint32_t id = 0;
  // The child sleeps far longer than the checks below take, so it is still running when they look
  // at it.
  EXPECT_EQ(LaunchProcess(u"\"" + probePath() + u"\" sleep 30000", 0, u"", &id), LaunchNoExitCode);
  ASSERT_NE(id, 0u);
  // The rights match the later calls: terminate, wait, and read the exit code.
  HANDLE child = OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE | PROCESS_QUERY_INFORMATION, FALSE, id);
  ASSERT_NE(child, nullptr);
  EXPECT_EQ(WaitForSingleObject(child, 0), DWORD(WAIT_TIMEOUT));  // still running: nobody waited
  EXPECT_TRUE(TerminateProcessOrSelf(child, 42));
  // Termination completes asynchronously. Without this wait the exit code could still read as
  // STILL_ACTIVE instead of 42.
  WaitForSingleObject(child, INFINITE);
  DWORD code = 0;
  GetExitCodeProcess(child, &code);
  EXPECT_EQ(code, 42u);
  CloseHandle(child);
}

TEST_F(LaunchTest, DefaultFolderComesFromTheQuotedProgramPath) {
  // The program path has blanks and is quoted; the child starts in its folder.
  std::u16string command = u"\"" + tool_ + u"\\tool.exe\" cwd where.txt";
  EXPECT_EQ(LaunchProcess(command, LaunchWait | LaunchDefaultFolder), 0u);
  // Both the place of the file and the folder written in it must agree.
  EXPECT_EQ(readUtf16File(tool_ + u"\\where.txt"), tool_);
  EXPECT_EQ(currentFolder(), root_ + u"\\work");  // the installer's own folder is untouched
  // A given working folder wins.
  EXPECT_EQ(LaunchProcess(command + u" 9", LaunchWait | LaunchDefaultFolder, root_ + u"\\work"), 9u);
  EXPECT_EQ(readUtf16File(root_ + u"\\work\\where.txt"), root_ + u"\\work");
  // Removes the earlier result, so the next launch has to write the file again for its check to
  // pass.
  DeleteFileW(w(root_ + u"\\work\\where.txt"));
  // Without the option the child starts in the installer's current folder.
  EXPECT_EQ(LaunchProcess(command, LaunchWait), 0u);
  EXPECT_EQ(readUtf16File(root_ + u"\\work\\where.txt"), root_ + u"\\work");
}

TEST_F(LaunchTest, UnusableDerivedFolderFallsBackToTheCurrentFolder) {
  // No backslash or colon: the program is found next to the test and starts here.
  ASSERT_TRUE(CopyFileW(w(probePath()), w(root_ + u"\\work\\local probe.exe"), FALSE));
  // The working folder passed here is blanks only; the launch still succeeds and the child starts
  // in the current folder.
  EXPECT_EQ(LaunchProcess(u"\"local probe.exe\" cwd where.txt", LaunchWait | LaunchDefaultFolder, u"  "), 0u);
  EXPECT_EQ(readUtf16File(root_ + u"\\work\\where.txt"), root_ + u"\\work");
  DeleteFileW(w(root_ + u"\\work\\where.txt"));
  // The derived folder (up to the last backslash, in the arguments here) does not exist.
  EXPECT_EQ(LaunchProcess(u"\"local probe.exe\" cwd where.txt 0 C:\\no\\such\\folder", LaunchWait | LaunchDefaultFolder), 0u);
  // The 0 before the path is the probe's exit code, in the place where 9 stood in the test above.
  // The path after it just puts backslashes into the command line.
  EXPECT_EQ(readUtf16File(root_ + u"\\work\\where.txt"), root_ + u"\\work");
  // TearDown does not know this copy, and the work folder could not be removed while it is there.
  DeleteFileW(w(root_ + u"\\work\\local probe.exe"));
}

TEST_F(LaunchTest, StartHiddenCommandRunsTheBatchFile) {
  const std::u16string batch = root_ + u"\\work\\make marker.bat";
  const std::u16string marker = root_ + u"\\work\\marker.txt";
  HANDLE file = CreateFileW(w(batch), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  ASSERT_NE(file, INVALID_HANDLE_VALUE);
  // The marker path contains blanks, so the redirection target is quoted in the batch text.
  std::string text = "@echo done> \"";
  for (char16_t c : marker) text += char(c);
  text += "\"\r\n";
  DWORD written = 0;
  WriteFile(file, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(file);
  ASSERT_TRUE(StartHiddenCommand(batch));
  // The start does not wait for the batch, so poll for its marker, for up to 400 times 25 ms,
  // about 10 seconds.
  for (int i = 0; i < 400 && GetFileAttributesW(w(marker)) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(25);
  EXPECT_NE(GetFileAttributesW(w(marker)), INVALID_FILE_ATTRIBUTES);
  // The interpreter may still have the batch file open after the marker appears. Retry for about
  // 2.5 seconds so that TearDown can empty the folder.
  for (int i = 0; i < 100 && !DeleteFileW(w(batch)); ++i) Sleep(25);
}

// Sets an environment variable for the test's lifetime.
class ScopedVariable {
 public:
  ScopedVariable(const wchar_t* name, const wchar_t* value) : name_(name) {
    wchar_t buffer[1024] = {};
    // A result of 0 means the variable is not set or is empty; both are restored as not set.
    had_ = GetEnvironmentVariableW(name, buffer, 1024) > 0;
    old_ = buffer;
    SetEnvironmentVariableW(name, value);
  }
  // A null value removes the variable from the environment.
  ~ScopedVariable() { SetEnvironmentVariableW(name_, had_ ? old_.c_str() : nullptr); }

 private:
  // Keeps the pointer, not a copy, so the name must outlive the object; the tests pass literals.
  const wchar_t* name_;
  bool had_;
  std::wstring old_;
};

TEST_F(LaunchTest, StartHiddenCommandFallsBackToTheShell) {
  // With no interpreter to start, the shell's "open" still starts a program file. (Wine's shell
  // runs batch files through %comspec% too, so a program stands in for the batch here.)
  ScopedVariable comspec(L"comspec", L"Z:\\rp no such folder\\cmd.exe");
  // The path comes back as the variable gives it, although no such file exists.
  EXPECT_EQ(CommandInterpreterPath(), u"Z:\\rp no such folder\\cmd.exe");
  EXPECT_TRUE(StartHiddenCommand(tool_ + u"\\tool.exe"));
  EXPECT_FALSE(StartHiddenCommand(root_ + u"\\work\\no such file.bat"));
}

TEST(CommandInterpreter, FallsBackToCmdInThe32BitSystemFolder) {
  ScopedVariable comspec(L"comspec", nullptr);
  wchar_t folder[MAX_PATH] = {};
  // This call returns 0 on a 32-bit system, so the test needs a 64-bit one.
  ASSERT_GT(GetSystemWow64DirectoryW(folder, MAX_PATH), 0u);  // the 32-bit system folder
  std::u16string expected = std::u16string(reinterpret_cast<char16_t*>(folder)) + u"\\cmd.exe";
  std::u16string path = CommandInterpreterPath();
  // Letter case is ignored because the folder's spelling may differ between the two sources.
  EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, w(path), -1, w(expected), -1), CSTR_EQUAL)
      << std::string(path.begin(), path.end());
}

TEST(CommandInterpreter, IsComspecOrCmd) {
  std::u16string path = CommandInterpreterPath();
  // Seven is the length of cmd.exe. The assertion must come before the substr, as a shorter path
  // would make the subtraction wrap around.
  ASSERT_GE(path.size(), 7u);
  std::u16string tail = path.substr(path.size() - 7);
  EXPECT_EQ(CompareStringW(LOCALE_INVARIANT, NORM_IGNORECASE, w(tail), 7, L"cmd.exe", 7), CSTR_EQUAL);
  EXPECT_NE(GetFileAttributesW(w(path)), INVALID_FILE_ATTRIBUTES);
}

TEST(ShellRun, StartsProgramsAndRejectsEmptyNames) {
  // Clears the old error, so the code checked below has to come from the rejected call.
  SetLastError(0);
  EXPECT_FALSE(ShellRun(u"", u"", u"", u"", SW_SHOWNORMAL));
  EXPECT_EQ(GetLastError(), DWORD(ERROR_INVALID_NAME));
  EXPECT_TRUE(ShellRun(probePath(), u"exit 0", u"", u"", SW_HIDE));
  EXPECT_TRUE(ShellRun(probePath(), u"exit 0", u"", u"open", SW_HIDE));
  EXPECT_FALSE(ShellRun(probePath() + u".missing", u"", u"", u"", SW_HIDE));
  EXPECT_FALSE(ShellRunNarrow("", "", "", "", SW_HIDE));
}

TEST(ShellRun, NarrowFormTakesFileAddresses) {
  std::string unixPath = rp::test::binaryDir() + "/system_probe.exe";
  std::string plain = "file:///Z:" + unixPath;
  EXPECT_TRUE(ShellRunNarrow(plain, "exit 0", "", "", SW_HIDE));
  std::string encoded = "file:///Z:";
  // %5F is the escaped underscore. The program's name contains one, so at least one escape is
  // present whatever the build folder is called.
  for (char c : unixPath) encoded += c == '_' ? std::string("%5F") : std::string(1, c);
  EXPECT_TRUE(ShellRunNarrow(encoded, "exit 0", "", "", SW_HIDE));
  // The third form has a leading bar and a plain path with backslashes instead of an address.
  std::string pathForm = "|Z:";
  for (char c : unixPath) pathForm += c == '/' ? '\\' : c;
  EXPECT_TRUE(ShellRunNarrow(pathForm, "exit 0", "", "", SW_HIDE));
}

TEST_F(LaunchTest, LaunchAsDesktopUserStartsTheProgramOrFails) {
  // The chain initialises OLE for the thread when nothing has (a silent installation does so only
  // at its first use), so it works alike whether or not the caller set COM up first; where the
  // shell has no desktop window it fails with a negative status and the caller falls back.
  for (const bool callerInitialisesCom : {false, true}) {
    SCOPED_TRACE(callerInitialisesCom ? "COM set up by the caller" : "COM not set up before");
    // A successful CoInitializeEx needs the matching CoUninitialize at the end of the round; the
    // first round makes neither call.
    if (callerInitialisesCom) { ASSERT_TRUE(SUCCEEDED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED))); }
    const std::u16string written = tool_ + u"\\where.txt";
    // Drops the first round's file, which would otherwise satisfy the second round's wait at once.
    DeleteFileW(w(written));
    const HRESULT hr = LaunchAsDesktopUser(tool_ + u"\\tool.exe", u"cwd where.txt", tool_, u"", SW_HIDE);
    if (SUCCEEDED(hr)) {
      for (int i = 0; i < 400 && GetFileAttributesW(w(written)) == INVALID_FILE_ATTRIBUTES; ++i) Sleep(25);
      // The file exists as soon as the child creates it, so allow a moment for its text to be
      // written.
      Sleep(100);
      EXPECT_EQ(readUtf16File(written), tool_);
    } else {
      EXPECT_LT(hr, 0);
    }
    if (callerInitialisesCom) CoUninitialize();
  }
}

// Message pumping: counts what reaches a window while user input is dropped.
int g_seen = 0;
int g_keys = 0;
// Counts the test's own message apart from key and mouse presses, then passes everything on to the
// default handling.
LRESULT CALLBACK countingProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_APP + 1) ++g_seen;
  if (message == WM_KEYDOWN || message == WM_LBUTTONDOWN) ++g_keys;
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(PumpPendingMessages, DispatchesAllButInput) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = countingProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"RpSystemPumpTest";
  RegisterClassW(&windowClass);
  // A message-only window is not shown but still receives posted messages through the thread's
  // queue.
  HWND window = CreateWindowW(L"RpSystemPumpTest", L"", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, windowClass.hInstance, nullptr);
  ASSERT_NE(window, nullptr);
  g_seen = g_keys = 0;
  PostMessageW(window, WM_KEYDOWN, 'A', 0);
  PostMessageW(window, WM_APP + 1, 0, 0);
  PostMessageW(window, WM_LBUTTONDOWN, 0, 0);
  PostMessageW(window, WM_APP + 1, 0, 0);
  // Four messages were posted and two are input. The result counts the two that were dispatched,
  // and g_keys stays 0 because the input does not reach the window.
  EXPECT_EQ(PumpPendingMessages(), 2);
  EXPECT_EQ(g_seen, 2);
  EXPECT_EQ(g_keys, 0);
  EXPECT_EQ(PumpPendingMessages(), 0);

  setMessagePumpStopFlag(true);
  PostMessageW(window, WM_APP + 1, 0, 0);
  // With the stop flag set, nothing is dispatched and the posted message stays in the queue.
  EXPECT_EQ(PumpPendingMessages(), 0);
  setMessagePumpStopFlag(false);
  // While a child runs, the launcher pumps.
  EXPECT_EQ(LaunchProcess(u"\"" + probePath() + u"\" sleep 200", LaunchWait | LaunchPumpMessages), 0u);
  // The message held back by the flag arrives during the wait for the child, taking the count from
  // 2 to 3.
  EXPECT_EQ(g_seen, 3);
  DestroyWindow(window);
}

}  // namespace
}  // namespace rp
