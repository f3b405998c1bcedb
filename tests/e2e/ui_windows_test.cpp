// End-to-end checks of the windows people see: the background window (title, taskbar text, owner
// of the progress page and the boxes, its absence with the option and with /silent), the progress
// page's status texts and file names, Cancel with its question in two languages, and the
// uninstaller's background window from the uninstall entry's values.
#include <windows.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;
using test::kUninstallKey;
using test::wide;

// Runs real setup programs and the uninstallers they leave, and checks the windows they show. The
// fixture builds a project for one product name, clears what an earlier run left and starts the
// program through watch, which polls the process's top-level windows and sorts them into
// background window, progress page and message boxes. A callback given to watch presses buttons
// while the run goes on. The tests then compare the collected record with the expected texts,
// owners and exit codes. Changes to the project's JSON must come before install, which builds the
// setup from it.
constexpr int kTitleText = 1009, kStatusLine = 1011, kCancel = 1003, kBar = 1007;

std::wstring className(HWND window) {
  wchar_t name[64] = {};
  GetClassNameW(window, name, 64);
  return name;
}
// The window belongs to another process, so its text is asked for by message, with a limit of two
// seconds in case it hangs. On failure the zeroed buffer gives an empty string.
std::wstring windowText(HWND window) {
  wchar_t text[1024] = {};
  DWORD_PTR ignored;
  SendMessageTimeoutW(window, WM_GETTEXT, 1024, reinterpret_cast<LPARAM>(text), SMTO_ABORTIFHUNG, 2000, &ignored);
  return text;
}
std::wstring itemText(HWND dialog, int id) {
  HWND item = GetDlgItem(dialog, id);
  return item ? windowText(item) : std::wstring();
}

bool pressed(const test::DialogSnapshot& box, int id) { return test::pressButton(box, id); }

// What a watched run showed: every top-level window seen, the progress page and the texts of its
// status line in the order they appeared.
struct Watched {
  // Stays false both when the program could not be started and when it was terminated at the time
  // limit; exitCode then keeps its 0, so a test has to look at both.
  bool ended = false;
  DWORD exitCode = 0;
  HWND background = nullptr;
  std::wstring backgroundTitle;
  HWND progress = nullptr;
  HWND progressOwner = nullptr;
  std::wstring progressTitle;
  // Repeats in a row are stored once. The texts are sampled by polling, so one that is replaced
  // between two passes does not appear.
  std::vector<std::wstring> statuses;
  std::vector<test::DialogSnapshot> boxes;  // message boxes (dialogs with a Yes, No, OK or Retry button)
  // Runs parallel to boxes: the owner at index i belongs to the box at index i, read when that box
  // was first seen.
  std::vector<HWND> boxOwners;
  // Counts sightings, not different windows: one window open during ten passes adds ten. That
  // makes it useful for a comparison with zero.
  size_t windowsSeen = 0;
};

