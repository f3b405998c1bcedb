// Destination and start-menu pages, and the summary page at the end of the installation.
#include <windows.h>
#include <shlobj.h>

#include "config/system_facts.h"
#include "payload/language_tables.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "ui/message_boxes_win32.h"
#include "ui/wizard_folder_checks_win32.h"
#include "ui/wizard_page_win32.h"
#include "ui/wizard_pages_win32.h"

namespace rp::wizard {
namespace {

// Private message that DestinationPage posts to itself once initialisation is over; its message()
// override answers it.
constexpr UINT kComputeSpace = WM_APP + 1;
// One less than MAX_PATH (260), so the longest accepted text still fits such a buffer with its
// terminating null.
constexpr int kFolderLimit = 259;

int pageStyle(rp::WizardPage kind) { return configurationRecord().pageStyles[static_cast<int>(kind)]; }

// Carries the start folder through the browser's lParam. browseForFolder keeps it on its stack,
// which works because the browser is modal and returns before the function does.
struct BrowseStart {
  std::u16string folder;
};

constexpr UINT_PTR kSelectAgainTimer = 0x5253;
constexpr UINT kSelectAgainDelay = 400;
const wchar_t kBrowseStartProperty[] = L"RpBrowseStart";

// The browser starts at the folder by its item id list: the path form of the selection is not
// always taken (Wine ignores it in the first browser of a process). A folder that does not exist
// yet (the usual install folder) starts it at its nearest existing parent rather than at the root.
void selectStartFolder(HWND window, const BrowseStart& start) {
  PIDLIST_ABSOLUTE folder = nullptr;
  std::u16string path = start.folder;
  for (;;) {
    if (SUCCEEDED(SHParseDisplayName(asWide(path), nullptr, &folder, 0, nullptr)) && folder) break;
    folder = nullptr;
    const std::size_t cut = path.find_last_of(u"\\/");
    if (cut == std::u16string::npos || cut < 2) break;
    const std::size_t keep = cut == 2 ? 3 : cut;  // a drive root keeps its backslash
    if (keep >= path.size()) break;
    path.resize(keep);
  }
  if (folder) {
    SendMessageW(window, BFFM_SETSELECTIONW, FALSE, reinterpret_cast<LPARAM>(folder));
    CoTaskMemFree(folder);
  } else {
    SendMessageW(window, BFFM_SETSELECTIONW, TRUE, reinterpret_cast<LPARAM>(asWide(start.folder)));
  }
}

// Windows 7 workstations' browser can lose the first selection while its tree is still filling:
// the start folder is sent once more a little later.
void CALLBACK selectAgain(HWND window, UINT, UINT_PTR timer, DWORD) {
  KillTimer(window, timer);
  if (const auto* start = static_cast<const BrowseStart*>(RemovePropW(window, kBrowseStartProperty)))
    selectStartFolder(window, *start);
}

int CALLBACK browseCallback(HWND window, UINT msg, LPARAM, LPARAM data) {
  if (msg == BFFM_INITIALIZED) {
    const auto* start = reinterpret_cast<const BrowseStart*>(data);
    if (start->folder.empty()) return 0;
    selectStartFolder(window, *start);
    if (isWindows7Workstation() && SetPropW(window, kBrowseStartProperty, const_cast<BrowseStart*>(start)))
      SetTimer(window, kSelectAgainTimer, kSelectAgainDelay, selectAgain);
  }
  return 0;
}

// The system folder browser; empty when cancelled.
std::u16string browseForFolder(HWND owner, const std::u16string& title, int rootFolder, UINT flags,
                               const std::u16string& start) {
  // A null root makes the browser start at the desktop; this is what a negative rootFolder asks
  // for.
  PIDLIST_ABSOLUTE root = nullptr;
  if (rootFolder >= 0) SHGetSpecialFolderLocation(owner, rootFolder, &root);
  BrowseStart context{start};
  BROWSEINFOW info{};
  info.hwndOwner = owner;
  info.pidlRoot = root;
  info.lpszTitle = asWide(title);
  info.ulFlags = flags;
  info.lpfn = browseCallback;
  info.lParam = reinterpret_cast<LPARAM>(&context);
  std::u16string chosen;
  // The returned item list belongs to the caller and is freed below. An item without a file-system
  // path leaves chosen empty, so callers treat it just like a cancelled browser.
  if (PIDLIST_ABSOLUTE result = SHBrowseForFolderW(&info)) {
    wchar_t path[MAX_PATH] = {};
    if (SHGetPathFromIDListW(result, path)) chosen = fromWide(path);
    CoTaskMemFree(result);
  }
  if (root) CoTaskMemFree(root);
  return chosen;
}

// Gives an empty string when the shell can't supply the folder; StartMenuPage tests for that
// before it builds or cuts paths.
std::u16string specialFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  if (FAILED(SHGetFolderPathW(nullptr, csidl, nullptr, 0, buffer))) return {};
  return fromWide(buffer);
}

class DestinationPage : public PageDialog {
 public:
  DestinationPage(std::u16string folder, const DestinationSettings& settings)
      : PageDialog(L"ChooseDirDlg", pageStyle(rp::WizardPage::Destination)), folder_(std::move(folder)), settings_(settings) {
    browseButton = true;
  }
  const std::u16string& folder() const { return folder_; }

