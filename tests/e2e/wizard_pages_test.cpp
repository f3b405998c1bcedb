// End-to-end runs of the interactive installer and uninstaller driven only through their pages:
// every page's texts by control id in each of the four styles (two languages with distinctive
// strings, switched on the language page), the start-menu page's live validation, the password
// page, an RTF licence, the summary's launch option, and the uninstaller's confirmation and
// support offer. Automatic and silent runs show none of the pages.
#if __has_include("tests/support/installer_builder.h") && __has_include("tests/support/process_runner_win32.h")

#include <windows.h>
#include <shlobj.h>
#include <commctrl.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/page_picture_win32.h"
#include "tests/support/process_runner_win32.h"
#include "tests/support/product_install_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::readText;
using test::registryText;
using test::wide;

// The numbers the pages show; each language gives them as "<letter><number>".
const int kPageStrings[] = {0, 1, 11, 24, 42, 43, 44, 45, 46, 47, 48, 49, 50, 51, 52, 53, 55, 65,
                            82, 83, 84, 85, 87, 88, 89, 90, 92, 93, 94, 95, 103, 104, 105, 109, 110};

// Builds the string table of one test language, so that a page's text shows both its language and
// its string number: letter "B" and number 48 give "B48".
json languageStrings(const std::string& letter) {
  json strings = json::object();
  for (int n : kPageStrings) strings[std::to_string(n)] = letter + std::to_string(n);
  // Replaces the plain "105" set by the loop. The greeting page fills the address into the bare
  // <a> tag, so the string has to carry one.
  strings["105"] = letter + "105 <a>link</a>";
  return strings;
}

// The expected counterpart of languageStrings: s(L"B", 48) is L"B48". String 105 is the exception,
// since its table entry also holds link markup.
std::wstring s(const wchar_t* letter, int number) { return letter + std::to_wstring(number); }

// Pages are told apart by the controls they contain. Some ids occur on several pages, so the order
// in which callers test them matters.
bool has(HWND dialog, int id) { return GetDlgItem(dialog, id) != nullptr; }

// What a page showed: its caption and the texts of the controls asked for.
struct SeenPage {
  std::wstring kind, caption;
  std::map<int, std::wstring> texts;
  std::map<int, bool> visible;
  bool sunkenStrip = false;   // the picture strip's frame
  bool forwardDefault = false;  // 1001 is the default button (Enter presses it)
};