// Starts the program and watches it every few milliseconds until it ends. `act` is called on each
// pass with what was seen so far and may press buttons; it returns false when nothing is to be done.
Watched watch(const std::wstring& program, const std::wstring& commandLine,
              std::function<void(Watched&, const test::DialogSnapshot* newBox)> act = nullptr, DWORD timeoutMs = 120000) {
  Watched w;
  std::optional<test::RunningProcess> process = test::RunningProcess::start(program, commandLine);
  if (!process) return w;
  // A box can stay on the screen for some passes after its button was pressed; remembering its
  // handle keeps it from being recorded and answered twice.
  std::vector<HWND> answered;
  const DWORD start = GetTickCount();
  for (;;) {
    // The exit is tested before the scan but acted on after it, so a run found to have ended still
    // gets one last look at its windows.
    const bool ending = WaitForSingleObject(process->handle(), 0) == WAIT_OBJECT_0;
    for (HWND window : test::topLevelWindows(process->id())) {
      ++w.windowsSeen;
      const std::wstring cls = className(window);
      if (cls == L"ZIR Window Class" && !w.background) {
        w.background = window;
        w.backgroundTitle = windowText(window);
      }
      if (cls != L"#32770") continue;
      // The progress page and the message boxes share the dialog class #32770; the bar control is
      // what tells them apart.
      if (GetDlgItem(window, kBar)) {
        if (!w.progress) {
          w.progress = window;
          // Owner and title are read at the first sight of the page. The handles are later
          // compared as plain values, when the windows are already gone.
          w.progressOwner = GetWindow(window, GW_OWNER);
          w.progressTitle = itemText(window, kTitleText);
        }
        std::wstring status = itemText(window, kStatusLine);
        if (!status.empty() && (w.statuses.empty() || w.statuses.back() != status)) w.statuses.push_back(status);
        if (act) act(w, nullptr);
      } else if (std::find(answered.begin(), answered.end(), window) == answered.end()) {
        test::DialogSnapshot box = test::readDialog(window);
        // A dialog without buttons is not put into answered, so the next pass reads it again, by
        // which time its buttons may exist.
        if (box.buttons.empty()) continue;
        answered.push_back(window);
        w.boxes.push_back(box);
        w.boxOwners.push_back(GetWindow(window, GW_OWNER));
        // The pointer leads into the vector and holds for this call; a later push_back may move
        // the elements. Without a callback the box is answered with OK, so unattended runs get
        // past it.
        if (act) act(w, &w.boxes.back());
        else pressed(box, IDOK);
      }
    }
    if (ending) break;
    // Unsigned subtraction keeps the elapsed time right when the tick counter wraps: start
    // 0xFFFFFFF0 and now 0x10 give 0x20, that is 32 ms.
    if (GetTickCount() - start > timeoutMs) {
      process->terminate();
      return w;
    }
    Sleep(5);
  }
  w.ended = true;
  w.exitCode = process->exitCode().value_or(999);
  return w;
}

class UiWindows : public ::testing::Test {
 protected:
  // The product name is stored first because key() and the folder are derived from it. Leftovers
  // of an earlier run under the same name are deleted before the new project is made.
  void prepare(const std::string& name, int files = 3) {
    product = name;
    folder = fs::path("C:\\rp-e2e") / name;
    std::error_code ec;
    fs::remove_all(folder, ec);
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
    project = std::make_unique<test::InstallerProject>(name);
    json& j = project->json();
    j["product"]["uninstallKey"] = name;
    j["options"]["flags"] = "0x44";  // uninstall support, always write the log
    j["options"]["progressWindow"] = true;
    j["options"]["skipGreeting"] = true;  // the runs watch the windows of the installation itself
    j["options"]["statusPause"] = 700;
    j["background"]["taskbarText"] = name + " Taskbar";
    j["background"]["title"] = name + " Title";
    j["background"]["titlePosition"] = 2;
    j["time"] = "2023-04-05T06:07:08Z";
    for (int i = 0; i < files; ++i) {
      // Index 7 gives "f007.txt" with 2000 times 'h'; the letter starts again at 'a' with index
      // 26.
      char file[32];
      snprintf(file, sizeof file, "f%03d.txt", i);
      project->file(file, std::string(2000, char('a' + i % 26)));
    }
    const fs::path temp = fs::path("C:\\rp-e2e") / ("temp-" + name);
    fs::create_directories(temp, ec);
    // Set in the test's own environment, before a program is started, so that the setup and the
    // uninstaller inherit a temporary folder of their own.
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
  }
  void TearDown() override {
    // With an empty product, key() would be the parent key of the uninstall entries, and the
    // deletion below would take the entries of other products with it.
    if (product.empty()) return;
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, key().c_str());
    std::error_code ec;
    fs::remove_all(folder, ec);
  }
  // Mode comes without a leading space here: "/silent" gives the quoted setup path, then /silent,
  // then /d: with the quoted folder. An empty mode adds nothing.
  std::wstring setupLine(const test::BuiltInstaller& setup, const std::wstring& mode) const {
    return test::quotedPath(setup.path.wstring()) + (mode.empty() ? L"" : L" " + mode) + L" /d:\"" + folder.wstring() + L"\"";
  }
  // Builds from the project as it stands at the call. When the build fails the test is marked as
  // failed and an empty record comes back, with null handles and no boxes.
  Watched install(const std::wstring& mode, std::function<void(Watched&, const test::DialogSnapshot*)> act = nullptr) {
    test::BuiltInstaller setup = project->build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return {};
    Watched w = watch(setup.path.wstring(), setupLine(setup, mode), std::move(act));
    EXPECT_TRUE(w.ended);
    return w;
  }
  // Unlike install, this appends mode as it is, so the caller supplies the leading space, as in "
  // /a"; without it the option would stick to the closing quote of the name.
  Watched uninstall(const std::wstring& mode, std::function<void(Watched&, const test::DialogSnapshot*)> act = nullptr) {
    std::wstring line = test::quotedPath(uninstaller().wstring()) + L" /u:\"" + wide(product) + L"\"" + mode;
    Watched w = watch(uninstaller().wstring(), line, std::move(act));
    EXPECT_TRUE(w.ended);
    return w;
  }
  std::wstring key() const { return kUninstallKey + wide(product); }
  fs::path uninstaller() const { return folder / "Uninstall" / "uninstall.exe"; }

  std::string product;
  fs::path folder;
  std::unique_ptr<test::InstallerProject> project;
};