 protected:
  void setTexts() override {
    setText(control::kText, languageString(11));
    forwardSaysNext_ = followedByStartMenu(folder_);
    setText(control::kForward, languageString(forwardSaysNext_ ? 48 : 90));
    SendMessageW(item(control::kFolder), EM_LIMITTEXT, kFolderLimit, 0);
    setText(control::kFolder, folder_);
    setText(control::kBrowse, languageString(52));
    setText(control::kCancel, languageString(49));
    setTitle(languageString(24));
  }
  void afterInit() override { PostMessageW(window(), kComputeSpace, 0, 0); }
  INT_PTR message(UINT msg, WPARAM, LPARAM, bool& handled) override {
    if (msg != kComputeSpace) return 0;
    handled = true;
    showSpace();
    SetForegroundWindow(window());
    return TRUE;
  }
  bool command(int id, int code) override {
    if (id == control::kFolder && code == EN_CHANGE) {
      showSpace();
      // A folder on removable media may leave the start-menu page out.
      if (const bool next = followedByStartMenu(text(control::kFolder)); next != forwardSaysNext_) {
        forwardSaysNext_ = next;
        setButtonText(control::kForward, languageString(next ? 48 : 90));
      }
      return true;
    }
    if (id == control::kBrowse) {
      // Without network folders the browser starts at the drives and offers file-system folders
      // only; otherwise at the desktop, with shared folders.
      const bool local = settings_.forbidNetwork;
      std::u16string chosen =
          browseForFolder(window(), languageString(11), local ? CSIDL_DRIVES : -1,
                          local ? BIF_RETURNONLYFSDIRS : (BIF_RETURNONLYFSDIRS | BIF_SHAREABLE), text(control::kFolder));
      if (!chosen.empty()) setText(control::kFolder, chosen.substr(0, kFolderLimit));
      SendMessageW(window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(control::kFolder)), TRUE);
      return true;
    }
    if (id == control::kForward || id == IDOK) {
      folder_ = text(control::kFolder);
      end(control::kForward);
      return true;
    }
    return false;
  }
  void closing() override { end(control::kCancel); }

 private:
  void showSpace() {
    const std::u16string folder = text(control::kFolder);
    const bool drive = folder.size() >= 2 && folder[1] == u':' &&
                       ((folder[0] >= u'A' && folder[0] <= u'Z') || (folder[0] >= u'a' && folder[0] <= u'z'));
    const std::uint64_t needed = settings_.spaceNeeded ? settings_.spaceNeeded(drive ? folder[0] : u'\0') : 0;
    setText(control::kSpaceNeeded, languageString(92) + u" " + sizeText(needed));
    if (drive) {
      ULARGE_INTEGER available{};
      const std::u16string root = folder.substr(0, 2) + u"\\";
      if (!GetDiskFreeSpaceExW(asWide(root), &available, nullptr, nullptr)) available.QuadPart = 0;
      setText(control::kSpaceFree, languageString(93) + u" " + sizeText(available.QuadPart));
    }
    if (style() == kPanelStyle) {
      InvalidateRect(item(control::kSpaceNeeded), nullptr, TRUE);
      InvalidateRect(item(control::kSpaceFree), nullptr, TRUE);
    }
  }