SeenPage look(HWND dialog, const std::wstring& kind, std::initializer_list<int> ids) {
  SeenPage page{kind, {}, {}, {}};
  wchar_t caption[512] = {};
  GetWindowTextW(dialog, caption, 511);
  page.caption = caption;
  if (HWND strip = GetDlgItem(dialog, 1021)) page.sunkenStrip = (GetWindowLongW(strip, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0;
  page.forwardDefault = LOWORD(SendMessageW(dialog, DM_GETDEFID, 0, 0)) == 1001;
  for (int id : ids) {
    page.texts[id] = test::controlText(dialog, id);
    page.visible[id] = IsWindowVisible(GetDlgItem(dialog, id)) != FALSE;
  }
  return page;
}

// Waits until the dialog's control shows a non-empty text (texts set after the page is shown).
std::wstring waitForText(HWND dialog, int id) {
  // 100 tries of 50 ms make about five seconds. After that the empty result lets the caller's
  // comparison fail instead of hanging the test.
  for (int i = 0; i < 100; ++i) {
    std::wstring text = test::controlText(dialog, id);
    if (!text.empty()) return text;
    Sleep(50);
  }
  return {};
}

// With RP_SCREENSHOTS set to a folder (scripts/screenshots_wizard.sh), each page is also saved
// there as a bitmap of the screen area it covers.
void savePicture(HWND window, const std::wstring& name) {
  wchar_t folder[MAX_PATH] = {};
  if (!GetEnvironmentVariableW(L"RP_SCREENSHOTS", folder, MAX_PATH)) return;
  test::savePicture(window, std::wstring(folder) + L"\\" + name + L".bmp");
}

// The shared product fixture, with a temporary folder per product (the uninstallers remove
// themselves through a batch of one fixed name there) and no background window.
class WizardPages : public test::ProductInstallTest {
 protected:
  void prepare(const std::string& name) {
    ProductInstallTest::prepare(name);
    temp = fs::path("C:\\rp-e2e\\temp") / name;
    fs::create_directories(temp);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
    project->json()["options"]["noBackgroundWindow"] = true;
  }
  std::wstring commandLine(const test::BuiltInstaller& setup, const std::wstring& mode = L"") const {
    return ProductInstallTest::commandLine(setup, mode);
  }
  std::wstring uninstallLine() const {
    return test::quotedPath((uninstallFolder() / "uninstall.exe").wstring()) + L" /u:\"" + wide(product) + L"\"";
  }

  fs::path temp;
};

TEST_F(WizardPages, InteractiveInstallAndUninstallThroughThePagesInEveryStyle) {
  const fs::path probe = test::toolProgramPath(L"system_probe");
  for (int style = 0; style < 4; ++style) {
    SCOPED_TRACE("style " + std::to_string(style));
    prepare("RpE2eWizardStyle" + std::to_string(style));
    json& j = project->json();
    j["wizard"]["pageStyle"] = style;
    j["wizard"]["headerText"] = "Heading of <product>";
    j["wizard"]["greetingLink"] = "https://example.invalid/help";
    j["wizard"]["licences"] = json::array({{{"text", "Licence text of <product>"}}});
    j["wizard"]["readmes"] = json::array({{{"text", "Readme text"}}});
    // The summary's launch option: the probe writes its working folder to a file.
    j["wizard"]["endProgram"] = "\"" + probe.string() + "\" cwd \"" + (folder / "launched.txt").string() + "\"";
    j["options"]["chooseFolder"] = true;
    j["options"]["chooseStartMenuFolder"] = true;
    j["options"]["flags2"] = "0x4";  // the launch option starts checked
    j["options"]["flagsHigh"] = "0x100000";  // program icons on the pages and the greeting box
    j["product"]["supportOffer"] = "https://example.invalid/support";
    j["languages"] = json::array({{{"name", "English"}, {"strings", languageStrings("A")}},
                                  {{"name", "Zweite"}, {"strings", languageStrings("B")}}});
    project->file("app.txt", "installed");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;

    std::vector<SeenPage> pages;
    std::map<std::wstring, std::wstring> switched;  // language page texts after the switch
    bool centred = false, startMenuRule = false;
    const std::wstring shot = L"style" + std::to_wstring(style) + L"-";
    auto answer = [&](const test::DialogSnapshot& d) -> int {
      HWND h = d.window;
      savePicture(h, shot + std::to_wstring(pages.size()) + (pages.empty() ? L"-language-A" : L"-B"));
      if (has(h, 1017)) {
        pages.push_back(look(h, L"language", {1009, 1001, 1003, 1034, 1035}));
        RECT r{}, area{};
        GetWindowRect(h, &r);
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
        centred = std::abs((r.left + r.right) - (area.left + area.right)) <= 2 &&
                  std::abs((r.top + r.bottom) - (area.top + area.bottom)) <= 2 && GetWindow(h, GW_OWNER) == nullptr;
        // Choosing the second language switches every text at once.
        SendMessageW(GetDlgItem(h, 1017), LB_SETCURSEL, 1, 0);
        SendMessageW(h, WM_COMMAND, MAKEWPARAM(1017, LBN_SELCHANGE), reinterpret_cast<LPARAM>(GetDlgItem(h, 1017)));
        for (int id : {1009, 1001, 1003}) switched[std::to_wstring(id)] = test::controlText(h, id);
        wchar_t caption[256] = {};
        GetWindowTextW(h, caption, 255);
        switched[L"caption"] = caption;
        savePicture(h, shot + L"0-language-B");
        return 1001;
      }
      if (has(h, 1040)) {
        pages.push_back(look(h, L"greeting", {1009, 1040, 1001, 1003, 1035}));
        return 1001;
      }
      if (has(h, 1005)) {
        pages.push_back(look(h, L"document", {1009, 1005, 1001, 1003, 1035}));
        return 1001;
      }
      if (has(h, 1036)) {
        SeenPage page = look(h, L"destination", {1009, 1015, 1013, 1001, 1003, 1035});
        page.texts[1036] = waitForText(h, 1036);
        page.texts[1037] = waitForText(h, 1037);
        pages.push_back(page);
        return 1001;
      }
      if (has(h, 1015)) {
        pages.push_back(look(h, L"start menu", {1009, 1015, 1001, 1003, 1013, 1035}));
        bool ok = true;
        for (auto [text, enabled] : {std::pair{L"Tools:App", false}, std::pair{L"\\Tools", false},
                                     std::pair{L"Tools\\\\App", false}, std::pair{L"Tools\\My App", true}}) {
          test::setControlText(h, 1015, text);
          ok = ok && (IsWindowEnabled(GetDlgItem(h, 1001)) != FALSE) == enabled;
        }
        startMenuRule = ok;
        return 1001;
      }
      if (has(h, 1025)) {
        pages.push_back(look(h, L"summary", {1009, 1001, 1025, 1023, 1029, 1027, 1035}));
        pages.back().visible[-1] = IsDlgButtonChecked(h, 1025) == BST_CHECKED;
        return 1001;
      }
      // A box: its text, its button texts, and (the greeting with program icons) its pictures.
      SeenPage box{L"box", d.caption, {{0, d.text()}, {IDOK, test::controlText(h, IDOK)}, {IDCANCEL, test::controlText(h, IDCANCEL)}}, {}};
      box.visible[IDOK] = SendMessageW(GetDlgItem(h, IDOK), BM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
      box.visible[IDCANCEL] = SendMessageW(GetDlgItem(h, IDCANCEL), BM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
      pages.push_back(box);
      return IDOK;
    };
    test::AnsweredRun run = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup), answer, 120000);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(centred);
    EXPECT_TRUE(startMenuRule);
    EXPECT_EQ(readText(folder / "app.txt"), "installed");
    EXPECT_EQ(registryText(key(), L"ProductStartMenu"), L"Tools\\My App");

    // The pages in their order, their texts by control id: first language A, then B.
    const bool band = style == 2;
    const std::wstring heading = L"Heading of " + wide(product);
    std::vector<std::wstring> kinds;
    for (const SeenPage& p : pages) kinds.push_back(p.kind);
    const std::wstring greetingKind = style == 0 ? L"box" : L"greeting";
    ASSERT_EQ(kinds, (std::vector<std::wstring>{L"language", greetingKind, L"document", L"document", L"destination",
                                                L"start menu", L"summary"}));
    // The picture strip: sunken on the strip pages, flat on the panel pages (the default frame).
    for (const SeenPage& p : pages) {
      if (p.kind == L"box") continue;
      EXPECT_EQ(p.sunkenStrip, style == 1) << std::string(p.kind.begin(), p.kind.end());
    }
    const SeenPage& language = pages[0];
    EXPECT_EQ(language.caption, band ? s(L"A", 65) : s(L"A", 0));
    EXPECT_EQ(language.texts.at(1009), s(L"A", 82));
    EXPECT_EQ(language.texts.at(1001), s(L"A", 48));
    EXPECT_EQ(language.texts.at(1003), s(L"A", 49));
    if (band) {
      EXPECT_EQ(language.texts.at(1034), heading);
      EXPECT_EQ(language.texts.at(1035), s(L"A", 94));
    }
    EXPECT_EQ(switched[L"1009"], s(L"B", 82));
    EXPECT_EQ(switched[L"1001"], s(L"B", 48));
    EXPECT_EQ(switched[L"1003"], s(L"B", 49));
    EXPECT_EQ(switched[L"caption"], band ? s(L"B", 65) : s(L"B", 0));

    const SeenPage& greeting = pages[1];
    if (style == 0) {
      EXPECT_EQ(greeting.caption, s(L"B", 65));
      EXPECT_EQ(greeting.texts.at(0), s(L"B", 1));
      // A box of the family: Cancel says string 49 of the chosen language, OK keeps its text;
      // with program icons it has the forward and cancel pictures. (Under Wine another process
      // reads no window's icon: WM_GETICON answers 0 across processes.)
      EXPECT_EQ(greeting.texts.at(IDCANCEL), s(L"B", 49));
      EXPECT_EQ(greeting.texts.at(IDOK), L"OK");
      EXPECT_TRUE(greeting.visible.at(IDOK));
      EXPECT_TRUE(greeting.visible.at(IDCANCEL));
    } else {
      EXPECT_EQ(greeting.caption, s(L"B", 65));
      EXPECT_EQ(greeting.texts.at(1009), (band ? L"\r\n\r\n" : L"") + s(L"B", 1));
      EXPECT_EQ(greeting.texts.at(1040), L"B105 <a href=\"https://example.invalid/help\">link</a>");
      EXPECT_EQ(greeting.texts.at(1001), s(L"B", 48));
      EXPECT_EQ(greeting.texts.at(1003), s(L"B", 49));
      if (band) { EXPECT_EQ(greeting.texts.at(1035), s(L"B", 103)); }
    }
    const SeenPage& licence = pages[2];
    EXPECT_EQ(licence.caption, band ? s(L"B", 65) : s(L"B", 44));
    EXPECT_EQ(licence.texts.at(1009), s(L"B", 47));
    EXPECT_EQ(licence.texts.at(1005), L"Licence text of " + wide(product));
    EXPECT_EQ(licence.texts.at(1001), s(L"B", 45));
    EXPECT_EQ(licence.texts.at(1003), s(L"B", 46));
    if (band) { EXPECT_EQ(licence.texts.at(1035), s(L"B", 44)); }
    const SeenPage& readme = pages[3];
    EXPECT_EQ(readme.caption, band ? s(L"B", 65) : s(L"B", 50));
    EXPECT_EQ(readme.texts.at(1009), s(L"B", 51));
    EXPECT_EQ(readme.texts.at(1005), L"Readme text");
    EXPECT_EQ(readme.texts.at(1001), s(L"B", 48));
    // Enter accepts the readme, not the licence; the other pages go forward with it.
    EXPECT_FALSE(licence.forwardDefault);
    for (const SeenPage& p : pages)
      if (p.kind != L"box" && &p != &licence) { EXPECT_TRUE(p.forwardDefault) << std::string(p.kind.begin(), p.kind.end()); }
    const SeenPage& destination = pages[4];
    EXPECT_EQ(destination.caption, band ? s(L"B", 65) : s(L"B", 24));
    EXPECT_EQ(destination.texts.at(1009), s(L"B", 11));
    EXPECT_EQ(destination.texts.at(1015), folder.wstring());
    EXPECT_EQ(destination.texts.at(1013), s(L"B", 52));
    EXPECT_EQ(destination.texts.at(1001), s(L"B", 48));  // the start-menu page follows
    EXPECT_EQ(destination.texts.at(1003), s(L"B", 49));
    EXPECT_EQ(destination.texts.at(1036).rfind(s(L"B", 92) + L" ", 0), 0u) << destination.texts.at(1036);
    EXPECT_EQ(destination.texts.at(1037).rfind(s(L"B", 93) + L" ", 0), 0u) << destination.texts.at(1037);
    const SeenPage& startMenu = pages[5];
    EXPECT_EQ(startMenu.caption, band ? s(L"B", 65) : s(L"B", 89));
    EXPECT_EQ(startMenu.texts.at(1009), s(L"B", 88));
    EXPECT_EQ(startMenu.texts.at(1015), wide(product));
    EXPECT_EQ(startMenu.texts.at(1001), s(L"B", 90));
    EXPECT_EQ(startMenu.texts.at(1013), s(L"B", 52));
    const SeenPage& summary = pages[6];
    EXPECT_EQ(summary.caption, band ? s(L"B", 65) : s(L"B", 43));
    EXPECT_EQ(summary.texts.at(1009), s(L"B", 42));
    EXPECT_EQ(summary.texts.at(1001), s(L"B", 95));
    EXPECT_EQ(summary.texts.at(1025), s(L"B", 84));
    EXPECT_TRUE(summary.visible.at(1025));
    EXPECT_TRUE(summary.visible.at(-1));  // checked, as ProductFlags2 0x04 asks
    for (int hidden : {1023, 1029, 1027}) EXPECT_FALSE(summary.visible.at(hidden)) << hidden;
    // The launch option started the program in the installation folder.
    bool launched = false;
    for (int i = 0; i < 100 && !launched; ++i, Sleep(100)) launched = fs::exists(folder / "launched.txt");
    EXPECT_TRUE(launched);

    // Uninstall answered No: nothing is removed. Then Yes, and the support offer declined.
    const fs::path uninstaller = folder / "Uninstall" / "uninstall.exe";
    ASSERT_TRUE(fs::exists(uninstaller));
    test::AnsweredRun no = test::runAnsweringDialogs(uninstaller.wstring(), uninstallLine(),
                                                     [](const test::DialogSnapshot&) { return IDNO; }, 60000);
    ASSERT_TRUE(no.ended);
    EXPECT_EQ(no.exitCode, 1u);
    ASSERT_EQ(no.dialogs.size(), 1u);
    EXPECT_EQ(no.dialogs[0].caption, s(L"B", 55));
    EXPECT_EQ(no.dialogs[0].text(), s(L"B", 53));
    EXPECT_EQ(readText(folder / "app.txt"), "installed");

    std::map<int, std::wstring> offer;
    std::wstring offerCaption;
    test::AnsweredRun yes = test::runAnsweringDialogs(
        uninstaller.wstring(), uninstallLine(),
        [&](const test::DialogSnapshot& d) {
          if (!has(d.window, 1009) || has(d.window, 1017)) return IDYES;
          offerCaption = d.caption;
          savePicture(d.window, shot + L"support-offer-B");
          for (int id : {1009, 1001, 1003}) offer[id] = test::controlText(d.window, id);
          return 1003;  // uninstall after all
        },
        120000);
    ASSERT_TRUE(yes.ended);
    EXPECT_EQ(yes.exitCode, 0u);
    EXPECT_EQ(offerCaption, s(L"B", 110));
    EXPECT_EQ(offer[1009], s(L"B", 109));
    EXPECT_EQ(offer[1001], s(L"B", 110));
    EXPECT_EQ(offer[1003], s(L"B", 104));
    EXPECT_FALSE(fs::exists(folder / "app.txt"));
    EXPECT_EQ(registryText(key(), L"InstallLocation"), L"<missing>");
  }
}

// The kind of page a dialog is, by the controls it has ("box" for a message box).
std::wstring pageKind(HWND h) {
  // 1036 must be tested before 1015, because the destination page contains both.
  if (has(h, 1017)) return L"language";
  if (has(h, 1040)) return L"greeting";
  // Licence and readme have the same controls and differ in the forward button's label. This works
  // with the built-in English strings; a project with its own string 45 would see its licence
  // reported as a readme.
  if (has(h, 1005)) return test::controlText(h, 1001) == L"I &agree" ? L"licence" : L"readme";
  if (has(h, 1036)) return L"destination";
  if (has(h, 1015)) return L"start menu";
  if (has(h, 1019)) return L"password";
  if (has(h, 1025)) return L"summary";
  return L"box";
}

TEST_F(WizardPages, CancelOnAnyPageEndsTheRunAndOnlyThePasswordToStartMenuPagesShowTheNotice) {
  struct Case {
    const wchar_t* page;  // the page answered with Cancel
    int style;
    bool notice;          // the cancel notice (string 98 under 111) follows
    bool close = false;   // closed with the title bar's Close instead
  } cases[] = {
      {L"language", 1, false}, {L"greeting", 1, false}, {L"box", 0, false},  // the greeting box of style 0
      {L"password", 1, true},  {L"licence", 2, true},   {L"readme", 3, true},    {L"destination", 0, true},
      {L"start menu", 1, true},
      // Closing a page counts as its Cancel.
      {L"language", 2, false, true}, {L"greeting", 3, false, true}, {L"password", 1, true, true},
      {L"licence", 1, true, true},    {L"destination", 3, true, true}, {L"start menu", 2, true, true},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.page, c.page + wcslen(c.page)) + (c.close ? " closed" : ""));
    prepare("RpE2eWizardCancel" + std::to_string(index++));
    json& j = project->json();
    j["wizard"]["pageStyle"] = c.style;
    j["wizard"]["licences"] = json::array({{{"text", "Licence"}}});
    j["wizard"]["readmes"] = json::array({{{"text", "Readme"}}});
    if (std::wstring(c.page) == L"password") j["wizard"]["password"] = "Secret";
    j["options"]["chooseFolder"] = true;
    j["options"]["chooseStartMenuFolder"] = true;
    j["languages"] = json::array({{{"name", "English"}}, {{"name", "Zweite"}}});
    project->file("c.txt", "c");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    bool cancelled = false;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup),
        [&](const test::DialogSnapshot& d) {
          const std::wstring kind = pageKind(d.window);
          if (!cancelled && kind == c.page) {
            cancelled = true;
            if (c.close) {
              PostMessageW(d.window, WM_SYSCOMMAND, SC_CLOSE, 0);
              return 0;
            }
            return kind == L"box" ? IDCANCEL : 1003;
          }
          return kind == L"box" ? IDOK : 1001;
        },
        120000);
    ASSERT_TRUE(run.ended);
    EXPECT_TRUE(cancelled);
    EXPECT_EQ(run.exitCode, 1u);
    ASSERT_FALSE(run.dialogs.empty());
    const bool notice = run.dialogs.back().caption == L"Cancelled" &&
                        run.dialogs.back().text() == L"The installation has been cancelled.";
    EXPECT_EQ(notice, c.notice);
    EXPECT_FALSE(fs::exists(folder / "c.txt"));
  }
}

