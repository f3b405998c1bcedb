// The message-box family in this process: the button texts the hook puts on each box, captions,
// the silent and automatic rules and the owner, answered by a probe thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "core/text.h"
#include "tests/support/dialog_probe_win32.h"
#include "ui/background_window_win32.h"
#include "ui/message_boxes_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {
namespace {

// Thrown by the exitProcess replacement in SetUp. It leaves the function under test at the point
// where the process would end, and carries the exit code to the test.
struct ExitCalled {
  int code;
};

const std::map<int, std::u16string> kStrings = {
    {0, u"Boxes Setup"},  {20, u"Boxes Question"}, {21, u"Boxes Error"}, {49, u"Abort it"},
    {79, u"Surely"},      {80, u"Never"},          {98, u"All stopped"}, {100, u"Once more"},
    {101, u"Removal stopped"}, {111, u"Stopped"},
};

// Each test gets a fresh copy of the strings and a context with the mode flags off; TearDown puts
// the old context back. Tests change `strings` or single flags and then call the box functions.
class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = uiContext();
    UiContext& c = uiContext();
    strings = kStrings;
    // Looks the string up at the moment of the call, so a test can change or erase entries after
    // SetUp. The lambda holds `this` and must not outlive the fixture; TearDown replaces it in
    // time.
    c.languageString = [this](int n) {
      auto it = strings.find(n);
      return it == strings.end() ? std::u16string() : it->second;
    };
    c.exitProcess = [](int code) { throw ExitCalled{code}; };
    c.automatic = c.silent = c.uninstaller = c.buttonPictures = c.errorsWhenAutomatic = false;
  }
  void TearDown() override { uiContext() = saved; }

  // Runs `show` on this thread while a probe thread reads the box and presses `press`.
  std::optional<test::DialogSnapshot> answered(std::function<void()> show, int press) {
    lastOwner = nullptr;
    // A message box blocks its thread until it is answered, so a second thread has to press the
    // button. std::launch::async is essential: a deferred task would start only at probe.get(),
    // which is never reached while show() waits for an answer.
    auto probe = std::async(std::launch::async, [this, press] {
      std::optional<test::DialogSnapshot> box = test::waitForDialog(GetCurrentProcessId(), 10000);
      if (box) {
        *box = test::readDialog(box->window);
        // The owner has to be read before the press, because the press closes the box and its
        // handle becomes invalid.
        lastOwner = GetWindow(box->window, GW_OWNER);
        test::pressButton(*box, press);
      }
      return box;
    });
    show();
    // Waits for the probe to finish, so lastOwner can be read afterwards without a race. The
    // result is empty if no box appeared within 10 seconds.
    return probe.get();
  }
  static std::vector<std::wstring> buttonTexts(const test::DialogSnapshot& box) {
    std::vector<std::wstring> out;
    for (const test::DialogButton& b : box.buttons) out.push_back(b.text);
    return out;
  }
  // #32770 is the system's window class for dialogs, message boxes included.
  static bool anyDialog() {
    for (HWND w : test::topLevelWindows(GetCurrentProcessId())) {
      wchar_t name[16] = {};
      GetClassNameW(w, name, 16);
      if (std::wstring(name) == L"#32770") return true;
    }
    return false;
  }

  UiContext saved;
  HWND lastOwner = nullptr;
  std::map<int, std::u16string> strings;
};

TEST_F(MessageBoxes, ButtonTextsComeFromTheLanguageAndTheAnswerFollowsTheButton) {
  struct Case {
    const char* name;
    std::function<int()> show;  // returns the result as a number
    int press;
    std::vector<std::wstring> buttons;  // in the box's order
    std::wstring caption;
    // The ask functions return a bool, seen here as 1 or 0, while message() returns the ID of the
    // pressed button, such as IDRETRY.
    int result;
  } cases[] = {
      {"yes/no answered yes", [] { return int(askYesNo(u"Go on?", u"Asking")); }, IDYES, {L"Surely", L"Never"}, L"Asking", 1},
      {"yes/no answered no", [] { return int(askYesNo(u"Go on?", u"Asking")); }, IDNO, {L"Surely", L"Never"}, L"Asking", 0},
      {"OK keeps its text, Cancel is string 49", [] { return int(askOkCancel(u"Fine?", u"Asking")); }, IDCANCEL,
       {L"OK", L"Abort it"}, L"Asking", 0},
      {"OK answered", [] { return int(askOkCancel(u"Fine?", u"Asking")); }, IDOK, {L"OK", L"Abort it"}, L"Asking", 1},
      {"retry/cancel", [] { return message(u"Locked", u"Files", MB_RETRYCANCEL | MB_ICONWARNING); }, IDRETRY,
       {L"Once more", L"Abort it"}, L"Files", IDRETRY},
      {"empty caption is the installer's caption", [] { return message(u"Note", u"", MB_OK); }, IDOK, {L"OK"},
       L"Boxes Setup", IDOK},
  };
  for (const Case& c : cases) {
    // No case expects -1, so it cannot be mistaken for an answer.
    int result = -1;
    std::optional<test::DialogSnapshot> box = answered([&] { result = c.show(); }, c.press);
    ASSERT_TRUE(box) << c.name;
    EXPECT_EQ(buttonTexts(*box), c.buttons) << c.name;
    EXPECT_EQ(box->caption, c.caption) << c.name;
    EXPECT_EQ(result, c.result) << c.name;
  }
}

