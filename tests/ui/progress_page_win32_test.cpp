// The progress page from the runtime's own templates (loaded from ramparton-setup.exe as a
// resource module): its four styles, texts by role, the Cancel rules and question, the bar and the
// status line, and the position codes.
#include <windows.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <future>
#include <map>
#include <string>

#include "core/process_win32.h"
#include "core/text.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/process_runner_win32.h"
#include "ui/background_window_win32.h"
#include "ui/button_row_win32.h"
#include "ui/message_boxes_win32.h"
#include "ui/progress_page_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {
namespace {

const std::map<int, std::u16string> kStrings = {
    {20, u"Question Caption"}, {28, u"Really stop now?"}, {39, u"Installing the product"},
    {49, u"Stop"},             {54, u"Install Title"},    {55, u"Removal Title"},
    {65, u"Setup Caption"},    {71, u"Removing the product"}, {79, u"Yep"},
    {80, u"Nope"},             {114, u"Product Heading"},
};

std::wstring text(HWND window, int id) {
  wchar_t buffer[512] = {};
  GetDlgItemTextW(window, id, buffer, 512);
  return buffer;
}
std::wstring caption(HWND window) {
  wchar_t buffer[512] = {};
  GetWindowTextW(window, buffer, 512);
  return buffer;
}

// The page is built from dialog templates in another module, so the context's `instance` points at
// that module. Each test sets its style and flags in the context before showProgressPage(), which
// reads them while it builds the page.
class ProgressPageTest : public ::testing::Test {
 protected:
  // Maps the program as data only: its resources can be read but none of its code runs. One handle
  // serves all tests of the suite.
  static void SetUpTestSuite() {
    resources = LoadLibraryExW(test::setupProgramPath().c_str(), nullptr,
                               LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  }
  void SetUp() override {
    ASSERT_NE(resources, nullptr);
    saved = uiContext();
    UiContext& c = uiContext();
    c.languageString = [](int n) {
      auto it = kStrings.find(n);
      return it == kStrings.end() ? std::u16string() : it->second;
    };
    // A stop request must not end the test process, so the exit function does nothing here.
    c.exitProcess = [](int) {};
    c.instance = resources;
    c.automatic = c.silent = c.uninstaller = c.cancelForbidden = c.buttonPictures = false;
    c.progressPosition = 0;
    setDeferCancel(true);
  }
  void TearDown() override {
    // Closes a page that a failed ASSERT left open, while the test's context is still in place.
    // Tests that closed their page already make this a second call, which has to do no harm.
    closeProgressPage();
    setDeferCancel(false);
    uiContext() = saved;
  }
  UiContext saved;
  static HMODULE resources;
};
HMODULE ProgressPageTest::resources = nullptr;

TEST_F(ProgressPageTest, EveryStyleHasItsControlsAndTexts) {
  test::SetupManifestScope manifest;  // the installer's common controls keep a picture beside a text
  ASSERT_TRUE(manifest.active());
  struct Case {
    int style;
    bool uninstaller;
    std::wstring caption, title;
    int width, height;  // dialog units, checked through the template's pixel size ratio
    std::u16string heading;  // the product heading the pages show; empty: language string 114
    bool pictures = false;   // buttons with pictures: picture 5 on Cancel and a space after its text
  } cases[] = {
      {0, false, L"Install Title", L"Installing the product", 235, 103},
      {1, false, L"Install Title", L"Installing the product", 280, 202},
      {2, false, L"Setup Caption", L"Installing the product", 255, 129},
      {3, false, L"Install Title", L"Installing the product", 280, 202},
      {1, true, L"Removal Title", L"Removing the product", 280, 202},
      {2, true, L"Removal Title", L"Removing the product", 255, 129},
      {2, false, L"Setup Caption", L"Installing the product", 255, 129, u"Configured Heading"},
      {0, false, L"Install Title", L"Installing the product", 235, 103, u"", true},
      {3, false, L"Install Title", L"Installing the product", 280, 202, u"", true},
  };
  for (const Case& c : cases) {
    uiContext().progressStyle = c.style;
    uiContext().uninstaller = c.uninstaller;
    uiContext().productHeading = nullptr;
    uiContext().buttonPictures = c.pictures;
    if (!c.heading.empty()) uiContext().productHeading = [&c] { return c.heading; };
    HWND page = showProgressPage();
    ASSERT_NE(page, nullptr) << c.style;
    EXPECT_EQ(progressPage(), page);
    EXPECT_EQ(caption(page), c.caption) << c.style;
    EXPECT_EQ(text(page, kProgressTitleText), c.title) << c.style;
    EXPECT_EQ(text(page, kProgressCancel), c.pictures ? L"Stop " : L"Stop") << c.style;
    EXPECT_EQ(reinterpret_cast<HBITMAP>(SendDlgItemMessageW(page, kProgressCancel, BM_GETIMAGE, IMAGE_BITMAP, 0)),
              c.pictures ? buttonPicture(kCancelPicture) : nullptr)
        << c.style;
    if (c.style == 0 || c.style == 2) {  // the row of one button is centred
      RECT button, client;
      GetWindowRect(GetDlgItem(page, kProgressCancel), &button);
      MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&button), 2);
      GetClientRect(page, &client);
      EXPECT_NEAR(button.left, client.right - button.right, 1) << c.style;
    }
    // The uninstall run cannot be cancelled.
    EXPECT_EQ(IsWindowEnabled(GetDlgItem(page, kProgressCancel)) != FALSE, !c.uninstaller) << c.style;
    ASSERT_NE(GetDlgItem(page, kProgressBar), nullptr);
    ASSERT_NE(GetDlgItem(page, kProgressStatusLine), nullptr);
    EXPECT_EQ(GetDlgItem(page, 1021) != nullptr, c.style == 1 || c.style == 3) << c.style;  // picture strip
    EXPECT_EQ(GetDlgItem(page, 1032) != nullptr, c.style == 2) << c.style;                  // header band
    if (HWND strip = GetDlgItem(page, 1021)) {  // framed with a sunken edge on style-1 pages only
      EXPECT_EQ((GetWindowLongW(strip, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0, c.style == 1) << c.style;
    }
    if (c.style == 2) {
      EXPECT_EQ(text(page, 1034), c.heading.empty() ? L"Product Heading" : std::wstring(asWideView(c.heading)));
      EXPECT_EQ(text(page, 1035), c.uninstaller ? L"Removal Title" : L"Install Title");
    }
    RECT units = {0, 0, c.width, c.height}, client;
    MapDialogRect(page, &units);
    GetClientRect(page, &client);
    EXPECT_EQ(client.right, units.right) << c.style;
    EXPECT_EQ(client.bottom, units.bottom) << c.style;
    closeProgressPage();
    EXPECT_EQ(progressPage(), nullptr);
  }
}

TEST_F(ProgressPageTest, BarStatusLineAndTheOwnerOfBoxes) {
  uiContext().progressStyle = 3;
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  setProgressPercent(42);
  EXPECT_EQ(SendDlgItemMessageW(page, kProgressBar, PBM_GETPOS, 0, 0), 42);
  setProgressStatus(u"C:\\Program Files\\Product\\a very long folder name\\file.txt");
  // The control must hold the full path, even where the line is too narrow to show all of it.
  EXPECT_EQ(text(page, kProgressStatusLine), L"C:\\Program Files\\Product\\a very long folder name\\file.txt");
  EXPECT_EQ(boxOwner(), page);  // boxes belong to the progress page while it exists
  closeProgressPage();
  EXPECT_EQ(boxOwner(), backgroundWindow());
  // Without a page both only run the pump.
  setProgressPercent(50);
  setProgressStatus(u"nothing");
  EXPECT_FALSE(pumpMessages());
}

// A status line too long for its control: a path is shortened in its middle (the file name stays),
// a sentence at its end (not with an ellipsis in front of its first word as well).
TEST_F(ProgressPageTest, StatusLineShortensPathsInTheMiddleAndSentencesAtTheEnd) {
  uiContext().progressStyle = 1;
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  const struct {
    const char16_t* text;
    LONG ellipsis;
  } cases[] = {{u"C:\\Program Files\\Product\\a very long folder name\\file.txt", SS_PATHELLIPSIS},
               {u"Please wait while the product with a long name is being removed from this computer.", SS_ENDELLIPSIS},
               {u"D:\\data\\again.txt", SS_PATHELLIPSIS}};
  for (const auto& c : cases) {
    setProgressStatus(c.text);
    pumpMessages();
    HWND line = GetDlgItem(page, kProgressStatusLine);
    EXPECT_EQ(text(page, kProgressStatusLine), std::wstring(asWide(c.text)));
    EXPECT_EQ(GetWindowLongW(line, GWL_STYLE) & SS_ELLIPSISMASK, c.ellipsis);
    EXPECT_TRUE(GetWindowLongW(line, GWL_STYLE) & SS_NOPREFIX);
  }
}

// Lines that follow each other closely are drawn at most every 100 ms; the last one still shows
// while the run waits for a program (a batch), whose pump knows nothing of the page.
TEST_F(ProgressPageTest, TheLastStatusLineShowsWhileTheRunWaitsForAProgram) {
  uiContext().progressStyle = 1;
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  const std::u16string probe = fromWide(test::toolProgramPath(L"system_probe").c_str());
  for (const char16_t* last : {u"Registering the components", u"Running the batch"}) {
    setProgressStatus(u"Copying files...");
    setProgressStatus(last);
    EXPECT_EQ(LaunchProcess(u"\"" + probe + u"\" sleep 400", LaunchWait | LaunchPumpMessages | LaunchHidden), 0u);
    EXPECT_EQ(text(page, kProgressStatusLine), std::wstring(asWideView(last)));
  }
}

TEST_F(ProgressPageTest, CancelAsksAndOnlyYesStopsTheRun) {
  uiContext().progressStyle = 1;
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  for (int answer : {IDNO, IDYES}) {
    auto probe = std::async(std::launch::async, [answer] {
      std::optional<test::DialogSnapshot> box =
          test::waitForDialog(GetCurrentProcessId(), 10000, nullptr, L"Question Caption");
      if (box) test::pressButton(*box, answer);
      return box;
    });
    PostMessageW(page, WM_COMMAND, MAKEWPARAM(kProgressCancel, BN_CLICKED), 0);
    while (probe.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pumpMessages();
    std::optional<test::DialogSnapshot> box = probe.get();
    ASSERT_TRUE(box);
    EXPECT_EQ(box->text(), L"Really stop now?");
    ASSERT_EQ(box->buttons.size(), 2u);
    EXPECT_EQ(box->buttons[0].text, L"Yep");
    EXPECT_EQ(box->buttons[1].text, L"Nope");
    pumpMessages();
    EXPECT_EQ(stopRequested(), answer == IDYES);
    EXPECT_EQ(pumpMessages(), answer == IDYES);  // the pump reports the stop
    // The launcher's pump while it waits for a program stops with it.
    EXPECT_EQ(messagePumpStopFlag(), answer == IDYES);
  }
}

// The title bar's Close and Escape are the page's Cancel: the same question, and No goes on.
TEST_F(ProgressPageTest, CloseAndEscapeAskTheCancelQuestion) {
  uiContext().progressStyle = 2;
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  for (auto [message, wParam] : {std::pair<UINT, WPARAM>{WM_SYSCOMMAND, SC_CLOSE}, std::pair<UINT, WPARAM>{WM_COMMAND, IDCANCEL}}) {
    auto probe = std::async(std::launch::async, [] {
      std::optional<test::DialogSnapshot> box =
          test::waitForDialog(GetCurrentProcessId(), 10000, nullptr, L"Question Caption");
      if (box) test::pressButton(*box, IDNO);
      return box;
    });
    PostMessageW(page, message, wParam, 0);
    while (probe.wait_for(std::chrono::milliseconds(10)) != std::future_status::ready) pumpMessages();
    std::optional<test::DialogSnapshot> box = probe.get();
    ASSERT_TRUE(box) << message;
    EXPECT_EQ(box->text(), L"Really stop now?");
    pumpMessages();
    EXPECT_FALSE(stopRequested());
    EXPECT_EQ(progressPage(), page);  // still there
  }
}

TEST_F(ProgressPageTest, CancelIsGreyedOutWhenNotAllowed) {
  uiContext().cancelForbidden = true;
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  EXPECT_FALSE(IsWindowEnabled(GetDlgItem(page, kProgressCancel)));
  // A disabled button sends no click, but this message reaches the dialog procedure directly, so
  // the handler has to check the rule too. If it asked, the call would block, as no probe is there
  // to answer.
  SendMessageW(page, WM_COMMAND, MAKEWPARAM(kProgressCancel, BN_CLICKED), 0);  // no question
  EXPECT_FALSE(stopRequested());
}

TEST_F(ProgressPageTest, TheEndOfSessionQueryIsRefused) {
  HWND page = showProgressPage();
  ASSERT_NE(page, nullptr);
  SendMessageW(page, WM_QUERYENDSESSION, 0, 0);
  // A dialog procedure hands its result back through DWLP_MSGRESULT. FALSE there tells Windows not
  // to end the session.
  EXPECT_EQ(GetWindowLongPtrW(page, DWLP_MSGRESULT), FALSE);
}

TEST(ProgressPosition, CodesPlaceThePageInTheArea) {
  const RECT area = {0, 0, 1000, 700};
  const RECT window = {50, 60, 350, 260};  // 300 x 200
  // The two lowest bits place the page horizontally: 0 keeps it, 1 is left, 2 right, 3 centred.
  // Bits 0x08 and 0x10 do the same vertically: top, bottom, and both together centred. For 0x13, x
  // is (1000 - 300) / 2 = 350 and y is 700 - 200 = 500. In -28 (low byte 0xE4) all four bits are
  // clear, so the window stays where it is.
  struct Case {
    int code;
    LONG x, y;
  } cases[] = {
      {0x00, 50, 60},   {0x01, 0, 60},    {0x02, 700, 60},  {0x03, 350, 60},  {0x08, 50, 0},
      {0x10, 50, 500},  {0x18, 50, 250},  {0x13, 350, 500}, {0x1B, 350, 250}, {0x09, 0, 0},
      {0x12, 700, 500}, {-28, 50, 60},
  };
  for (const Case& c : cases) {
    POINT at = placeByPositionCode(c.code, area, window);
    EXPECT_EQ(at.x, c.x) << std::hex << c.code;
    EXPECT_EQ(at.y, c.y) << std::hex << c.code;
  }
}

// Without a position code (the uninstaller has none) the page is centred on the work area, not
// left in its corner; a code moves it from there along its own axes only.
TEST_F(ProgressPageTest, WithoutAPositionCodeThePageIsCentredOnTheWorkArea) {
  RECT area{};
  ASSERT_TRUE(SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0));
  struct Case {
    int style, code;
    bool centredX, centredY;
  } cases[] = {{0, 0, true, true}, {1, 0, true, true}, {2, 0, true, true}, {3, 0, true, true}, {1, 0x09, false, false},
               {2, 0x08, true, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.style) + " code " + std::to_string(c.code));
    uiContext().progressStyle = c.style;
    uiContext().progressPosition = c.code;
    HWND page = showProgressPage();
    ASSERT_NE(page, nullptr);
    RECT r{};
    GetWindowRect(page, &r);
    if (c.centredX) EXPECT_NEAR(r.left - area.left, area.right - r.right, 1);
    else EXPECT_EQ(r.left, area.left);
    if (c.centredY) EXPECT_NEAR(r.top - area.top, area.bottom - r.bottom, 1);
    else EXPECT_EQ(r.top, area.top);
    closeProgressPage();
  }
}

// The number in a template name is not the style number: style 0 uses ProgressDlg2, and style 1
// the name without a number. Templates are found by these names, so a changed one must change in
// the resources too.
TEST(ProgressTemplates, NamesByStyle) {
  EXPECT_STREQ(progressTemplateName(0), L"ProgressDlg2");
  EXPECT_STREQ(progressTemplateName(1), L"ProgressDlg");
  EXPECT_STREQ(progressTemplateName(2), L"ProgressDlg3");
  EXPECT_STREQ(progressTemplateName(3), L"ProgressDlg4");
}

}  // namespace
}  // namespace rp::ui