// Language strings 63 and 64 lead the licence and readme lists; every non-empty text is one page,
// licences first, with the placeholders filled in.
TEST_F(WizardPages, DocumentPagesAreTheLeadStringsThenTheNonEmptyTextsLicencesFirst) {
  prepare("RpE2eWizardDocuments");
  json& j = project->json();
  j["wizard"]["pageStyle"] = 1;
  j["options"]["skipGreeting"] = true;
  j["wizard"]["licences"] =
      json::array({{{"text", ""}}, {{"text", "First licence of <product>"}}, {{"text", "Second licence"}}});
  j["wizard"]["readmes"] = json::array({{{"text", "Readme one"}}, {{"text", ""}}});
  j["languages"] =
      json::array({{{"name", "English"}, {"strings", {{"63", "Lead licence of <product>"}, {"64", "Lead readme"}}}}});
  project->file("d.txt", "d");
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  std::vector<std::pair<std::wstring, std::wstring>> documents;
  test::AnsweredRun run = test::runAnsweringDialogs(
      setup.path.wstring(), commandLine(setup),
      [&](const test::DialogSnapshot& d) {
        const std::wstring kind = pageKind(d.window);
        if (kind == L"licence" || kind == L"readme") documents.emplace_back(kind, test::controlText(d.window, 1005));
        return kind == L"box" ? IDOK : 1001;
      },
      120000);
  ASSERT_TRUE(run.ended);
  const std::wstring name = wide(product);
  const std::vector<std::pair<std::wstring, std::wstring>> expected = {
      {L"licence", L"Lead licence of " + name}, {L"licence", L"First licence of " + name},
      {L"licence", L"Second licence"},          {L"readme", L"Lead readme"},
      {L"readme", L"Readme one"}};
  EXPECT_EQ(documents, expected);
  EXPECT_EQ(readText(folder / "d.txt"), "d");
}