// The texts appear in this order (others may come between them).
bool inOrder(const std::vector<std::wstring>& seen, const std::vector<std::wstring>& wanted) {
  // Counts the wanted texts matched so far. For wanted A, C the sequence A, B, C moves it to 1,
  // leaves it, then moves it to 2, which is a match; C, A stops at 1 and fails.
  size_t at = 0;
  for (const std::wstring& s : seen)
    if (at < wanted.size() && s == wanted[at]) ++at;
  return at == wanted.size();
}

TEST_F(UiWindows, BackgroundWindowOwnsTheProgressPageWhichFollowsTheWork) {
  struct Case {
    bool hideFileNames;
  } cases[] = {{false}, {true}};
  for (const Case& c : cases) {
    // Many files keep the copying going for longer, which gives the polling more chances to catch
    // a file name in the status line.
    prepare(c.hideFileNames ? "RpUiProgressHidden" : "RpUiProgress", 400);
    project->json()["options"]["hideFileNames"] = c.hideFileNames;
    Watched w = install(L"");
    ASSERT_NE(w.background, nullptr) << product;
    EXPECT_EQ(w.backgroundTitle, wide(product) + L" Taskbar");
    ASSERT_NE(w.progress, nullptr);
    EXPECT_EQ(w.progressOwner, w.background);
    EXPECT_EQ(w.progressTitle, L"Please wait while " + wide(product) + L" is being installed.");
    EXPECT_TRUE(inOrder(w.statuses, {L"Copying files...", L"Checking installation data...", L"Installing",
                                     L"Finishing the installation..."}))
        << product;
    // Matches the paths of f000.txt to f099.txt, the first hundred of the 400 files; seeing one of
    // them is enough.
    const std::wstring prefix = folder.wstring() + L"\\f0";
    const bool fileNameSeen = std::any_of(w.statuses.begin(), w.statuses.end(),
                                          [&](const std::wstring& s) { return s.rfind(prefix, 0) == 0; });
    EXPECT_EQ(fileNameSeen, !c.hideFileNames) << product;
    // The one box is the completion message at the end, owned by the background window again.
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].caption, L"Installation complete");
    EXPECT_EQ(w.boxes[0].text(), wide(product) + L" has been installed successfully.");
    EXPECT_EQ(w.boxOwners[0], w.background);
    // The last file, with 399 % 26 = 9 and so the letter 'j', shows that the work ran to its end
    // with the contents intact.
    EXPECT_EQ(test::readText(folder / "f399.txt"), std::string(2000, char('a' + 399 % 26)));
  }
}