TEST_F(MessageBoxes, ASecondLanguageSwitchesTheButtonTexts) {
  strings[79] = u"Ja, gerne";
  strings[80] = u"Nein, danke";
  std::optional<test::DialogSnapshot> box = answered([] { askYesNo(u"Weiter?", u"Frage"); }, IDNO);
  ASSERT_TRUE(box);
  EXPECT_EQ(buttonTexts(*box), (std::vector<std::wstring>{L"Ja, gerne", L"Nein, danke"}));
  // An empty language string leaves the system's text on the button.
  strings.erase(79);
  box = answered([] { askYesNo(u"Weiter?", u"Frage"); }, IDNO);
  ASSERT_TRUE(box);
  EXPECT_EQ(buttonTexts(*box)[1], L"Nein, danke");
  // The system's own text depends on the language of Windows, so only its presence is checked.
  EXPECT_NE(buttonTexts(*box)[0], L"");
}

TEST_F(MessageBoxes, ErrorBoxCaptionAndItsAutomaticModeRule) {
  std::optional<test::DialogSnapshot> box = answered([] { errorBox(u"It broke"); }, IDOK);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, L"Boxes Error");
  EXPECT_EQ(box->text(), L"It broke");
  strings.erase(21);
  box = answered([] { errorBox(u"It broke"); }, IDOK);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, L"Error");

  // Shown in automatic mode only with flags-high 0x08.
  uiContext().automatic = true;
  uiContext().errorsWhenAutomatic = true;
  box = answered([] { errorBox(u"Still broke"); }, IDOK);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->text(), L"Still broke");
  uiContext().errorsWhenAutomatic = false;
  // No probe thread is running here, so the call has to return by itself; a box would block the
  // test at this line.
  errorBox(u"Not shown");
  EXPECT_FALSE(anyDialog());
  // Automatic mode is switched off again so that the empty text is the only reason for showing
  // nothing.
  uiContext().automatic = false;
  errorBox(u"");  // an empty text shows nothing
  EXPECT_FALSE(anyDialog());
}

TEST_F(MessageBoxes, SilentModeShowsNothingAndGivesThePositiveAnswers) {
  // errorsWhenAutomatic is on as well, to show that silent mode overrides it.
  uiContext().silent = uiContext().automatic = true;
  uiContext().errorsWhenAutomatic = true;
  // The answer is 1, the value of IDOK, although a yes/no box has no OK button. Callers that
  // compare with IDYES must allow for this.
  EXPECT_EQ(message(u"x", u"y", MB_YESNO), 1);
  EXPECT_TRUE(askYesNo(u"x", u"y"));
  EXPECT_TRUE(askOkCancel(u"x", u"y"));
  errorBox(u"x");
  EXPECT_FALSE(anyDialog());
  // Silent mode drops the box but not the exit: the exit function must still be called with code
  // 1.
  try {
    cancelNotice();
    FAIL() << "cancelNotice returned";
  } catch (const ExitCalled& e) {
    EXPECT_EQ(e.code, 1);
  }
  EXPECT_FALSE(anyDialog());
}

TEST_F(MessageBoxes, CancelNoticeTextsAndExitCode) {
  for (bool uninstaller : {false, true}) {
    uiContext().uninstaller = uninstaller;
    int code = 0;
    std::optional<test::DialogSnapshot> box = answered(
        [&] {
          // The exception is caught inside the lambda so that answered() can go on and collect the
          // probe's result. Otherwise it would leave answered() and the snapshot would be lost.
          try {
            cancelNotice();
          } catch (const ExitCalled& e) {
            code = e.code;
          }
        },
        IDOK);
    ASSERT_TRUE(box);
    EXPECT_EQ(box->caption, L"Stopped");
    EXPECT_EQ(box->text(), uninstaller ? L"Removal stopped" : L"All stopped");
    EXPECT_EQ(code, 1);
  }
}

TEST_F(MessageBoxes, BoxesAreOwnedByTheBackgroundWindow) {
  EXPECT_EQ(boxOwner(), backgroundWindow());
  BackgroundSettings settings;
  settings.TaskbarText = u"Owner Test Taskbar";
  settings.fullScreen = false;
  HWND background = createBackgroundWindow(settings);
  ASSERT_NE(background, nullptr);
  EXPECT_EQ(boxOwner(), background);
  std::optional<test::DialogSnapshot> box = answered([] { askYesNo(u"Owned?", u"Owner"); }, IDYES);
  // The checks on the box come after the background window is destroyed, so a failed ASSERT does
  // not leave that window behind for later tests.
  HWND owner = lastOwner;
  destroyBackgroundWindow();
  ASSERT_TRUE(box);
  EXPECT_EQ(owner, background);
  EXPECT_EQ(boxOwner(), nullptr);
}

}  // namespace
}  // namespace rp::ui
