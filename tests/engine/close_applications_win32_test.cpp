/*
 * Checks the engine that closes running programs, by matching rules against made-up window names
 * and then against real windows. The end-to-end tests start a helper program with a known window
 * class and title, build rules aimed at it, run one pass with a bit mask, and read the helper's
 * exit code to learn how it was ended. Callbacks in the settings stand in for the prompts, so an
 * unwanted dialog becomes a test failure instead of a blocked run. A helper must be checked with
 * ready() before its window or exit code is used.
 */
#include "engine/close_applications_win32.h"

#include <gtest/gtest.h>

#include <string>

#include "core/text.h"
#include "tests/support/test_paths.h"

namespace rp {
namespace {

// Turns each byte into one wide character without decoding, so it is right only for ASCII text
// such as the class names and titles used here.
std::wstring widen(const std::string& text) { return std::wstring(text.begin(), text.end()); }

// The build folder is a host path with forward slashes; Wine shows the host's root as drive Z:,
// and the slashes are turned so that the command line holds an ordinary Windows path.
std::wstring toolPath() {
  std::wstring path = L"Z:" + widen(test::binaryDir()) + L"/rp_test_window.exe";
  for (auto& c : path) if (c == L'/') c = L'\\';
  return path;
}

// A running rp_test_window.exe with one window of the given class and title.
class TestWindowProgram {
 public:
  TestWindowProgram(const std::string& windowClass, const std::string& title) : class_(windowClass), title_(title) {
    // CreateProcessW may write into its command line buffer, so this must be a modifiable string,
    // not a literal. Each part is quoted because titles such as "Action window" contain a space.
    std::wstring commandLine = L"\"" + toolPath() + L"\" \"" + widen(windowClass) + L"\" \"" + widen(title) + L"\"";
    STARTUPINFOW startup = {sizeof startup};
    // On failure info_ stays zeroed and window_ null: ready() is then false and the destructor has
    // nothing to end or close.
    if (!CreateProcessW(nullptr, commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info_))
      return;
    CloseHandle(info_.hThread);
    // The window appears some time after the process starts, so it is polled for up to 400 × 25
    // ms, about 10 seconds. The wait on the process serves as the pause and also ends the loop
    // early if the program exits without showing a window.
    for (int i = 0; i < 400 && !window_; ++i) {
      window_ = FindWindowA(class_.c_str(), title_.c_str());
      if (!window_) {
        if (WaitForSingleObject(info_.hProcess, 25) == WAIT_OBJECT_0) break;
      }
    }
  }
  ~TestWindowProgram() {
    if (info_.hProcess) {
      // A test that expects the program to survive leaves it running, so it is ended here. The
      // zero timeout only asks for the state and does not wait.
      if (WaitForSingleObject(info_.hProcess, 0) == WAIT_TIMEOUT) TerminateProcess(info_.hProcess, 99);
      CloseHandle(info_.hProcess);
    }
  }
  bool ready() const { return window_ != nullptr; }
  HWND window() const { return window_; }
  // Exit code once the program has ended (within a few seconds); -1 while it still runs.
  int exitCodeAfterWait() const {
    // Waits up to 10 seconds. A wait that fails, as with a null handle, also gives -1, which
    // differs from every exit code expected in these tests.
    if (WaitForSingleObject(info_.hProcess, 10000) != WAIT_OBJECT_0) return -1;
    DWORD code = 0;
    GetExitCodeProcess(info_.hProcess, &code);
    return static_cast<int>(code);
  }
  // Gives a wrongly sent close request 300 ms to take effect before the program counts as running;
  // a check without a wait could pass too early.
  bool stillRunning() const { return WaitForSingleObject(info_.hProcess, 300) == WAIT_TIMEOUT; }