TEST_F(WizardPages, MustUninstallPageIsShownEvenInAutomaticModeNotInSilentModeAndItsCancelChangesNothing) {
  prepare("RpE2eWizardMustUninstall");
  project->file("v.txt", "one");
  test::BuiltInstaller first = project->build();
  ASSERT_TRUE(first.ok) << first.error;
  ASSERT_EQ(test::runProcess(first.path.wstring(), commandLine(first, L"/silent"), 120000).exitCode, 1u);
  ASSERT_EQ(readText(folder / "v.txt"), "one");

  newProject();
  project->json()["options"]["flags"] = "0x45";  // the previous version must be removed first
  project->json()["options"]["noBackgroundWindow"] = true;
  project->json()["options"]["skipGreeting"] = true;  // the interactive run below starts with the box
  project->file("v.txt", "two");
  test::BuiltInstaller second = project->build();
  ASSERT_TRUE(second.ok) << second.error;
  std::map<int, std::wstring> texts;
  test::AnsweredRun run = test::runAnsweringDialogs(
      second.path.wstring(), commandLine(second, L"/a"),
      [&](const test::DialogSnapshot& d) {
        for (int id : {1009, 1001, 1003}) texts[id] = test::controlText(d.window, id);
        return 1003;
      },
      120000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_EQ(run.dialogs.size(), 1u);
  EXPECT_EQ(run.dialogs[0].caption, L"Error");  // string 21
  EXPECT_EQ(texts[1009], L"A previous version of RpE2eWizardMustUninstall must be removed before this version can be installed.");
  EXPECT_EQ(texts[1001], L"&Uninstall");  // string 104
  EXPECT_EQ(texts[1003], L"Cancel");      // string 49
  EXPECT_EQ(readText(folder / "v.txt"), "one");
  // Closing the box counts as its Cancel, also without automatic mode.
  test::AnsweredRun closed = test::runAnsweringDialogs(
      second.path.wstring(), commandLine(second),
      [](const test::DialogSnapshot& d) {
        PostMessageW(d.window, WM_SYSCOMMAND, SC_CLOSE, 0);
        return 0;
      },
      120000);
  ASSERT_TRUE(closed.ended);
  EXPECT_EQ(closed.exitCode, 1u);
  ASSERT_EQ(closed.dialogs.size(), 1u);
  EXPECT_NE(closed.dialogs[0].button(L"&Uninstall"), nullptr);  // the must-uninstall box, nothing after it
  EXPECT_EQ(readText(folder / "v.txt"), "one");
  // A silent run shows no window: it ends at once, as a cancelled page does.
  test::AnsweredRun silent = test::runAnsweringDialogs(second.path.wstring(), commandLine(second, L"/silent"), nullptr, 120000);
  ASSERT_TRUE(silent.ended);
  EXPECT_EQ(silent.exitCode, 1u);
  EXPECT_TRUE(silent.dialogs.empty());
  EXPECT_EQ(readText(folder / "v.txt"), "one");
}

TEST_F(WizardPages, AcceptedSupportOfferEndsTheUninstallationWithoutRemovingAnythingAndItsRowFitsItsTexts) {
  prepare("RpE2eWizardSupport");
  project->json()["product"]["supportOffer"] = "http://127.0.0.1:9/support";
  // A long text on the get-support button: the box's row grows to hold it.
  const std::wstring getHelp = L"Get help from the makers of this product first";
  project->json()["languages"] = json::array({{{"name", "English"}, {"strings", {{"110", "Get help from the makers of this product first"}}}}});
  project->file("k.txt", "kept");
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  ASSERT_EQ(test::runProcess(setup.path.wstring(), commandLine(setup, L"/silent"), 120000).exitCode, 1u);
  const fs::path uninstaller = folder / "Uninstall" / "uninstall.exe";
  ASSERT_TRUE(fs::exists(uninstaller));
  bool offered = false, rowGrew = false;
  test::AnsweredRun run = test::runAnsweringDialogs(
      uninstaller.wstring(), uninstallLine(),
      [&](const test::DialogSnapshot& d) {
        if (!has(d.window, 1009)) return IDYES;  // the confirmation question
        offered = d.caption == getHelp && test::controlText(d.window, 1009).rfind(L"Before you remove", 0) == 0 &&
                  test::controlText(d.window, 1001) == getHelp;
        // Both buttons are as wide in the template; the long one grew to its left, keeping the
        // order and the row's right edge.
        RECT help{}, uninstall{}, box{};
        GetWindowRect(GetDlgItem(d.window, 1001), &help);
        GetWindowRect(GetDlgItem(d.window, 1003), &uninstall);
        GetWindowRect(d.window, &box);
        rowGrew = help.right - help.left > 2 * (uninstall.right - uninstall.left) && help.right <= uninstall.left &&
                  help.left >= box.left;
        return 1001;
      },
      120000);
  ASSERT_TRUE(run.ended);
  EXPECT_TRUE(offered);
  EXPECT_TRUE(rowGrew);
  EXPECT_EQ(run.exitCode, 0u);
  EXPECT_EQ(readText(folder / "k.txt"), "kept");
  EXPECT_NE(registryText(key(), L"InstallLocation"), L"<missing>");
}

TEST_F(WizardPages, TwoHundredLanguagesWithLongNamesAndTheFolderLimits) {
  prepare("RpE2eWizardLimits");
  json languages = json::array();
  for (int i = 0; i < 200; ++i)
    languages.push_back({{"name", "Language " + std::to_string(i) + " " + std::string(120, 'x')}});
  // The matching name sits at the very end, so a list that simply preselects its first entry fails
  // the check for index 199.
  languages[199]["name"] = "English";
  project->json()["languages"] = languages;
  project->json()["options"]["skipGreeting"] = true;
  project->json()["options"]["chooseFolder"] = true;
  project->json()["options"]["chooseStartMenuFolder"] = true;
  project->file("l.txt", "l");
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  // The starting values differ from the expected ones, so a page that never appears fails the test
  // as well.
  LRESULT count = 0, selected = -1, folderLimit = 0, menuLimit = 0;
  test::AnsweredRun run = test::runAnsweringDialogs(
      setup.path.wstring(), commandLine(setup),
      [&](const test::DialogSnapshot& d) {
        const std::wstring kind = pageKind(d.window);
        if (kind == L"language") {
          count = SendMessageW(GetDlgItem(d.window, 1017), LB_GETCOUNT, 0, 0);
          selected = SendMessageW(GetDlgItem(d.window, 1017), LB_GETCURSEL, 0, 0);
        }
        if (kind == L"destination") folderLimit = SendMessageW(GetDlgItem(d.window, 1015), EM_GETLIMITTEXT, 0, 0);
        if (kind == L"start menu") menuLimit = SendMessageW(GetDlgItem(d.window, 1015), EM_GETLIMITTEXT, 0, 0);
        return kind == L"box" ? IDOK : 1001;
      },
      120000);
  ASSERT_TRUE(run.ended);
  EXPECT_EQ(count, 200);
  EXPECT_EQ(selected, 199);  // the user's language (English under Wine)
  EXPECT_EQ(folderLimit, 259);
  EXPECT_EQ(menuLimit, 259);
  EXPECT_EQ(readText(folder / "l.txt"), "l");
}

// The language page lists the payload's names in table order and selects the user's language
// (English under Wine), else "English", else the first; its Cancel ends the run without the notice.
TEST_F(WizardPages, LanguagePageListsTheNamesInOrderAndPreselectsTheUsersLanguageElseEnglishElseTheFirst) {
  struct Case {
    std::vector<std::string> names;
    LRESULT selected;
  } cases[] = {
      {{"Deutsch", "Fran\xC3\xA7" "ais"}, 0},
      {{"Deutsch", "English", "Fran\xC3\xA7" "ais"}, 1},
      {{"Fran\xC3\xA7" "ais", "Nederlands", "english"}, 2},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.names.front() + " ... " + c.names.back());
    prepare("RpE2eWizardLanguage" + std::to_string(index++));
    json languages = json::array();
    for (const std::string& name : c.names) languages.push_back({{"name", name}});
    project->json()["languages"] = languages;
    project->file("g.txt", "g");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    std::vector<std::wstring> listed;
    LRESULT selected = -1;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup),
        [&](const test::DialogSnapshot& d) {
          HWND list = GetDlgItem(d.window, 1017);
          if (!list) return IDOK;
          const LRESULT count = SendMessageW(list, LB_GETCOUNT, 0, 0);
          for (LRESULT i = 0; i < count; ++i) {
            wchar_t name[256] = {};
            if (SendMessageW(list, LB_GETTEXTLEN, i, 0) < 255) SendMessageW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(name));
            listed.push_back(name);
          }
          selected = SendMessageW(list, LB_GETCURSEL, 0, 0);
          return 1003;
        },
        60000);
    ASSERT_TRUE(run.ended);
    std::vector<std::wstring> expected;
    for (const std::string& name : c.names) {
      wchar_t converted[256] = {};
      MultiByteToWideChar(CP_UTF8, 0, name.c_str(), -1, converted, 255);
      expected.push_back(converted);
    }
    EXPECT_EQ(listed, expected);
    EXPECT_EQ(selected, c.selected);
    EXPECT_EQ(run.exitCode, 1u);
    EXPECT_EQ(run.dialogs.size(), 1u);  // the page alone: no cancel notice
    EXPECT_FALSE(fs::exists(folder / "g.txt"));
  }
}