// The restore point's line, then the one after it, which stays while the Pre-Installation batch
// runs (right behind the cleared line, between two refreshes of the page), then the file copy.
TEST_F(UiWindows, StatusLinesOfTheStartUpShowInTheirOrderAlsoWhileTheBatchRuns) {
  const std::string probe = fs::path(test::toolProgramPath(L"system_probe")).string();
  for (const wchar_t* mode : {L"", L"/a"}) {
    prepare(*mode ? "RpUiStartLinesAutomatic" : "RpUiStartLines");
    json& j = project->json();
    j["options"]["restorePoint"] = true;
    j["options"]["hidePreInstallBatch"] = true;
    j["batches"]["preInstall"] = "\"" + probe + "\" sleep 1500\r\n";
    Watched w = install(mode);
    EXPECT_EQ(w.exitCode, 1u) << product;  // the install run's code, with or without failures
    std::string seen;
    for (const std::wstring& status : w.statuses) seen += std::string(status.begin(), status.end()) + " | ";
    EXPECT_TRUE(inOrder(w.statuses, {L"Creating a restore point...", L"Preparing the installation...", L"Copying files..."}))
        << product << ": " << seen;
    EXPECT_EQ(test::readText(folder / "f002.txt"), std::string(2000, 'c')) << product;
  }
}