  bool followedByStartMenu(const std::u16string& folder) const {
    return settings_.startMenuPageFollows && settings_.startMenuPageFollows(folder);
  }

  std::u16string folder_;
  DestinationSettings settings_;
  bool forwardSaysNext_ = false;
};

// Edits a folder relative to the Programs folder. The Forward button's enabled state doubles as
// the validity flag: validate() sets it on each change and command() reads it before accepting.
class StartMenuPage : public PageDialog {
 public:
  StartMenuPage(std::u16string folder, bool allUsers)
      : PageDialog(L"StartMenuDlg", pageStyle(rp::WizardPage::StartMenu)), folder_(std::move(folder)), allUsers_(allUsers) {
    browseButton = true;
  }
  const std::u16string& folder() const { return folder_; }

 protected:
  void setTexts() override {
    setText(control::kText, languageString(88));
    SendMessageW(item(control::kFolder), EM_LIMITTEXT, kFolderLimit, 0);
    setText(control::kFolder, folder_);
    setText(control::kForward, languageString(90));
    setText(control::kCancel, languageString(49));
    setText(control::kBrowse, languageString(52));
    setTitle(languageString(89));
    validate();
  }
  void afterInit() override { SetForegroundWindow(window()); }
  bool command(int id, int code) override {
    if (id == control::kFolder && code == EN_CHANGE) {
      validate();
      return true;
    }
    if (id == control::kBrowse) {
      const std::u16string root = specialFolder(allUsers_ ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS);
      std::u16string start = text(control::kFolder);
      // The browser needs a full path while the edit box holds a relative one: "Tools\Extra"
      // becomes the Programs path plus "\Tools\Extra", and an empty text starts at Programs
      // itself.
      if (!root.empty()) start = start.empty() ? root : root + u"\\" + start;
      std::u16string chosen = browseForFolder(window(), languageString(88), allUsers_ ? CSIDL_COMMON_PROGRAMS : CSIDL_PROGRAMS,
                                              BIF_RETURNONLYFSDIRS, start);
      if (!chosen.empty() && !root.empty()) {
        std::u16string relative;
        // With root "C:\Programs" (11 characters), "C:\Programs\Tools" matches without regard to
        // case, has a backslash at index 11 and yields "Tools" from index 12. The backslash test
        // keeps "C:\Programs2" from passing as a subfolder.
        if (chosen.size() > root.size() && CompareStringOrdinal(asWide(chosen), static_cast<int>(root.size()), asWide(root),
                                                                static_cast<int>(root.size()), TRUE) == CSTR_EQUAL &&
            chosen[root.size()] == u'\\')
          relative = chosen.substr(root.size() + 1);
        // Choosing the Programs folder itself, or a folder outside it, clears the text, which the
        // page's rule allows.
        setText(control::kFolder, relative.substr(0, kFolderLimit));
      }
      SendMessageW(window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(control::kFolder)), TRUE);
      return true;
    }
    if (id == control::kForward || id == IDOK) {
      // Enter can arrive as IDOK even while the button is disabled. Returning true swallows it;
      // false would let the frame end the page with the invalid text.
      if (!IsWindowEnabled(item(control::kForward))) return true;
      folder_ = text(control::kFolder);
      end(control::kForward);
      return true;
    }
    return false;
  }
  void closing() override { end(control::kCancel); }

 private:
  void validate() { EnableWindow(item(control::kForward), isValidStartMenuFolder(text(control::kFolder))); }

  std::u16string folder_;
  bool allUsers_;
};

class SummaryPage : public PageDialog {
 public:
  explicit SummaryPage(bool offerLog) : PageDialog(L"SummaryDlg", pageStyle(rp::WizardPage::Summary)), offerLog_(offerLog) {
    rowButtons = {control::kForward};
  }
  SummaryChoices choices;