TEST_F(WizardPages, PasswordIsRefusedInTheWrongLetterCaseAndAcceptedExactly) {
  // The page is shown in automatic mode too, and so is its refusal: the page waits for the user.
  for (const wchar_t* mode : {L"", L"/a"}) {
    SCOPED_TRACE(std::string(mode, mode + wcslen(mode)));
    prepare("RpE2eWizardPassword");
    project->json()["wizard"]["password"] = "Secret";
    project->json()["options"]["skipGreeting"] = true;
    project->file("p.txt", "protected");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    auto process = test::RunningProcess::start(setup.path.wstring(), commandLine(setup, mode));
    ASSERT_TRUE(process.has_value());
    auto page = test::waitForDialog(process->id(), 30000, process->handle());
    ASSERT_TRUE(page.has_value());
    EXPECT_EQ(page->caption, L"Password");                               // string 75
    EXPECT_EQ(test::controlText(page->window, 1009),
              L"This installation is protected by a password. Please enter it to continue.");  // string 76
    EXPECT_EQ(test::controlText(page->window, 1039), L"Password:");      // string 27
    EXPECT_EQ(test::controlText(page->window, 1001), L"OK");
    EXPECT_EQ(test::controlText(page->window, 1003), L"Cancel");         // string 49
    EXPECT_EQ(SendMessageW(GetDlgItem(page->window, 1019), EM_GETLIMITTEXT, 0, 0), 64);
    ASSERT_TRUE(test::setControlText(page->window, 1019, L"secret"));
    test::pressButton(*page, 1001);
    auto error = test::waitForDialog(process->id(), 30000, process->handle(), L"Error");
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->text(), L"The password is not correct.");  // string 102 under string 21
    test::pressButton(*error, IDOK);
    for (int i = 0; i < 100 && IsWindowVisible(error->window); ++i) Sleep(50);
    EXPECT_TRUE(IsWindowVisible(page->window));
    EXPECT_FALSE(fs::exists(folder / "p.txt"));
    ASSERT_TRUE(test::setControlText(page->window, 1019, L"Secret"));
    test::pressButton(*page, 1001);
    // The interactive run ends with the completion message, the automatic one without it.
    if (*mode == 0) {
      auto done = test::waitForDialog(process->id(), 120000, process->handle(), L"Installation complete");
      ASSERT_TRUE(done.has_value());
      test::pressButton(*done, IDOK);
    }
    ASSERT_TRUE(process->wait(120000));
    EXPECT_EQ(readText(folder / "p.txt"), "protected");
  }
}

// A dialog of the process other than `except` (the folder browser over its page).
HWND waitForOtherDialog(DWORD processId, HWND except, DWORD timeoutMs) {
  for (DWORD waited = 0; waited < timeoutMs; waited += 50, Sleep(50))
    for (HWND window : test::topLevelWindows(processId)) {
      wchar_t name[16] = {};
      GetClassNameW(window, name, 16);
      if (window != except && lstrcmpW(name, L"#32770") == 0) return window;
    }
  return nullptr;
}

