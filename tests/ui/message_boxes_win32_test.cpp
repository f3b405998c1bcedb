// The message-box family in this process: the button texts the hook puts on each box, captions,
// the silent and automatic rules and the owner, answered by a probe thread.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <future>
#include <map>
#include <optional>
#include <string>

#include "core/text.h"
#include "tests/support/dialog_probe_win32.h"
#include "tests/support/process_runner_win32.h"
#include "ui/button_row_win32.h"
#include "ui/background_window_win32.h"
#include "ui/message_boxes_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {
namespace {

// Thrown in place of ending the process, so a call that would not come back unwinds to the test
// with the exit code it asked for.
struct ExitCalled {
  int code;
};

// Language strings by number. The texts differ from the system's own button wording, so a match
// shows that the text came from here; OK has no entry.
const std::map<int, std::u16string> kStrings = {
    {0, u"Boxes Setup"},  {20, u"Boxes Question"}, {21, u"Boxes Error"}, {49, u"Abort it"},
    {79, u"Surely"},      {80, u"Never"},          {98, u"All stopped"}, {100, u"Once more"},
    {101, u"Removal stopped"}, {111, u"Stopped"},
};

// Swaps the global UI context for a quiet one per test and restores it afterwards. A modal box
// blocks the thread that shows it, so reading and pressing happen on a second thread.
class MessageBoxes : public ::testing::Test {
 protected:
  void SetUp() override {
    saved = uiContext();
    UiContext& c = uiContext();
    strings = kStrings;
    // Looks into the fixture's own map at call time, so a test can change or erase a string
    // between two boxes. A number without an entry gives an empty string.
    c.languageString = [this](int n) {
      auto it = strings.find(n);
      return it == strings.end() ? std::u16string() : it->second;
    };
    c.exitProcess = [](int code) { throw ExitCalled{code}; };
    c.automatic = c.silent = c.uninstaller = c.buttonPictures = c.errorsWhenAutomatic = false;
  }
  // Also drops the two lambdas set above; the first one points into this fixture and must not
  // outlive it.
  void TearDown() override { uiContext() = saved; }

  // Runs `show` on this thread while a probe thread reads the box and presses `press`.
  std::optional<test::DialogSnapshot> answered(std::function<void()> show, int press) {
    return answered(std::move(show), [press](const test::DialogSnapshot&) { return press; });
  }
  // The same, with the probe looking at the box before it chooses the button.
  std::optional<test::DialogSnapshot> answered(std::function<void()> show,
                                               std::function<int(const test::DialogSnapshot&)> look) {
    // Cleared first, so a box that never appears cannot leave the owner of an earlier one behind.
    lastOwner = nullptr;
    // Must start before show(), which returns only once the box is answered. Without a box the
    // probe gives up after 10 seconds and returns nothing.
    auto probe = std::async(std::launch::async, [this, look] {
      std::optional<test::DialogSnapshot> box = test::waitForDialog(GetCurrentProcessId(), 10000);
      if (box) {
        *box = test::readDialog(box->window);
        // Owner and snapshot are taken before the press, because the window goes away with it.
        lastOwner = GetWindow(box->window, GW_OWNER);
        test::pressButton(*box, look(*box));
      }
      return box;
    });
    show();
    // Waits for the probe to end, which also makes lastOwner and anything `look` wrote readable on
    // this thread.
    return probe.get();
  }
  // Pixels a button has beyond its text (without "&") and a margin of 8 pixels at 96 DPI on each
  // side; negative when the text does not fit.
  static int spareWidth(HWND button) {
    // At 96 DPI a button 100 pixels wide with a text of 60 has 100 - 60 - 2 * 8 = 24 to spare; at
    // 144 DPI the margin grows to 12 and 16 remain.
    wchar_t text[128] = {};
    GetWindowTextW(button, text, 128);
    std::wstring shown;
    for (const wchar_t* c = text; *c; ++c)
      if (*c != L'&') shown += *c;
    HDC dc = GetDC(button);
    // A fresh DC measures in the system font, so the button's own font is selected first and the
    // old one put back before the release.
    HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
    SIZE size = {};
    GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
    const int margin = MulDiv(8, GetDeviceCaps(dc, LOGPIXELSX), 96);
    SelectObject(dc, old);
    ReleaseDC(button, dc);
    RECT r;
    GetWindowRect(button, &r);
    return (r.right - r.left) - size.cx - 2 * margin;
  }
  static std::vector<std::wstring> buttonTexts(const test::DialogSnapshot& box) {
    std::vector<std::wstring> out;
    for (const test::DialogButton& b : box.buttons) out.push_back(b.text);
    return out;
  }
  // Finds message boxes by #32770, the window class that Windows gives its dialogs.
  static bool anyDialog() {
    for (HWND w : test::topLevelWindows(GetCurrentProcessId())) {
      wchar_t name[16] = {};
      GetClassNameW(w, name, 16);
      if (std::wstring(name) == L"#32770") return true;
    }
    return false;
  }