 protected:
  void setTexts() override {
    const ConfigurationRecord& c = configurationRecord();
    setText(control::kText, languageString(42));
    setText(control::kForward, languageString(95));
    setTitle(languageString(43));
    struct Option {
      int id, text;
      bool shown, checked;
    } options[] = {
        {control::kLaunch, 84, !c.endProgram.empty(), productFlags2().has(0x04)},
        {control::kOpenDocument, 83, !c.endFile1.empty(), productFlags2().has(0x08)},
        {control::kOpenDocument2, 87, !c.endFile2.empty(), productFlags2().has(0x10)},
        {control::kShowLog, 85, offerLog_, false},
    };
    int visible = 0;
    for (const Option& o : options) visible += o.shown;
    // Dialog units: the group starts here and the boxes follow 14 units apart, 275 x 9 each.
    int x = 98, y = 60;
    if (style() == kPlainStyle) x = 12, y = 48 + 7 * (4 - visible);
    else if (style() == kBandStyle) x = 20, y = 86;
    for (const Option& o : options) {
      HWND box = item(o.id);
      if (!box) continue;
      if (!o.shown) {
        ShowWindow(box, SW_HIDE);
        SendMessageW(box, BM_SETCHECK, BST_UNCHECKED, 0);
        continue;
      }
      setText(o.id, languageString(o.text));
      SendMessageW(box, BM_SETCHECK, o.checked ? BST_CHECKED : BST_UNCHECKED, 0);
      RECT r{x, y, x + 275, y + 9};
      MapDialogRect(window(), &r);
      SetWindowPos(box, nullptr, r.left, r.top, r.right - r.left, r.bottom - r.top, SWP_NOZORDER | SWP_NOACTIVATE);
      y += 14;
    }
  }
  void afterInit() override { SetForegroundWindow(window()); }
  bool command(int id, int) override {
    if (id == control::kForward || id == IDOK) {
      auto checked = [this](int box) { return IsWindowVisible(item(box)) && IsDlgButtonChecked(window(), box) == BST_CHECKED; };
      choices = {checked(control::kOpenDocument), checked(control::kLaunch), checked(control::kShowLog),
                 checked(control::kOpenDocument2)};
      end(1);
      return true;
    }
    return false;
  }
  void closing() override {
    choices = {};
    end(1);
  }

 private:
  bool offerLog_;
};

}  // namespace

// The folder is overwritten before it is checked, so a rejected entry reappears for correction
// when the loop builds the next page. After a Cancel it can therefore hold the last rejected text;
// use it only when the result is true.
bool chooseInstallFolder(std::u16string& folder, const DestinationSettings& settings) {
  FolderCheckSettings checks;
  checks.forbidNetwork = settings.forbidNetwork;
  checks.forbidRemovable = settings.forbidRemovable;
  checks.asciiOnly = settings.asciiOnly;
  checks.askFreeSpace = settings.askFreeSpace;
  checks.confirm = settings.confirm;
  checks.spaceNeeded = settings.spaceNeeded;
  FolderCheckHooks hooks;
  hooks.error = [](const std::u16string& text) { showErrorBox(text); };
  hooks.askYesNo = [](const std::u16string& text, const std::u16string& caption) { return rp::askYesNo(text, caption); };
  for (;;) {
    DestinationPage page(folder, settings);
    if (page.run(pageOwner()) == control::kCancel) return false;
    folder = page.folder();
    if (acceptInstallFolder(folder, checks, hooks)) return true;
  }
}

// The caller's folder changes only when the page is accepted; Cancel leaves it as it was.
bool chooseStartMenuFolder(std::u16string& folder, bool allUsers) {
  StartMenuPage page(folder, allUsers);
  if (page.run(pageOwner(true)) == control::kCancel) return false;
  folder = page.folder();
  return true;
}

SummaryChoices showSummaryPage(bool offerLog) {
  SummaryPage page(offerLog);
  page.run(pageOwner(true));
  return page.choices;
}

}  // namespace rp::wizard