// The focus of the window's thread; a page whose thread is not active (another test's window took
// the activation) has none, and counts as focused on `expected`.
HWND focusOf(HWND window, HWND expected = nullptr) {
  GUITHREADINFO info{sizeof info};
  GetGUIThreadInfo(GetWindowThreadProcessId(window, nullptr), &info);
  return !info.hwndActive && !info.hwndFocus && expected ? expected : info.hwndFocus;
}

// Presses Browse on a page and answers the folder browser with `answer` (IDOK or IDCANCEL) once it
// has selected its start folder (one below the browser's root, steady for 300 ms); gives the
// folder text once the browser is gone and the focus is back in the edit. A browser that does not
// take its start folder within 5 s is cancelled and `tookStart` says so: Wine's browser rebuilds
// its tree when another program changes a folder it shows (tests running beside this one make
// and remove start-menu folders), which puts the selection back on the root.
std::wstring browseAndAnswer(DWORD processId, HWND page, int answer, bool* tookStart = nullptr) {
  PostMessageW(page, WM_COMMAND, MAKEWPARAM(1013, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(page, 1013)));
  HWND browser = waitForOtherDialog(processId, page, 30000);
  if (!browser) return L"<no browser>";
  HWND tree = FindWindowExW(browser, nullptr, L"SysTreeView32", nullptr);
  int steady = 0;
  for (int i = 0; i < 100 && tree && steady < 6; ++i, Sleep(50)) {
    const LRESULT caret = SendMessageW(tree, TVM_GETNEXTITEM, TVGN_CARET, 0);
    steady = caret && caret != SendMessageW(tree, TVM_GETNEXTITEM, TVGN_ROOT, 0) ? steady + 1 : 0;
  }
  if (tookStart) *tookStart = steady >= 6;
  if (tookStart && !*tookStart) answer = IDCANCEL;
  PostMessageW(browser, WM_COMMAND, MAKEWPARAM(answer, BN_CLICKED), reinterpret_cast<LPARAM>(GetDlgItem(browser, answer)));
  for (int i = 0; i < 200 && IsWindow(browser); ++i) Sleep(50);
  for (int i = 0; i < 100 && focusOf(page, GetDlgItem(page, 1015)) != GetDlgItem(page, 1015); ++i) Sleep(50);
  return test::controlText(page, 1015);
}

TEST_F(WizardPages, FolderBrowserCancelledLeavesTheFolderTextAndChosenReplacesIt) {
  prepare("RpE2eWizardBrowse");
  project->json()["options"]["skipGreeting"] = true;
  project->json()["options"]["chooseFolder"] = true;
  project->file("b.txt", "b");
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  auto process = test::RunningProcess::start(setup.path.wstring(), commandLine(setup));
  ASSERT_TRUE(process.has_value());
  auto page = test::waitForDialog(process->id(), 30000, process->handle());
  ASSERT_TRUE(page.has_value());
  ASSERT_TRUE(has(page->window, 1036));
  HWND edit = GetDlgItem(page->window, 1015);
  auto browse = [&](int answer) {
    if (answer == IDCANCEL) return browseAndAnswer(process->id(), page->window, answer);
    bool tookStart = false;
    std::wstring chosen;
    for (int attempt = 0; attempt < 3 && !tookStart; ++attempt)
      chosen = browseAndAnswer(process->id(), page->window, answer, &tookStart);
    EXPECT_TRUE(tookStart);
    return chosen;
  };
  // The free space follows a text that begins with a drive letter and a colon; other texts leave
  // it as it was.
  ASSERT_TRUE(test::setControlText(page->window, 1015, L"C:\\"));
  const std::wstring available = test::controlText(page->window, 1037);
  EXPECT_EQ(available.rfind(L"Space available: ", 0), 0u) << std::string(available.begin(), available.end());
  for (const wchar_t* other : {L"relative\\folder", L"1:\\x", L"\\\\server\\share"}) {
    ASSERT_TRUE(test::setControlText(page->window, 1015, other));
    EXPECT_EQ(test::controlText(page->window, 1037), available) << std::wstring(other).size();
  }
  // Cancelled: the text stays as it was, even one the browser would spell differently.
  const std::wstring typed = L"c:\\windows";
  ASSERT_TRUE(test::setControlText(page->window, 1015, typed));
  EXPECT_EQ(browse(IDCANCEL), typed);
  EXPECT_EQ(focusOf(page->window, edit), edit);
  // Chosen: the browser's folder (it starts at the folder in the edit) replaces the text.
  EXPECT_EQ(browse(IDOK), L"C:\\windows");
  EXPECT_EQ(focusOf(page->window, edit), edit);
  // A folder that does not exist yet: the browser starts at its nearest existing parent.
  ASSERT_TRUE(test::setControlText(page->window, 1015, L"c:\\windows\\RpNoSuchFolder\\Deeper"));
  EXPECT_EQ(browse(IDOK), L"C:\\windows");
  ASSERT_TRUE(test::setControlText(page->window, 1015, folder.wstring()));
  test::pressButton(*page, 1001);
  auto done = test::waitForDialog(process->id(), 120000, process->handle(), L"Installation complete");
  ASSERT_TRUE(done.has_value());
  test::pressButton(*done, IDOK);
  ASSERT_TRUE(process->wait(120000));
  EXPECT_EQ(readText(folder / "b.txt"), "b");
}

TEST_F(WizardPages, StartMenuBrowserIsRootedAtTheProgramsFolderOfTheShortcutMode) {
  struct Case {
    bool allUsers;
    int programs;  // the folder the browser starts from
  } cases[] = {{false, CSIDL_PROGRAMS}, {true, CSIDL_COMMON_PROGRAMS}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.allUsers ? "all users" : "current user");
    prepare("RpE2eWizardMenuBrowse");
    wchar_t root[MAX_PATH] = {};
    ASSERT_TRUE(SUCCEEDED(SHGetFolderPathW(nullptr, c.programs, nullptr, 0, root)));
    const fs::path made = fs::path(root) / L"RpWizardMenuBrowse" / L"Sub";
    fs::create_directories(made);
    std::ofstream(made / L"keep.txt") << "k";  // not an empty folder that a parallel uninstaller may tidy away
    project->json()["options"]["skipGreeting"] = true;
    project->json()["options"]["chooseStartMenuFolder"] = true;
    project->json()["options"]["shortcutsForAllUsers"] = c.allUsers;
    project->file("s.txt", "s");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    auto process = test::RunningProcess::start(setup.path.wstring(), commandLine(setup));
    ASSERT_TRUE(process.has_value());
    auto page = test::waitForDialog(process->id(), 30000, process->handle());
    ASSERT_TRUE(page.has_value());
    ASSERT_EQ(pageKind(page->window), L"start menu");
    // The edit's text is taken relative to the root; the chosen folder comes back relative to it,
    // spelled as the system spells it.
    ASSERT_TRUE(test::setControlText(page->window, 1015, L"rpwizardmenubrowse\\sub"));
    bool tookStart = false;
    std::wstring chosen;
    for (int attempt = 0; attempt < 3 && !tookStart; ++attempt)
      chosen = browseAndAnswer(process->id(), page->window, IDOK, &tookStart);
    ASSERT_TRUE(tookStart);
    EXPECT_EQ(chosen, L"RpWizardMenuBrowse\\Sub");
    test::pressButton(*page, 1001);
    auto done = test::waitForDialog(process->id(), 120000, process->handle(), L"Installation complete");
    ASSERT_TRUE(done.has_value());
    test::pressButton(*done, IDOK);
    ASSERT_TRUE(process->wait(120000));
    EXPECT_EQ(registryText(key(), L"ProductStartMenu"), L"RpWizardMenuBrowse\\Sub");
    std::error_code ec;
    fs::remove_all(fs::path(root) / L"RpWizardMenuBrowse", ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
  }
}