 private:
  std::string class_, title_;
  PROCESS_INFORMATION info_ = {};
  HWND window_ = nullptr;
};

// Settings for runs that should ask nothing. Text 107 is the one with a placeholder; any other
// number gives "T" and the number, so 55 becomes "T55" and a test can tell which text was chosen.
// Tests that expect a prompt replace the callbacks.
CloseApplicationsSettings quietSettings() {
  CloseApplicationsSettings settings;
  settings.languageString = [](int number) {
    return number == 107 ? std::u16string(u"Close %s now") : u"T" + latin1ToUtf16(std::to_string(number));
  };
  settings.askRetry = [](const std::u16string&, const std::u16string&) {
    ADD_FAILURE() << "unexpected prompt";
    return false;
  };
  settings.cancelExit = [](const std::u16string&, const std::u16string&) { ADD_FAILURE() << "unexpected cancel"; };
  return settings;
}

// Every rule carries the same program name, which the retry test expects to find inside the prompt
// text.
AutoCloseRule rule(const std::string& windowClass, const std::string& title, int action, int option) {
  AutoCloseRule r;
  r.windowClass = windowClass;
  r.windowTitle = title;
  r.programName = "Test Program";
  r.action = action;
  r.option = option;
  return r;
}

// An empty class or title in a rule sets no condition, and when both are given both must hold. A
// rule with both empty matches nothing, while a lone "*" matches even an empty title, since the
// empty text after the star is contained in any name.
TEST(AutoCloseMatching, StarMeansContainsOtherwiseExactWithCase) {
  struct Case { const char* ruleClass; const char* ruleTitle; const char* windowClass; const char* title; bool match; };
  const Case cases[] = {
      {"*Editor", "", "MainEditorFrame", "x", true},
      {"Editor", "", "MainEditorFrame", "x", false},
      {"MainEditorFrame", "", "MainEditorFrame", "x", true},
      {"maineditorframe", "", "MainEditorFrame", "x", false},
      {"*editor", "", "MainEditorFrame", "x", false},
      {"", "*Report", "Any", "Monthly Report - Tool", true},
      {"", "Monthly Report", "Any", "Monthly Report - Tool", false},
      {"*Frame", "*Report", "MainFrame", "Report", true},
      {"*Frame", "*Report", "MainFrame", "Other", false},
      {"", "", "MainFrame", "Report", false},
      {"*", "", "MainFrame", "", true},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(AutoCloseRuleMatches(rule(c.ruleClass, c.ruleTitle, 0, 1), c.windowClass, true, c.title), c.match)
        << c.ruleClass << " / " << c.ruleTitle;
  }
  // A class name that cannot be read passes the class test; the title still decides.
  EXPECT_TRUE(AutoCloseRuleMatches(rule("Editor", "Doc", 0, 1), "", false, "Doc"));
  EXPECT_FALSE(AutoCloseRuleMatches(rule("Editor", "Doc", 0, 1), "", false, "Other"));
}

// Language texts are not treated as printf formats: a second %s, %d and %n stay as they are, and
// only %% shrinks to one percent sign. In the second case the argument "A" goes in once, at the
// front.
TEST(AutoCloseText, OnlyTheFirstPercentSIsReplaced) {
  EXPECT_EQ(formatLanguageText(u"Please close %s.", u"Tool"), u"Please close Tool.");
  EXPECT_EQ(formatLanguageText(u"%s and %s %d %n 100%%", u"A"), u"A and %s %d %n 100%");
  EXPECT_EQ(formatLanguageText(u"no argument", u"A"), u"no argument");
}

// The exit code shows which way the helper was ended, so a case fails if the program closes by
// another action than the one asked for.
struct ActionCase { const char* name; int action; int exitCode; };

class AutoCloseActions : public ::testing::TestWithParam<ActionCase> {};

TEST_P(AutoCloseActions, EndsTheOtherProgram) {
  const ActionCase& c = GetParam();
  // The case name is part of the window class, so a rule of one case cannot hit the window of
  // another. The rule below leaves out the leading "Rp" and so depends on the star.
  const std::string windowClass = std::string("RpAutoCloseAct") + c.name;
  TestWindowProgram program(windowClass, "Action window");
  ASSERT_TRUE(program.ready());
  std::vector<AutoCloseRule> rules = {rule("*AutoCloseAct" + std::string(c.name), "", c.action, 0x2)};
  EXPECT_TRUE(CloseRunningApplications(rules, 0x2, quietSettings()));
  EXPECT_EQ(program.exitCodeAfterWait(), c.exitCode);
}

// Action 2 has no case here because it prompts, and the quiet settings turn a prompt into a
// failure; the AutoCloseAsk tests cover it.
INSTANTIATE_TEST_SUITE_P(Actions, AutoCloseActions,
                         ::testing::Values(ActionCase{"Close", 0, 10}, ActionCase{"Quit", 1, 11}, ActionCase{"End", 3, 0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AutoClosePasses, RuleOutsideThePassMaskAndExactMismatchLeaveTheWindow) {
  TestWindowProgram program("RpAutoCloseMaskFrame", "Mask window");
  ASSERT_TRUE(program.ready());
  // All three rules carry action 3, which ends the program at once, so a single wrong match shows
  // up as a helper that is gone. The pass still returns true: finding nothing to close is no
  // failure.
  std::vector<AutoCloseRule> rules = {
      rule("RpAutoCloseMaskFrame", "", 3, 0x2),  // right window, other pass
      rule("AutoCloseMask", "", 3, 0x1),         // no star: must be equal
      rule("RpAutoCloseMaskFrame", "mask window", 3, 0x1),  // title differs in case
  };
  EXPECT_TRUE(CloseRunningApplications(rules, 0x1, quietSettings()));
  EXPECT_TRUE(program.stillRunning());
  EXPECT_TRUE(IsWindow(program.window()));
}

TEST(AutoClosePasses, FirstMatchingRuleActsAlone) {
  TestWindowProgram program("RpAutoCloseFirstFrame", "First window");
  ASSERT_TRUE(program.ready());
  // The close request comes first; the terminate rule behind it would give exit code 0.
  std::vector<AutoCloseRule> rules = {rule("", "First window", 0, 0x2), rule("RpAutoCloseFirstFrame", "", 3, 0x2)};
  EXPECT_TRUE(CloseRunningApplications(rules, 0x2, quietSettings()));
  EXPECT_EQ(program.exitCodeAfterWait(), 10);
}

// Notes a close request as a window property and swallows it. The default handling would destroy
// the window, and the test could not tell a close request from other causes.
LRESULT CALLBACK ownWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == WM_CLOSE) {
    SetPropW(window, L"closed", reinterpret_cast<HANDLE>(1));
    return 0;
  }
  return DefWindowProcW(window, message, wParam, lParam);
}

TEST(AutoClosePasses, OwnWindowsAreNeverTouched) {
  WNDCLASSW windowClass = {};
  windowClass.lpfnWndProc = ownWindowProc;
  windowClass.hInstance = GetModuleHandleW(nullptr);
  windowClass.lpszClassName = L"RpAutoCloseOwnFrame";
  RegisterClassW(&windowClass);
  HWND own = CreateWindowExW(0, L"RpAutoCloseOwnFrame", L"Own window", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr,
                             nullptr, windowClass.hInstance, nullptr);
  ASSERT_TRUE(own);
  // Each rule matches the window by another route, and the mask 0x7 puts it in both passes below,
  // so only the window's owner can be the reason it is left alone.
  std::vector<AutoCloseRule> rules = {rule("RpAutoCloseOwnFrame", "", 0, 0x7), rule("*AutoCloseOwn", "", 2, 0x7),
                                      rule("", "Own window", 3, 0x7)};
  CloseApplicationsSettings settings = quietSettings();
  EXPECT_TRUE(CloseRunningApplications(rules, 0x1, settings));
  EXPECT_TRUE(CloseRunningApplications(rules, 0x4, settings));
  // A close request that was posted would still be waiting in this thread's queue. Dispatching the
  // queue first lets it reach ownWindowProc, so that the property check below means something.
  MSG message;
  while (PeekMessageW(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageW(&message);
  EXPECT_TRUE(IsWindow(own));
  EXPECT_EQ(GetPropW(own, L"closed"), nullptr);
  RemovePropW(own, L"closed");
  DestroyWindow(own);
}

TEST(AutoCloseAsk, SilentModeSkipsThePrompt) {
  TestWindowProgram program("RpAutoCloseAskSilent", "Ask window");
  ASSERT_TRUE(program.ready());
  CloseApplicationsSettings settings = quietSettings();
  settings.silent = true;
  // The quiet askRetry fails the test when called, so this also proves that no prompt came up. The
  // pass reports success although the program keeps running.
  EXPECT_TRUE(CloseRunningApplications({rule("RpAutoCloseAskSilent", "", 2, 0x4)}, 0x4, settings));
  EXPECT_TRUE(program.stillRunning());
}

TEST(AutoCloseAsk, RetryAfterTheProgramClosedEndsThePrompting) {
  TestWindowProgram program("RpAutoCloseAskRetry", "Ask window");
  ASSERT_TRUE(program.ready());
  CloseApplicationsSettings settings = quietSettings();
  settings.uninstalling = true;
  int prompts = 0;
  settings.askRetry = [&](const std::u16string& text, const std::u16string& caption) {
    EXPECT_EQ(text, u"Close Test Program now");
    EXPECT_EQ(caption, u"T55");
    // The first Retry comes while the program still runs; the second after it has closed.
    if (++prompts == 2) {
      // The close is only posted, so the callback waits for the process to end before it answers;
      // otherwise the search after Retry could still find the window and prompt a third time.
      PostMessageW(program.window(), WM_CLOSE, 0, 0);
      program.exitCodeAfterWait();
    }
    return true;
  };
  EXPECT_TRUE(CloseRunningApplications({rule("RpAutoCloseAskRetry", "", 2, 0x4)}, 0x4, settings));
  EXPECT_EQ(prompts, 2);
}

TEST(AutoCloseAsk, CancelTakesTheCancelExitWithTheModeTexts) {
  TestWindowProgram program("RpAutoCloseAskCancel", "Ask window");
  ASSERT_TRUE(program.ready());
  // Both modes use the same helper, so the first cancel must leave it running or the second round
  // would find nothing to ask about.
  for (bool uninstalling : {false, true}) {
    CloseApplicationsSettings settings = quietSettings();
    settings.uninstalling = uninstalling;
    std::u16string promptCaption, notice, noticeCaption;
    settings.askRetry = [&](const std::u16string&, const std::u16string& caption) {
      promptCaption = caption;
      return false;
    };
    settings.cancelExit = [&](const std::u16string& text, const std::u16string& caption) {
      notice = text;
      noticeCaption = caption;
    };
    // Option 0x5 shares bit 0x1 with the pass, so the rule applies. Cancel makes the call return
    // false, which tells the caller to stop.
    EXPECT_FALSE(CloseRunningApplications({rule("RpAutoCloseAskCancel", "", 2, 0x5)}, 0x1, settings));
    EXPECT_EQ(promptCaption, uninstalling ? u"T55" : u"T65");
    EXPECT_EQ(notice, uninstalling ? u"T101" : u"T98");
    EXPECT_EQ(noticeCaption, u"T111");
  }
  EXPECT_TRUE(program.stillRunning());
}

TEST(AutoCloseInstallPass, AppliesMaskOneAndKeepsOnlyUninstallRules) {
  TestWindowProgram before("RpAutoCloseInstallBefore", "Install window");
  TestWindowProgram later("RpAutoCloseInstallLater", "Install window");
  ASSERT_TRUE(before.ready() && later.ready());
  std::vector<AutoCloseRule> rules = {rule("RpAutoCloseInstallBefore", "", 0, 0x1),
                                      rule("RpAutoCloseInstallLater", "", 0, 0x2),
                                      rule("NoSuchWindowClass", "", 0, 0x3)};
  // The pass edits the list in place. The 0x1 rule acts and is dropped, the 0x2 rule is kept
  // without acting, and the 0x3 rule belongs to both and is kept as well, in the original order.
  EXPECT_TRUE(RunInstallClosePass(rules, quietSettings(), nullptr));
  EXPECT_EQ(before.exitCodeAfterWait(), 10);
  EXPECT_TRUE(later.stillRunning());
  ASSERT_EQ(rules.size(), 2u);
  EXPECT_EQ(rules[0].windowClass, "RpAutoCloseInstallLater");
  EXPECT_EQ(rules[1].windowClass, "NoSuchWindowClass");
}

}  // namespace
}  // namespace rp