// The position code places the progress page in the work area, or on the whole screen behind a
// maximised background window: bits 0-1 left, right or centred, bits 3-4 top, bottom or centred.
TEST_F(UiWindows, ProgressPageIsPlacedByItsPositionCode) {
  struct Case {
    const char* name;
    int code;
    bool maximised, background;
    const char* horizontal;  // "left", "right", "centre"
    const char* vertical;    // "top", "bottom", "centre"
  } cases[] = {
      {"RpUiPlaceBottomCentre", 0x13, false, true, "centre", "bottom"},
      {"RpUiPlaceTopLeft", 0x09, true, true, "left", "top"},
      {"RpUiPlaceRightMiddle", 0x1A, false, false, "right", "centre"},
  };
  for (const Case& c : cases) {
    prepare(c.name);
    json& j = project->json();
    j["wizard"]["progressPosition"] = c.code;
    j["options"]["maximisedBackground"] = c.maximised;
    j["options"]["noBackgroundWindow"] = !c.background;
    RECT page{};
    Watched w = install(L"", [&](Watched& seen, const test::DialogSnapshot* box) {
      if (box) {
        pressed(*box, IDOK);
      } else if (page.right == 0) {
        GetWindowRect(seen.progress, &page);
      }
    });
    ASSERT_NE(w.progress, nullptr) << c.name;
    RECT area{0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
    if (!c.maximised) SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    const LONG width = page.right - page.left, height = page.bottom - page.top;
    const std::string h = c.horizontal, v = c.vertical;
    const LONG x = h == "left" ? area.left : h == "right" ? area.right - width : area.left + (area.right - area.left - width) / 2;
    const LONG y = v == "top" ? area.top : v == "bottom" ? area.bottom - height : area.top + (area.bottom - area.top - height) / 2;
    EXPECT_NEAR(page.left, x, 1) << c.name;
    EXPECT_NEAR(page.top, y, 1) << c.name;
  }
}

TEST_F(UiWindows, WithoutTheBackgroundOptionThereIsNoBackgroundWindow) {
  prepare("RpUiNoBackground");
  project->json()["options"]["noBackgroundWindow"] = true;
  Watched w = install(L"");
  EXPECT_EQ(w.background, nullptr);
  ASSERT_NE(w.progress, nullptr);
  EXPECT_EQ(w.progressOwner, nullptr);
}

TEST_F(UiWindows, CancelAnsweredNoLetsTheInstallationFinishInEitherLanguage) {
  struct Case {
    const char* name;
    json languages;
    std::wstring question, yes, no;
  } cases[] = {
      {"RpUiCancelNoEnglish",
       json::array({{{"name", "English"}, {"strings", {{"79", "Yes, stop"}, {"80", "No, go on"}, {"20", "Asking"}}}}}),
       L"Do you really want to cancel the installation?", L"Yes, stop", L"No, go on"},
      {"RpUiCancelNoGerman",
       json::array({{{"name", "Deutsch"},
                     {"strings", {{"79", "&Ja"}, {"80", "&Nein"}, {"20", "Frage"}, {"28", "Wirklich abbrechen?"},
                                  {"8", "Dateien werden kopiert..."}}}}}),
       L"Wirklich abbrechen?", L"&Ja", L"&Nein"},
  };
  for (const Case& c : cases) {
    prepare(c.name);
    project->json()["languages"] = c.languages;
    // The callback waits for the text that this case's language really shows. The English case
    // leaves out strings 8 and 28, so the built-in status and question are expected there.
    const std::wstring copying = c.languages[0]["strings"].contains("8") ? L"Dateien werden kopiert..." : L"Copying files...";
    bool cancelPressed = false;
    Watched w = install(L"", [&](Watched& seen, const test::DialogSnapshot* box) {
      if (!box && !cancelPressed && !seen.statuses.empty() && seen.statuses.back() == copying) {
        // Takes the result of the press, so an attempt that fails is repeated on the next pass and
        // a successful one is not.
        cancelPressed = pressed(test::readDialog(seen.progress), kCancel);
      } else if (box) {
        // Button texts differ by language, so the question is recognised by its two buttons; the
        // completion message gets OK.
        pressed(*box, box->buttons.size() == 2 ? IDNO : IDOK);
      }
    });
    ASSERT_TRUE(cancelPressed) << c.name;
    ASSERT_EQ(w.boxes.size(), 2u) << c.name;  // the question, then the completion message
    const test::DialogSnapshot& question = w.boxes[0];
    EXPECT_EQ(question.text(), c.question) << c.name;
    ASSERT_EQ(question.buttons.size(), 2u) << c.name;
    EXPECT_EQ(question.buttons[0].text, c.yes) << c.name;
    EXPECT_EQ(question.buttons[1].text, c.no) << c.name;
    EXPECT_EQ(w.boxOwners[0], w.progress) << c.name;  // boxes belong to the progress page while it exists
    EXPECT_TRUE(fs::exists(folder / "f002.txt")) << c.name;
    EXPECT_TRUE(fs::exists(folder / "Uninstall" / "Uninstall.DAT")) << c.name;
  }
}

// With flags 0x200000 the installer's Cancel is greyed out and asks nothing, even when pressed.
TEST_F(UiWindows, CancelNotAllowedIsGreyedOutAndAsksNothing) {
  prepare("RpUiCancelNotAllowed");
  project->json()["options"]["flags"] = "0x200044";
  bool enabled = true, cancelPressed = false;
  Watched w = install(L"", [&](Watched& seen, const test::DialogSnapshot* box) {
    if (box) {
      pressed(*box, IDOK);
    } else if (!cancelPressed) {
      enabled = IsWindowEnabled(GetDlgItem(seen.progress, kCancel)) != FALSE;
      cancelPressed = pressed(test::readDialog(seen.progress), kCancel);
    }
  });
  EXPECT_FALSE(enabled);
  EXPECT_TRUE(cancelPressed);
  ASSERT_EQ(w.boxes.size(), 1u);  // the completion message only
  EXPECT_EQ(w.boxes[0].caption, L"Installation complete");
  EXPECT_TRUE(fs::exists(folder / "f002.txt"));
}

TEST_F(UiWindows, CancelAnsweredYesRecordsWhatWasInstalledSoTheUninstallerRemovesIt) {
  prepare("RpUiCancelYes");
  bool cancelPressed = false;
  Watched w = install(L"", [&](Watched& seen, const test::DialogSnapshot* box) {
    // Cancelling is held back until this status, at which point files are already in place. An
    // earlier cancel would leave less to record and the checks below would not hold.
    if (!box && !cancelPressed && !seen.statuses.empty() && seen.statuses.back() == L"Creating shortcuts...") {
      cancelPressed = pressed(test::readDialog(seen.progress), kCancel);
    } else if (box) {
      pressed(*box, box->button(L"&Yes") ? IDYES : IDOK);
    }
  });
  ASSERT_TRUE(cancelPressed);
  // A completed installation ends with 1 too, as the tests of the uninstall records expect, so the
  // "Cancelled" box is what proves the outcome here.
  EXPECT_EQ(w.exitCode, 1u);
  ASSERT_EQ(w.boxes.size(), 2u);
  EXPECT_EQ(w.boxes[0].text(), L"Do you really want to cancel the installation?");
  EXPECT_EQ(w.boxes[1].caption, L"Cancelled");
  EXPECT_EQ(w.boxes[1].text(), L"The installation has been cancelled.");
  EXPECT_EQ(w.boxOwners[1], w.background);  // the progress page is gone by then
  // What was installed is on record: files, uninstaller, uninstall entry and data file.
  EXPECT_TRUE(fs::exists(folder / "f000.txt"));
  EXPECT_TRUE(fs::exists(uninstaller()));
  EXPECT_TRUE(fs::exists(folder / "Uninstall" / "Uninstall.DAT"));
  EXPECT_NE(test::registryText(key(), L"UninstallString"), L"<missing>");
  Watched removal = uninstall(L" /a");
  EXPECT_EQ(removal.exitCode, 0u);
  // Waits up to 100 times 50 ms, five seconds, for the file to go before the checks that follow.
  for (int i = 0; i < 100 && fs::exists(folder / "f000.txt"); ++i) Sleep(50);
  EXPECT_FALSE(fs::exists(folder / "f000.txt"));
  EXPECT_FALSE(fs::exists(folder / "f002.txt"));
  EXPECT_EQ(test::registryText(key(), L"UninstallString"), L"<missing>");
}

TEST_F(UiWindows, SilentRunsShowNoWindowDuringTheInstallationAndTheRemoval) {
  prepare("RpUiSilent", 20);
  Watched installed = install(L"/silent");
  EXPECT_EQ(installed.windowsSeen, 0u);
  EXPECT_TRUE(fs::exists(folder / "f019.txt"));
  Watched removed = uninstall(L" /silent");
  EXPECT_EQ(removed.exitCode, 0u);
  EXPECT_EQ(removed.windowsSeen, 0u);
}

TEST_F(UiWindows, UninstallerBackgroundComesFromTheEntryValues) {
  struct Case {
    const char* name;
    bool noBackground;
    std::wstring mode;  // /min starts the background window minimised
  } cases[] = {{"RpUiUninstallBackground", false, L""},
               {"RpUiUninstallNoBackground", true, L""},
               {"RpUiUninstallMinimised", false, L" /min"}};
  for (const Case& c : cases) {
    prepare(c.name);
    project->json()["options"]["noBackgroundWindow"] = c.noBackground;
    project->json()["background"]["topColor"] = "#204060";
    project->json()["background"]["bottomColor"] = "#204060";
    // /silent would store the silent run's flags (no background window) in the entry.
    install(L"/a");
    ASSERT_TRUE(fs::exists(uninstaller())) << c.name;
    // The confirmation question: No ends the run with code 1 and removes nothing. While it is
    // asked the background window is set up, minimised with /min.
    bool minimised = false;
    Watched w = uninstall(c.mode, [&](Watched& seen, const test::DialogSnapshot* box) {
      if (!box) return;
      if (seen.background) minimised = IsIconic(seen.background) != FALSE;
      pressed(*box, IDNO);
    });
    EXPECT_EQ(w.exitCode, 1u) << c.name;
    ASSERT_EQ(w.boxes.size(), 1u) << c.name;
    EXPECT_EQ(w.boxes[0].text(), L"Do you want to remove " + wide(product) + L" and all of its components from your computer?");
    if (c.noBackground) {
      EXPECT_EQ(w.background, nullptr);
      EXPECT_EQ(w.boxOwners[0], nullptr);
    } else {
      ASSERT_NE(w.background, nullptr) << c.name;
      EXPECT_EQ(w.backgroundTitle, wide(product) + L" Taskbar");
      EXPECT_EQ(w.boxOwners[0], w.background);
      EXPECT_EQ(minimised, !c.mode.empty()) << c.name;
    }
    EXPECT_TRUE(fs::exists(folder / "f000.txt")) << c.name;
  }
}

// The uninstaller's progress page: its caption and title text, a Cancel that cannot be used, and
// the status lines of the removal in their order.
TEST_F(UiWindows, UninstallerProgressPageShowsTheRemovalAndCannotBeCancelled) {
  prepare("RpUiUninstallProgress");
  install(L"/a");
  ASSERT_TRUE(fs::exists(uninstaller()));
  std::wstring caption;
  bool cancelEnabled = true, cancelPressed = false;
  Watched w = uninstall(L"", [&](Watched& seen, const test::DialogSnapshot* box) {
    if (box) {
      pressed(*box, box->button(L"&Yes") ? IDYES : IDOK);
      return;
    }
    if (cancelPressed) return;
    caption = windowText(seen.progress);
    cancelEnabled = IsWindowEnabled(GetDlgItem(seen.progress, kCancel)) != FALSE;
    cancelPressed = pressed(test::readDialog(seen.progress), kCancel);  // asks nothing
  });
  EXPECT_EQ(w.exitCode, 0u);
  ASSERT_NE(w.progress, nullptr);
  EXPECT_EQ(caption, wide(product) + L" Uninstall");                                   // string 55
  EXPECT_EQ(w.progressTitle, L"Please wait while " + wide(product) + L" is being removed.");  // string 71
  EXPECT_FALSE(cancelEnabled);
  EXPECT_TRUE(cancelPressed);
  // The opening line (string 71) gives way to the first step's text at once, so a watcher may
  // never see it in the status line; the steps' own texts each stay up for their stage.
  EXPECT_TRUE(inOrder(w.statuses, {L"Removing file associations...", L"Removing files...", L"Removing registry entries..."}));
  // The confirmation question, then the completion message: no question from the Cancel button.
  ASSERT_GE(w.boxes.size(), 1u);
  EXPECT_EQ(w.boxes[0].text(), L"Do you want to remove " + wide(product) + L" and all of its components from your computer?");
  for (const test::DialogSnapshot& box : w.boxes) EXPECT_NE(box.text(), L"Do you really want to cancel the installation?");
  for (int i = 0; i < 100 && fs::exists(folder / "f000.txt"); ++i) Sleep(50);
  EXPECT_FALSE(fs::exists(folder / "f000.txt"));
}

TEST_F(UiWindows, UninstallErrorBoxInAutomaticModeOnlyWithFlagsHigh08) {
  for (bool errorsInAutomaticMode : {false, true}) {
    prepare(errorsInAutomaticMode ? "RpUiErrorsShown" : "RpUiErrorsQuiet");
    project->json()["options"]["errorsInAutomaticMode"] = errorsInAutomaticMode;
    install(L"/a");
    ASSERT_TRUE(fs::exists(uninstaller()));
    // Taking the data file away provokes the load error; the uninstaller and its entry are left in
    // place.
    fs::remove(folder / "Uninstall" / "Uninstall.DAT");
    Watched w = uninstall(L" /a", [](Watched&, const test::DialogSnapshot* box) {
      if (box) pressed(*box, IDOK);
    });
    // The exit code is 0 in both rounds, so the box is the one difference between them that this
    // test can see.
    EXPECT_EQ(w.exitCode, 0u);
    if (!errorsInAutomaticMode) {
      EXPECT_TRUE(w.boxes.empty());
      continue;
    }
    ASSERT_EQ(w.boxes.size(), 1u);
    EXPECT_EQ(w.boxes[0].caption, L"Error");
    // Compares the beginning alone, because the message goes on with details after this sentence.
    EXPECT_EQ(w.boxes[0].text().rfind(L"The uninstall information for " + wide(product) + L" could not be loaded.", 0), 0u);
  }
}

// The uninstall run's progress: its step texts in the order of the undo sequence (each shown for
// its whole stage, also right after the one before), each recorded
// file's path shown between the file step text and the registry step text unless file names are
// hidden, and the completion message at the end.
TEST_F(UiWindows, UninstallProgressFollowsTheUndoSequence) {
  for (bool hideFileNames : {false, true}) {
    prepare(hideFileNames ? "RpUiUninstallStepsHidden" : "RpUiUninstallSteps", 30);
    project->json()["options"]["hideFileNames"] = hideFileNames;
    project->json()["options"]["uninstallCompletionMessage"] = true;
    const std::string font = product + ".ttf";  // in the machine's Fonts folder: one name per case
    project->file(font, "these bytes are no font", {{"kind", "font"}, {"fontFace", product + " Face"}});
    install(L"/a");
    ASSERT_TRUE(fs::exists(uninstaller())) << product;
    Watched w = uninstall(L"", [](Watched&, const test::DialogSnapshot* box) {
      if (box) pressed(*box, box->button(L"&Yes") ? IDYES : IDOK);
    });
    EXPECT_EQ(w.exitCode, 0u) << product;
    ASSERT_NE(w.progress, nullptr) << product;
    const std::wstring associations = L"Removing file associations...", fonts = L"Removing fonts...",
                       files = L"Removing files...", registry = L"Removing registry entries...";
    EXPECT_TRUE(inOrder(w.statuses, {associations, fonts, files, registry})) << product;
    const auto filesAt = std::find(w.statuses.begin(), w.statuses.end(), files);
    const auto registryAt = std::find(w.statuses.begin(), w.statuses.end(), registry);
    const std::wstring prefix = folder.wstring() + L"\\f0";
    const bool fileNameSeen = std::any_of(filesAt, registryAt, [&](const std::wstring& s) { return s.rfind(prefix, 0) == 0; });
    EXPECT_EQ(fileNameSeen, !hideFileNames) << product;
    EXPECT_EQ(std::count_if(w.statuses.begin(), w.statuses.end(), [&](const std::wstring& s) { return s.rfind(prefix, 0) == 0; }),
              std::count_if(filesAt, registryAt, [&](const std::wstring& s) { return s.rfind(prefix, 0) == 0; }))
        << "file names only in the file step";
    ASSERT_EQ(w.boxes.size(), 2u) << product;  // the confirmation, then the completion message
    EXPECT_EQ(w.boxes[1].text(), wide(product) + L" has been removed from your computer.") << product;
    EXPECT_EQ(w.boxOwners[1], w.background) << "the progress page is closed before the end-of-run messages";
    EXPECT_FALSE(fs::exists(folder / "f000.txt")) << product;
  }
}

// With failures the warning comes at the end as well, after the progress page closed.
TEST_F(UiWindows, UninstallFailureWarningComesAfterTheProgressPage) {
  prepare("RpUiUninstallWarning");
  install(L"/a");
  ASSERT_TRUE(fs::exists(uninstaller()));
  const fs::path held = folder / "f001.txt";
  HANDLE handle = CreateFileW(held.c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr);
  ASSERT_NE(handle, INVALID_HANDLE_VALUE);
  Watched w = uninstall(L"", [](Watched&, const test::DialogSnapshot* box) {
    if (box) pressed(*box, box->button(L"&Yes") ? IDYES : IDOK);
  });
  CloseHandle(handle);
  EXPECT_EQ(w.exitCode, 0u);
  ASSERT_NE(w.progress, nullptr);
  ASSERT_EQ(w.boxes.size(), 2u);  // the confirmation, then the warning
  EXPECT_EQ(w.boxes[1].caption, wide(product) + L" Setup");
  EXPECT_EQ(w.boxes[1].text(), L"Some items could not be removed:\r\n\r\nCould not remove " + held.wstring() + L"\r\n");
  EXPECT_EQ(w.boxOwners[1], w.background);
  EXPECT_TRUE(fs::exists(held));
}

}  // namespace
}  // namespace rp