TEST_F(WizardPages, RtfLicenceIsShownFormattedAndOneThatIsNotValidRtfAsPlainText) {
  prepare("RpE2eWizardRtf");
  project->json()["options"]["skipGreeting"] = true;
  struct Case {
    std::string document;
    std::wstring className, text;  // the text the document control holds (its start for RTF)
  } cases[] = {
      {"{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0 Plain {\\b bold} see https://example.invalid\\par}", L"RichEdit20W",
       L"Plain bold see https://example.invalid"},
      // Begins like RTF, but its group is never closed: shown as it is, in the plain edit.
      {"{\\rtf1\\ansi {\\b not closed", L"Edit", L"{\\rtf1\\ansi {\\b not closed"},
      {"\xEF\xBB\xBF{\\rtf1 \\{ escaped braces do not close it \\}", L"Edit", L"{\\rtf1 \\{ escaped braces do not close it \\}"},
  };
  json licences = json::array();
  for (const Case& c : cases) licences.push_back({{"text", c.document}});
  project->json()["wizard"]["licences"] = licences;
  project->file("r.txt", "r");
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  struct Seen {
    std::wstring className, text;
    bool forwardIsDefault;
  };
  std::vector<Seen> seen;
  test::AnsweredRun run = test::runAnsweringDialogs(
      setup.path.wstring(), commandLine(setup),
      [&](const test::DialogSnapshot& d) {
        HWND document = GetDlgItem(d.window, 1005);
        if (!document) return IDOK;
        wchar_t name[64] = {};
        GetClassNameW(document, name, 63);
        seen.push_back({name, test::controlText(d.window, 1005),
                        (GetWindowLongW(GetDlgItem(d.window, 1001), GWL_STYLE) & BS_TYPEMASK) == BS_DEFPUSHBUTTON});
        return seen.size() < std::size(cases) ? 1001 : 1003;
      },
      60000);
  ASSERT_TRUE(run.ended);
  ASSERT_EQ(seen.size(), std::size(cases));
  for (size_t i = 0; i < seen.size(); ++i) {
    SCOPED_TRACE(cases[i].document);
    EXPECT_EQ(seen[i].className, cases[i].className);
    EXPECT_EQ(seen[i].text.rfind(cases[i].text, 0), 0u) << std::string(seen[i].text.begin(), seen[i].text.end());
    EXPECT_FALSE(seen[i].forwardIsDefault);  // Enter does not accept the licence
  }
  // Declining the last licence: the cancel notice and exit code 1, nothing installed.
  EXPECT_EQ(run.exitCode, 1u);
  ASSERT_FALSE(run.dialogs.empty());
  EXPECT_EQ(run.dialogs.back().text(), L"The installation has been cancelled.");
  EXPECT_FALSE(fs::exists(folder / "r.txt"));
}

// The summary's options: each box only when its option applies, the visible ones 14 dialog units
// apart in the order 1025, 1023, 1029, 1027 from the style's start (style 0 centres the group);
// OK carries out the checked ones, closing the page none.
TEST_F(WizardPages, SummaryShowsTheOptionsThatApplyInTheirOrderAndCarriesOutTheCheckedOnes) {
  struct Box {
    int id;
    double x, y;  // dialog units
    bool checked;
  };
  struct Case {
    const char* name;
    int style;
    bool program, document, document2, log;  // what is configured (log: the install log offered)
    bool logWritten;                          // the log is always written (flags 0x40)
    const char* flags2;                       // initially checked options
    int answer;                               // 1001 (OK) or IDCANCEL (the page closed)
    std::vector<Box> boxes;                   // the visible boxes, top to bottom
  } cases[] = {
      {"launch alone, centred", 0, true, false, false, false, false, "0x4", 1001, {{1025, 12, 69, true}}},
      {"all four", 0, true, true, true, true, true, "0x18", 1001,
       {{1025, 12, 48, false}, {1023, 12, 62, true}, {1029, 12, 76, true}, {1027, 12, 90, false}}},
      {"second document and log, band", 2, false, false, true, true, true, "0x1c", 1001,
       {{1029, 20, 86, true}, {1027, 20, 100, false}}},
      {"documents on the strip, closed", 1, false, true, true, false, false, "0x18", IDCANCEL,
       {{1023, 98, 60, true}, {1029, 98, 74, true}}},
      // Without a written log there is none to show: the end of the run takes the offer back.
      {"launch and a log that is not written, panel", 3, true, false, false, true, false, "0x4", 1001, {{1025, 98, 60, true}}},
  };
  int index = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    prepare("RpE2eWizardSummary" + std::to_string(index++));
    json& j = project->json();
    j["options"]["skipGreeting"] = true;
    j["options"]["flags2"] = c.flags2;
    j["options"]["offerInstallLog"] = c.log;
    j["options"]["alwaysWriteInstallLog"] = c.logWritten;
    j["wizard"]["pageStyle"] = c.style;
    if (c.program) j["wizard"]["endProgram"] = "notepad-that-does-not-exist.exe";
    // The documents are batch files that leave a mark beside themselves when opened.
    if (c.document) j["wizard"]["endFile1"] = "open1.bat";
    if (c.document2) j["wizard"]["endFile2"] = "open2.bat";
    project->file("open1.bat", "@echo opened>\"%~dp0opened1.txt\"\r\n");
    project->file("open2.bat", "@echo opened>\"%~dp0opened2.txt\"\r\n");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    std::vector<Box> seen;
    bool summary = false;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup),
        [&](const test::DialogSnapshot& d) {
          HWND line = GetDlgItem(d.window, 66);
          if (!has(d.window, 1025) || !line) return IDOK;
          summary = true;
          // Dialog units from the separator (y 180) and the client width (280).
          RECT l{}, client{};
          GetWindowRect(line, &l);
          GetClientRect(d.window, &client);
          POINT origin{0, 0};
          ClientToScreen(d.window, &origin);
          const double unitY = double(l.top - origin.y) / 180.0, unitX = double(client.right) / 280.0;
          std::vector<std::pair<LONG, Box>> visible;
          for (int id : {1023, 1025, 1027, 1029}) {
            HWND box = GetDlgItem(d.window, id);
            if (!IsWindowVisible(box)) {
              EXPECT_NE(IsDlgButtonChecked(d.window, id), BST_CHECKED) << id;
              continue;
            }
            RECT b{};
            GetWindowRect(box, &b);
            visible.push_back({b.top, {id, (b.left - origin.x) / unitX, (b.top - origin.y) / unitY,
                                       IsDlgButtonChecked(d.window, id) == BST_CHECKED}});
          }
          std::sort(visible.begin(), visible.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
          for (const auto& v : visible) seen.push_back(v.second);
          return c.answer;
        },
        60000);
    ASSERT_TRUE(run.ended);
    ASSERT_TRUE(summary);
    ASSERT_EQ(seen.size(), c.boxes.size());
    for (size_t i = 0; i < seen.size(); ++i) {
      SCOPED_TRACE("box " + std::to_string(c.boxes[i].id));
      EXPECT_EQ(seen[i].id, c.boxes[i].id);
      EXPECT_NEAR(seen[i].x, c.boxes[i].x, 2.5);
      EXPECT_NEAR(seen[i].y, c.boxes[i].y, 2.5);
      EXPECT_EQ(seen[i].checked, c.boxes[i].checked);
    }
    // The checked documents were opened with the shell (relative to the install folder); a closed
    // page opens nothing.
    const bool ok = c.answer == 1001;
    for (auto [document, file] : {std::pair{c.document, "opened1.txt"}, std::pair{c.document2, "opened2.txt"}}) {
      bool opened = false;
      for (int i = 0; i < (ok && document ? 100 : 10) && !opened; ++i, Sleep(100)) opened = fs::exists(folder / file);
      EXPECT_EQ(opened, ok && document) << file;
    }
  }
}