  UiContext saved;
  // Written by the probe thread, so read it only after answered() has returned.
  HWND lastOwner = nullptr;
  // A copy of kStrings for each test, free to be edited.
  std::map<int, std::u16string> strings;
};

TEST_F(MessageBoxes, ButtonTextsComeFromTheLanguageAndTheAnswerFollowsTheButton) {
  struct Case {
    const char* name;
    std::function<int()> show;  // returns the result as a number
    int press;
    std::vector<std::wstring> buttons;  // in the box's order
    std::wstring caption;
    // The ask functions count as 1 for the positive button and 0 for the other, while message
    // returns the pressed button's id, such as IDRETRY.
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
    // No case expects -1, so a result that was never set cannot pass.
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
  // Long texts widen their buttons (the box's own layout may come after the hook's first look).
  strings[100] = u"&Noch einmal versuchen";
  strings[49] = u"Vorgang abbrechen";
  int narrowest = INT_MAX;
  std::optional<test::DialogSnapshot> retry = answered(
      [] { message(u"Gesperrt", u"Dateien", MB_RETRYCANCEL); },
      [&](const test::DialogSnapshot& box) {
        // Polls up to 40 times with 50 ms between, about 2 seconds, and stops as soon as both
        // texts fit. The smaller of the two values decides.
        for (int attempt = 0; attempt < 40; ++attempt) {
          narrowest = std::min(spareWidth(GetDlgItem(box.window, IDRETRY)), spareWidth(GetDlgItem(box.window, IDCANCEL)));
          if (narrowest >= 0) break;
          Sleep(50);
        }
        return IDCANCEL;
      });
  ASSERT_TRUE(retry);
  EXPECT_EQ(buttonTexts(*retry), (std::vector<std::wstring>{L"&Noch einmal versuchen", L"Vorgang abbrechen"}));
  EXPECT_GE(narrowest, 0) << "a button is narrower than its text";
  // Without the installer's caption a box without a caption of its own shows the product label.
  strings.erase(0);
  box = answered([] { message(u"Note", u"", MB_OK); }, IDOK);
  ASSERT_TRUE(box);
  EXPECT_EQ(box->caption, L"Ramparton Setup");
  // An empty language string leaves the system's text on the button.
  strings.erase(79);
  box = answered([] { askYesNo(u"Weiter?", u"Frage"); }, IDNO);
  ASSERT_TRUE(box);
  EXPECT_EQ(buttonTexts(*box)[1], L"Nein, danke");
  // Only checked for not being empty, since the system's word depends on the display language of
  // Windows.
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
  // No probe runs for this call or the empty text below. A box would wait here for a click, so the
  // test goes on only if the call returns by itself.
  errorBox(u"Not shown");
  EXPECT_FALSE(anyDialog());
  // Switched off again so that the empty text alone is what keeps the next box away.
  uiContext().automatic = false;
  errorBox(u"");  // an empty text shows nothing
  EXPECT_FALSE(anyDialog());
}

TEST_F(MessageBoxes, SilentModeShowsNothingAndGivesThePositiveAnswers) {
  uiContext().silent = uiContext().automatic = true;
  // This flag lets error boxes through in automatic mode; setting it here shows that silent mode
  // wins over it.
  uiContext().errorsWhenAutomatic = true;
  // The silent answer is 1 even for a yes/no box, not IDYES, which is 6.
  EXPECT_EQ(message(u"x", u"y", MB_YESNO), 1);
  EXPECT_TRUE(askYesNo(u"x", u"y"));
  EXPECT_TRUE(askOkCancel(u"x", u"y"));
  errorBox(u"x");
  EXPECT_FALSE(anyDialog());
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
          // Caught inside the lambda, so answered() still goes on to collect the probe's snapshot.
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

// Pixels of a window as it paints itself (whatever covers it on the shared test screen) that lie
// close to a colour.
int pixelsNear(HWND window, COLORREF colour) {
  // The window paints into a 32-bit memory bitmap, whose pixels are then compared one by one.
  RECT r;
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  BITMAPINFO info = {};
  // The negative height stores the top row first. At 32 bits a row needs no padding, so w * h
  // pixels lie in one run.
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
  std::uint32_t* bits = nullptr;
  HDC dc = CreateCompatibleDC(nullptr);
  HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
  HGDIOBJ old = SelectObject(dc, bitmap);
  PrintWindow(window, dc, 0);
  // GDI may still hold drawing calls back; they must be finished before the bits are read
  // directly.
  GdiFlush();
  int count = 0;
  for (int i = 0; i < w * h; ++i) {
    // The bitmap keeps red in the high byte and COLORREF in the low one, so channels are compared
    // singly. For a red of 46, values from 7 to 85 count as near.
    const int red = (bits[i] >> 16) & 0xFF, green = (bits[i] >> 8) & 0xFF, blue = bits[i] & 0xFF;
    if (std::abs(red - GetRValue(colour)) < 40 && std::abs(green - GetGValue(colour)) < 40 &&
        std::abs(blue - GetBValue(colour)) < 40)
      ++count;
  }
  // The bitmap must leave the DC before it is deleted, and `bits` is gone with it.
  SelectObject(dc, old);
  DeleteObject(bitmap);
  DeleteDC(dc);
  return count;
}

TEST_F(MessageBoxes, ButtonPicturesAreDrawnBesideTheTexts) {
  // The program's own resources and its manifest (the common controls that draw a picture beside
  // a button's text), as in the installer.
  HMODULE resources = LoadLibraryExW(test::setupProgramPath().c_str(), nullptr,
                                     LOAD_LIBRARY_AS_DATAFILE | LOAD_LIBRARY_AS_IMAGE_RESOURCE);
  ASSERT_NE(resources, nullptr);
  test::SetupManifestScope manifest;
  ASSERT_TRUE(manifest.active());
  uiContext().instance = resources;

  // Any two of these differ by at least 80 in some channel (green and blue by 114 in blue), so no
  // pixel counts as near to both.
  constexpr COLORREF kGreen = RGB(0x2E, 0x8B, 0x3E), kRed = RGB(0xC0, 0x39, 0x2B), kBlue = RGB(0x27, 0x69, 0xB0);
  struct Picture {
    // Number 0 stands for no picture: the button must hold no bitmap and show no pixel of the
    // colour.
    int id, number;
    COLORREF colour;
  };
  struct Case {
    const char* name;
    bool pictures;
    UINT type;
    std::vector<Picture> buttons;
  } cases[] = {
      {"yes/no: forward and cancel", true, MB_YESNO, {{IDYES, 4, kGreen}, {IDNO, 5, kRed}}},
      {"OK/cancel: forward and cancel", true, MB_OKCANCEL, {{IDOK, 4, kGreen}, {IDCANCEL, 5, kRed}}},
      {"retry/cancel: retry and cancel", true, MB_RETRYCANCEL, {{IDRETRY, 7, kBlue}, {IDCANCEL, 5, kRed}}},
      {"pictures off", false, MB_YESNO, {{IDYES, 0, kGreen}, {IDNO, 0, kRed}}},
  };
  for (const Case& c : cases) {
    uiContext().buttonPictures = c.pictures;
    std::vector<HBITMAP> expected;
    // Compared by handle further down, so buttonPicture has to return the very bitmap that the
    // box's button was given.
    for (const Picture& p : c.buttons) expected.push_back(p.number ? buttonPicture(p.number) : nullptr);
    std::vector<HBITMAP> shown;
    std::vector<int> drawn;
    // Fills `shown` and `drawn` by reference; the test reads them only after probe.get().
    auto probe = std::async(std::launch::async, [&] {
      std::optional<test::DialogSnapshot> box = test::waitForDialog(GetCurrentProcessId(), 10000);
      if (!box) return false;
      for (const Picture& p : c.buttons) {
        HWND button = GetDlgItem(box->window, p.id);
        shown.push_back(reinterpret_cast<HBITMAP>(SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0)));
        int count = 0;
        // Eight near pixels count as a drawn picture. A button without one is looked at once, as
        // there is nothing to wait for.
        for (int attempt = 0; attempt < 40 && count < 8; ++attempt) {  // until the box has painted
          count = pixelsNear(button, p.colour);
          if (count < 8 && !p.number) break;
          if (count < 8) Sleep(50);
        }
        drawn.push_back(count);
      }
      // The last button, No or Cancel, closes the box and lets message() below return.
      test::pressButton(*box, c.buttons.back().id);
      return true;
    });
    message(u"Pictures?", u"Pictures", c.type);
    ASSERT_TRUE(probe.get()) << c.name;
    ASSERT_EQ(shown.size(), c.buttons.size()) << c.name;
    for (size_t i = 0; i < c.buttons.size(); ++i) {
      EXPECT_EQ(shown[i], expected[i]) << c.name << " " << c.buttons[i].id;
      if (c.pictures) EXPECT_GE(drawn[i], 8) << c.name << " " << c.buttons[i].id;
      else EXPECT_EQ(drawn[i], 0) << c.name << " " << c.buttons[i].id;
    }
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
  // Kept aside so the background window can be destroyed before the first check that may leave the
  // test early.
  HWND owner = lastOwner;
  destroyBackgroundWindow();
  ASSERT_TRUE(box);
  EXPECT_EQ(owner, background);
  EXPECT_EQ(boxOwner(), nullptr);
}

}  // namespace
}  // namespace rp::ui
