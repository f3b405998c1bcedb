// End to end: the window-closing rules of a real installer's configuration. The install pass
// applies the rules of its pass to other programs' windows before anything is installed, only the
// rules kept for the uninstaller reach "[AutoClose]", and the uninstaller applies those.
#include <windows.h>

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/product_round_trip_win32.h"
#include "tests/support/test_window_win32.h"

namespace rp {
namespace {

class CloseApplicationsE2e : public test::ProductRoundTripTest {};

// One running window, the rule written for it and what the installation leaves of the program.
struct WindowCase {
  const wchar_t* windowClass;
  const wchar_t* title;
  std::optional<DWORD> exitAfterInstall;  // none: still running
};

nlohmann::json rule(const char* windowClass, const char* title, const char* program, int action, int option) {
  return {{"windowClass", windowClass}, {"windowTitle", title}, {"program", program}, {"action", action}, {"option", option}};
}

TEST_F(CloseApplicationsE2e, InstallPassActsOnItsRulesAndHandsOnlyTheKeptOnesToTheUninstaller) {
  prepareRoundTrip("RpE2eInstallClosePass");
  const std::vector<WindowCase> windows = {
      {L"RpE2eClosePassClose", L"Close pass", 10},            // close request, install pass only
      {L"RpE2eClosePassQuitFrameMain", L"Close pass", 11},    // "*" class, quit request, both passes
      {L"RpE2eClosePassKept", L"Close pass", std::nullopt},   // end process, uninstaller only
      {L"RpE2eClosePassTitle", L"Close pass Title Only", 0},  // "*" title, end process
      {L"RpE2eClosePassTwice", L"Close pass", 11},            // two rules: the first one acts
      {L"RpE2eClosePassExactStarless", L"Close pass", std::nullopt},  // no star: no match
      {L"RpE2eClosePassAsk", L"Close pass", std::nullopt},    // ask the user: nothing when silent
      {L"RpE2eClosePassCased", L"Close pass", std::nullopt},  // other letter case: no match
  };
  project->json()["autoClose"] = nlohmann::json::array({
      rule("RpE2eClosePassClose", "", "Closer", 0, 1),
      rule("*ClosePassQuitFrame", "", "Quitter", 1, 3),
      rule("RpE2eClosePassKept", "", "Kept", 3, 2),
      rule("", "*Title Only", "Titled", 3, 1),
      rule("RpE2eClosePassTwice", "", "First", 1, 1),
      rule("RpE2eClosePassTwice", "", "Second", 0, 1),
      rule("Starless", "", "Exact", 3, 1),
      rule("RpE2eClosePassAsk", "", "Asked", 2, 1),
      rule("rpe2eclosepasscased", "", "Cased", 3, 1),
      rule("", "", "Nothing", 3, 3),
  });
  project->file("x.txt", "x");
  std::vector<std::unique_ptr<test::TestWindow>> running;
  for (const WindowCase& w : windows) {
    running.push_back(std::make_unique<test::TestWindow>(w.windowClass, w.title));
    ASSERT_TRUE(running.back()->ready()) << static_cast<const void*>(w.windowClass);
  }
  ASSERT_TRUE(installProduct());
  EXPECT_TRUE(std::filesystem::exists(folder / "x.txt"));
  for (size_t i = 0; i < windows.size(); ++i) {
    SCOPED_TRACE(i);
    if (windows[i].exitAfterInstall) {
      EXPECT_EQ(running[i]->exitCodeAfterWait(), windows[i].exitAfterInstall);
    } else {
      EXPECT_TRUE(running[i]->running());
    }
  }
  // Only the rules with the uninstaller's bit, in their order, without the option.
  const std::string records = data();
  const size_t section = records.find("[AutoClose]\r\n");
  ASSERT_NE(section, std::string::npos) << records;
  const size_t end = records.find("\r\n[", section + 1);
  EXPECT_EQ(records.substr(section, end == std::string::npos ? std::string::npos : end + 2 - section),
            "[AutoClose]\r\n*ClosePassQuitFrame,,Quitter,1\r\nRpE2eClosePassKept,,Kept,3\r\n,,Nothing,3\r\n");

  // The uninstaller's first pass ends the kept program.
  EXPECT_EQ(uninstall(), 0u);
  EXPECT_EQ(running[2]->exitCodeAfterWait(), std::optional<DWORD>(0));
  EXPECT_FALSE(std::filesystem::exists(folder / "x.txt"));
}

// The ask-the-user rule outside silent mode: the installer's prompt (language string 99 with the
// program name, caption 65) comes back after Retry while the program runs and goes after Retry
// once it has ended; Cancel ends the run with code 1 before anything is installed, and an
// automatic run shows no cancel notice.
TEST_F(CloseApplicationsE2e, AskTheUserPromptRepeatsUntilTheProgramEndsOrTheUserCancels) {
  const struct {
    const char* product;
    bool cancel;  // else the program is ended before the second Retry
  } cases[] = {{"RpE2eClosePromptCancel", true}, {"RpE2eClosePromptRetry", false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.product);
    prepareRoundTrip(c.product);
    project->json()["languages"] = nlohmann::json::array({{{"name", "English"},
                                                           {"strings",
                                                            {{"99", "Please close %s, then press Retry."},
                                                             {"65", "Rp Close Prompt"},
                                                             {"98", "Rp Cancelled"},
                                                             {"111", "Rp Cancel Title"}}}}});
    const std::wstring windowClass = L"RpE2eClosePrompt" + std::wstring(c.cancel ? L"Cancel" : L"Retry");
    const std::string narrowClass(windowClass.begin(), windowClass.end());
    project->json()["autoClose"] = nlohmann::json::array({rule(narrowClass.c_str(), "", "Rp Editor", 2, 1)});
    project->file("x.txt", "x");
    test::TestWindow window(windowClass, L"Close prompt");
    ASSERT_TRUE(window.ready());
    const test::BuiltInstaller setup = build();
    ASSERT_TRUE(setup.ok) << setup.error;
    int prompts = 0;
    const test::AnsweredRun r =
        test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, L"/a"), [&](const test::DialogSnapshot&) {
          if (++prompts == 1) return IDRETRY;  // still running: asked again
          if (c.cancel) return IDCANCEL;
          window.end();
          return IDRETRY;
        }, 120000);
    ASSERT_TRUE(r.started && r.ended);
    EXPECT_EQ(r.exitCode, 1u);
    ASSERT_EQ(r.dialogs.size(), 2u);
    for (const test::DialogSnapshot& box : r.dialogs) {
      EXPECT_EQ(box.caption, L"Rp Close Prompt");
      EXPECT_EQ(box.text(), L"Please close Rp Editor, then press Retry.");
      EXPECT_TRUE(box.button(L"Retry") && box.button(L"Cancel"));
    }
    EXPECT_EQ(std::filesystem::exists(folder / "x.txt"), !c.cancel);
    EXPECT_EQ(std::filesystem::exists(uninstaller()), !c.cancel);
    if (!c.cancel) { EXPECT_EQ(uninstall(), 0u); }
    TearDown();
  }
}

}  // namespace
}  // namespace rp