TEST_F(WizardPages, StartMenuPageIsLeftOutForAFolderOnRemovableMediaWhenConfiguredAndNextSaysSo) {
  // J: is a floppy drive of the test prefix (tests/wine/prefix.sh).
  ASSERT_EQ(GetDriveTypeW(L"J:\\"), UINT(DRIVE_REMOVABLE)) << "the prefix lacks its test drives: run tests/wine/prefix.sh";
  // The destination page's Next says which page follows: string 48 before the start-menu page,
  // string 90 when the install begins next; it follows the folder in the edit.
  struct Case {
    const char* flags2;
    bool startMenuPage;
    const wchar_t* forward;        // Next on the destination page, for the folder on J:
    const wchar_t* forwardOnDiskC;  // and after the folder was changed to one on C:
  } cases[] = {{"0x800", false, L"&Install", L"&Next >"}, {"0x0", true, L"&Next >", L"&Next >"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.flags2);
    prepare("RpE2eWizardRemovable");
    const fs::path target = fs::path(L"J:\\") / product;
    std::error_code ec;
    fs::remove_all(target, ec);
    project->json()["options"]["skipGreeting"] = true;
    project->json()["options"]["chooseStartMenuFolder"] = true;
    project->json()["options"]["chooseFolder"] = true;
    project->json()["options"]["flags2"] = c.flags2;
    project->file("m.txt", "m");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    bool startMenu = false;
    std::wstring forward, forwardOnDiskC;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), ProductInstallTest::commandLine(setup, L"", target),
        [&](const test::DialogSnapshot& d) {
          const std::wstring kind = pageKind(d.window);
          startMenu = startMenu || kind == L"start menu";
          if (kind == L"destination") {
            forward = test::controlText(d.window, 1001);
            test::setControlText(d.window, 1015, folder.wstring());
            forwardOnDiskC = test::controlText(d.window, 1001);
            test::setControlText(d.window, 1015, target.wstring());
          }
          return kind == L"box" ? IDOK : 1001;
        },
        120000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(startMenu, c.startMenuPage);
    EXPECT_EQ(forward, c.forward);
    EXPECT_EQ(forwardOnDiskC, c.forwardOnDiskC);
    EXPECT_EQ(readText(target / "m.txt"), "m");
    fs::remove_all(target, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
  }
}

TEST_F(WizardPages, PagesAreOwnedByTheBackgroundWindowAndCentredOnItOrOnTheWorkAreaWhenItIsMinimised) {
  for (const wchar_t* mode : {L"", L"/min"}) {
    SCOPED_TRACE(std::string(mode, mode + wcslen(mode)));
    const bool minimised = *mode != 0;
    prepare("RpE2eWizardOwner");
    json& j = project->json();
    j["options"].erase("noBackgroundWindow");
    j["options"]["chooseFolder"] = true;
    j["options"]["chooseStartMenuFolder"] = true;
    j["wizard"]["pageStyle"] = 1;
    j["wizard"]["licences"] = json::array({{{"text", "Licence"}}});
    j["languages"] = json::array({{{"name", "English"}}, {{"name", "Zweite"}}});
    project->file("o.txt", "o");
    test::BuiltInstaller setup = project->build();
    ASSERT_TRUE(setup.ok) << setup.error;
    std::vector<std::wstring> pages, wrong;
    test::AnsweredRun run = test::runAnsweringDialogs(
        setup.path.wstring(), commandLine(setup, mode),
        [&](const test::DialogSnapshot& d) {
          const std::wstring kind = pageKind(d.window);
          if (kind == L"box") return IDOK;
          pages.push_back(kind);
          HWND owner = GetWindow(d.window, GW_OWNER);
          wchar_t name[64] = {};
          if (owner) GetClassNameW(owner, name, 63);
          RECT page{}, area{};
          GetWindowRect(d.window, &page);
          if (minimised) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
          else GetWindowRect(owner, &area);
          const bool centred = std::abs((page.left + page.right) - (area.left + area.right)) <= 2 &&
                               std::abs((page.top + page.bottom) - (area.top + area.bottom)) <= 2;
          if (lstrcmpW(name, L"ZIR Window Class") != 0 || !centred || IsIconic(owner) != minimised) wrong.push_back(kind);
          return 1001;
        },
        120000);
    ASSERT_TRUE(run.ended);
    EXPECT_EQ(pages, (std::vector<std::wstring>{L"language", L"greeting", L"licence", L"destination", L"start menu"}));
    EXPECT_TRUE(wrong.empty()) << std::string(wrong.front().begin(), wrong.front().end());
    EXPECT_EQ(readText(folder / "o.txt"), "o");
  }
}

TEST_F(WizardPages, AutomaticModeShowsNoPageAndSilentModeNoWindow) {
  prepare("RpE2eWizardAutomatic");
  json& j = project->json();
  j["options"]["chooseFolder"] = true;
  j["options"]["chooseStartMenuFolder"] = true;
  j["wizard"]["licences"] = json::array({{{"text", "Licence"}}});
  j["languages"] = json::array({{{"name", "English"}}, {{"name", "Zweite"}}});
  project->file("a.txt", "a");
  test::BuiltInstaller setup = project->build();
  ASSERT_TRUE(setup.ok) << setup.error;
  for (const wchar_t* mode : {L"/a", L"/silent"}) {
    test::AnsweredRun run = test::runAnsweringDialogs(setup.path.wstring(), commandLine(setup, mode), nullptr, 120000);
    ASSERT_TRUE(run.ended) << mode;
    EXPECT_TRUE(run.dialogs.empty()) << mode;
    EXPECT_EQ(readText(folder / "a.txt"), "a") << mode;
    std::error_code ec;
    fs::remove(folder / "a.txt", ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
  }
}

}  // namespace
}  // namespace rp

#endif
