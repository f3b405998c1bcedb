// The wizard pages of a real installer in a language with long words, in each of the four styles:
// every control stays inside its page, the page texts fit their controls, and the Browse button
// grows to hold its text without covering the folder text beside it.
#if __has_include("tests/support/installer_builder.h") && __has_include("tests/support/process_runner_win32.h")

#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Texts of the pages as a German translation gives them: longer than the English ones, and the
// Browse text long enough to need a wider button.
json germanStrings() {
  return {{"0", "Installation von <product>"},
          {"11", "Wählen Sie den Ordner, in den <product> installiert werden soll."},
          {"24", "Zielordner"},
          {"44", "Lizenzvereinbarung"},
          {"45", "Ich &stimme zu"},
          {"46", "Ich stimme &nicht zu"},
          {"47", "Bitte lesen Sie die folgende Lizenzvereinbarung. Sie müssen ihr zustimmen, um <product> zu installieren."},
          {"48", "&Weiter >"},
          {"49", "Abbrechen"},
          {"51", "Bitte lesen Sie die folgenden Informationen sorgfältig, bevor Sie mit der Installation fortfahren."},
          {"52", "&Ordner durchsuchen..."},
          {"88", "Wählen Sie den Startmenü-Ordner für die Verknüpfungen von <product>."},
          {"90", "&Installieren"},
          {"92", "Benötigter Speicherplatz:"},
          {"93", "Verfügbarer Speicherplatz:"}};
}

struct Placed {
  int id;
  RECT rect;  // client coordinates of the page
  LONG style;
  std::wstring cls, text;
};

BOOL CALLBACK collect(HWND child, LPARAM out) {
  auto* all = reinterpret_cast<std::vector<Placed>*>(out);
  HWND page = GetParent(child);
  Placed p{GetDlgCtrlID(child), {}, GetWindowLongW(child, GWL_STYLE), {}, test::controlText(page, GetDlgCtrlID(child))};
  if (!IsWindowVisible(child)) return TRUE;
  GetWindowRect(child, &p.rect);
  MapWindowPoints(nullptr, page, reinterpret_cast<POINT*>(&p.rect), 2);
  wchar_t cls[64] = {};
  GetClassNameW(child, cls, 64);
  p.cls = cls;
  all->push_back(p);
  return TRUE;
}

// The page font as the templates ask for it ("MS Shell Dlg", 10 points), measured here: the
// runtime's font handles do not cross the process boundary.
SIZE measure(const std::wstring& text, int width, bool wrap) {
  HDC dc = GetDC(nullptr);
  HFONT font = CreateFontW(-MulDiv(10, GetDeviceCaps(dc, LOGPIXELSY), 72), 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE,
                           DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH,
                           L"MS Shell Dlg");
  HGDIOBJ old = SelectObject(dc, font);
  RECT r = {0, 0, wrap ? width : 10000, 0};
  DrawTextW(dc, text.c_str(), -1, &r, DT_CALCRECT | (wrap ? DT_WORDBREAK | DT_NOPREFIX : DT_SINGLELINE));
  SelectObject(dc, old);
  DeleteObject(font);
  ReleaseDC(nullptr, dc);
  return {r.right, r.bottom};
}

bool mayOverhangRight(const Placed& p) {
  return p.id == 1042 || p.id == 1023 || p.id == 1025 || p.id == 1027 || p.id == 1029 ||
         (p.cls == L"Static" && (p.style & SS_TYPEMASK) == SS_ETCHEDHORZ);
}

class PageLayout : public test::ProductInstallTest {};

TEST_F(PageLayout, LongTranslatedTextsFitTheirControlsInEveryStyle) {
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    prepare("RpE2ePageLayout" + std::to_string(style));
    json& j = project->json();
    j["options"]["skipGreeting"] = true;
    j["options"]["noBackgroundWindow"] = true;
    j["options"]["chooseFolder"] = true;
    j["options"]["chooseStartMenuFolder"] = true;
    j["product"]["startMenuFolder"] = "Ramparton Layout";
    j["wizard"]["pageStyle"] = style;
    j["wizard"]["licences"] = json::array({json{{"text", "Lizenz"}}});
    j["wizard"]["readmes"] = json::array({json{{"text", "Informationen"}}});
    j["languages"] = json::array({json{{"name", "Deutsch"}, {"strings", germanStrings()}}});
    project->file("a.txt", "a");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    int pagesSeen = 0;
    std::string answered;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup, L""),
        [&](const test::DialogSnapshot& d) {
          answered += std::string(d.caption.begin(), d.caption.end()) + (GetDlgItem(d.window, 1001) ? " page\n" : " box\n");
          if (!GetDlgItem(d.window, 1001)) return IDOK;  // a message box
          if (GetDlgItem(d.window, 1036)) {  // the space texts are filled in after the page is shown
            for (int i = 0; i < 100 && test::controlText(d.window, 1037).empty(); ++i) Sleep(50);
          }
          ++pagesSeen;
          RECT client{};
          GetClientRect(d.window, &client);
          std::vector<Placed> controls;
          EnumChildWindows(d.window, collect, reinterpret_cast<LPARAM>(&controls));
          const Placed* folderText = nullptr;
          const Placed* browse = nullptr;
          for (const Placed& c : controls) {
            SCOPED_TRACE(std::string(d.caption.begin(), d.caption.end()) + " control " + std::to_string(c.id));
            EXPECT_GE(c.rect.left, 0);
            EXPECT_GE(c.rect.top, 0);
            EXPECT_LE(c.rect.bottom, client.bottom);
            if (!mayOverhangRight(c)) EXPECT_LE(c.rect.right, client.right);
            const int width = c.rect.right - c.rect.left, height = c.rect.bottom - c.rect.top;
            if (c.cls == L"Static" && (c.style & SS_TYPEMASK) == SS_LEFT && !c.text.empty()) {
              const SIZE need = measure(c.text, width, true);
              EXPECT_LE(need.cy, height) << "needs " << need.cy << " of " << height;
            }
            if (c.cls == L"Button" && (c.style & BS_TYPEMASK) <= BS_DEFPUSHBUTTON && !c.text.empty()) {
              const SIZE need = measure(c.text, 0, false);
              EXPECT_GE(width, need.cx + 12) << "text " << need.cx << " in " << width;
            }
            if (c.id == 1015) folderText = &c;
            if (c.id == 1013) browse = &c;
          }
          if (folderText && browse) {
            const bool sameLine = folderText->rect.top < browse->rect.bottom && folderText->rect.bottom > browse->rect.top;
            if (sameLine) EXPECT_LE(folderText->rect.right, browse->rect.left);
          }
          return 1001;
        },
        120000);
    ASSERT_TRUE(run.ended);
    // Licence, readme, destination and start menu; the end of the run is a box without options.
    EXPECT_EQ(pagesSeen, 4) << answered;
  }
}

}  // namespace
}  // namespace rp

#endif
