// The pages before the folders: language, greeting, password, must-uninstall, and the
// uninstaller's support offer.
#include <windows.h>
#include <commctrl.h>
#include <shellapi.h>

#include "payload/language_tables.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "records/language_source.h"
#include "config/run_mode.h"
#include "ui/message_boxes_win32.h"
#include "ui/wizard_boxes_win32.h"
#include "ui/wizard_page_win32.h"
#include "ui/wizard_pages_win32.h"

namespace rp::wizard {
namespace {

// The enum value is the index, so the order of WizardPage and of pageStyles has to agree; the
// index isn't range-checked here.
int pageStyle(rp::WizardPage kind) { return configurationRecord().pageStyles[static_cast<int>(kind)]; }

// Removes blanks and tabs at both ends. A string of nothing else is emptied by the first loop, and
// substr(0) of an empty string is valid.
std::u16string trimmed(std::u16string s) {
  while (!s.empty() && (s.back() == u' ' || s.back() == u'\t')) s.pop_back();
  size_t i = 0;
  while (i < s.size() && (s[i] == u' ' || s[i] == u'\t')) ++i;
  return s.substr(i);
}

// The native name of the language of the user's default locale, cut to 40 characters.
std::u16string userLanguageName() {
  wchar_t name[128] = {};
  // Zero means the call failed; the empty result is then what preselectLanguage() gets to compare.
  if (!GetLocaleInfoW(LOCALE_USER_DEFAULT, LOCALE_SNATIVELANGNAME, name, 128)) return {};
  // Cut before trimming, so that a blank left at the cut goes too.
  return trimmed(fromWide(name).substr(0, 40));
}

class LanguagePage : public PageDialog {
 public:
  LanguagePage() : PageDialog(L"LanguageDlg", pageStyle(rp::WizardPage::Language)) {}

 protected:
  void setTexts() override {
    LanguageTables& tables = languageTables();
    HWND list = item(control::kLanguages);
    for (const std::u16string& name : tables.names)
      SendMessageW(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(asWide(name)));
    tables.current = preselectLanguage(tables.names, userLanguageName());
    SendMessageW(list, LB_SETCURSEL, tables.current, 0);
    showTexts();
    setText(control::kForward, languageString(48));
    setText(control::kCancel, languageString(49));
  }
  bool command(int id, int code) override {
    if (id == control::kLanguages && code == LBN_SELCHANGE) {
      choose();
      showTexts();
      // The buttons keep their pictures and the row grows for longer texts.
      setButtonText(control::kForward, languageString(48));
      setButtonText(control::kCancel, languageString(49));
      return true;
    }
    if ((id == control::kLanguages && code == LBN_DBLCLK) || id == control::kForward || id == IDOK) {
      choose();
      end(control::kForward);
      return true;
    }
    return false;
  }
  void closing() override { end(control::kCancel); }

 private:
  void choose() {
    LanguageTables& tables = languageTables();
    LRESULT selected = SendMessageW(item(control::kLanguages), LB_GETCURSEL, 0, 0);
    const int last = tables.languageCount() - 1;
    tables.current = static_cast<uint32_t>(selected < 0 ? 0 : selected > last ? last : selected);
  }
  // The page's texts in the current language (the buttons' are set by the callers).
  void showTexts() {
    setTitle(languageString(94));
    if (style() != kBandStyle) setCaption(languageString(0));
    setText(control::kText, languageString(82));
  }
};

// The page holds its own copy of the link action, so replacing the shared action later doesn't
// affect a page that already exists.
class GreetingPage : public PageDialog {
 public:
  GreetingPage(int style, std::function<void()> onLink) : PageDialog(L"GreetingDlg", style), onLink_(std::move(onLink)) {}

 protected:
  void setTexts() override {
    std::u16string greeting = languageString(1);
    // In the band style two line breaks move the greeting down by two lines.
    if (style() == kBandStyle) greeting = u"\r\n\r\n" + greeting;
    setText(control::kText, greeting);
    const std::u16string& address = configurationRecord().greetingLinkAddress;
    std::u16string link = languageString(105);
    // The link needs both an address and a text; if either is empty the control is hidden.
    if (!address.empty() && !link.empty()) {
      const std::u16string tag = u"<a href=\"" + address + u"\">";
      // Each plain "<a>" gets the configured address. The search goes on behind the inserted tag,
      // so an address is never searched itself: with the address "x" the tag has 12 characters,
      // and after a match at 0 the next search starts at 12.
      for (size_t at = link.find(u"<a>"); at != std::u16string::npos; at = link.find(u"<a>", at + tag.size()))
        link.replace(at, 3, tag);
      setText(control::kLink, link);
    } else {
      ShowWindow(item(control::kLink), SW_HIDE);
    }
    setText(control::kForward, languageString(48));
    setText(control::kCancel, languageString(49));
    // Text 65 is the title, except in the band style, where text 103 takes that place and 65
    // becomes the caption.
    setTitle(style() == kBandStyle ? languageString(103) : languageString(65));
    if (style() == kBandStyle) setCaption(languageString(65));
  }
  void afterInit() override {
    SetForegroundWindow(window());
    // Posted, not sent, so that it is handled after the dialog has finished its initialisation and
    // set its own focus. TRUE says that the first parameter is a window handle.
    PostMessageW(window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(control::kForward)), TRUE);
  }
  INT_PTR notify(const NMHDR& header) override {
    // NM_CLICK comes from the mouse and NM_RETURN from the keyboard; both have to open the link.
    if (static_cast<int>(header.idFrom) == control::kLink && (header.code == NM_CLICK || header.code == NM_RETURN)) {
      const std::u16string& address = configurationRecord().greetingLinkAddress;
      ShellExecuteW(window(), L"open", asWide(address), nullptr, nullptr, SW_SHOWNORMAL);
      // Calling an empty std::function would throw, hence the test. The action runs whatever
      // ShellExecuteW answered.
      if (onLink_) onLink_();
      return TRUE;
    }
    return 0;
  }
  void closing() override { end(control::kCancel); }

 private:
  std::function<void()> onLink_;
};

class PasswordPage : public PageDialog {
 public:
  PasswordPage() : PageDialog(L"ENTERPASSWORD") {}

 protected:
  void setTexts() override {
    setCaption(languageString(75));
    setText(control::kText, languageString(76));
    setText(control::kPasswordLabel, languageString(27));
    setText(control::kForward, u"OK");
    setText(control::kCancel, languageString(49));
    SendMessageW(item(control::kPassword), EM_LIMITTEXT, 64, 0);
  }
  void afterInit() override {
    PostMessageW(window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(item(control::kPassword)), TRUE);
  }
  bool command(int id, int) override {
    if (id == control::kForward || id == IDOK) {
      // Exactly the configured text: the same length and the same units, so letter case counts.
      if (text(control::kPassword) == configurationRecord().installationPassword) {
        end(1);
        return true;
      }
      Sleep(500);
      // The error box of the family (caption string 21, else "Error"), shown in automatic mode
      // too: the page waits for the user, so the refusal must be seen.
      std::u16string caption = languageString(21);
      if (caption.empty()) caption = u"Error";
      ui::message(languageString(102), caption, MB_OK | MB_ICONERROR);
      HWND edit = item(control::kPassword);
      SendMessageW(edit, EM_SETSEL, 0, -1);
      SendMessageW(window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(edit), TRUE);
      return true;
    }
    if (id == control::kCancel) {
      end(0);
      return true;
    }
    return false;
  }
  void closing() override { end(0); }
};

// A short box with a text and two buttons; closing it counts as 1003.
class TwoButtonBox : public PageDialog {
 public:
  // The four numbers are string numbers in the order caption, text, forward button, cancel button.
  // They are looked up through `strings` only when the box sets its texts, so one class serves two
  // string sources.
  TwoButtonBox(const wchar_t* name, int caption, int text, int forward, int cancel,
               std::u16string (*strings)(int) = languageString)
      : PageDialog(name), caption_(caption), text_(text), forward_(forward), cancel_(cancel), strings_(strings) {}

 protected:
  void setTexts() override {
    setCaption(strings_(caption_));
    setText(control::kText, strings_(text_));
    setText(control::kForward, strings_(forward_));
    setText(control::kCancel, strings_(cancel_));
  }
  void afterInit() override { SetForegroundWindow(window()); }
  void closing() override { end(control::kCancel); }

 private:
  int caption_, text_, forward_, cancel_;
  std::u16string (*strings_)(int);
};

// The static is created on first use and returned by reference, so setGreetingLinkAction() and
// showGreeting() work on the same object.
std::function<void()>& linkClickAction() {
  static std::function<void()> action;
  return action;
}

}  // namespace

// Has to be called before showGreeting(), which copies the action into the page; a later call
// counts only for the next greeting.
void setGreetingLinkAction(std::function<void()> action) { linkClickAction() = std::move(action); }

int showLanguagePage() {
  LanguagePage page;
  INT_PTR result = page.run(pageOwner());
  // Whatever isn't kForward counts as a cancel.
  return result == control::kForward ? control::kForward : control::kCancel;
}

// The plain style has no page of its own: the same two texts, 1 and 65, go into a simple OK/Cancel
// question instead.
bool showGreeting() {
  const int style = pageStyle(rp::WizardPage::Greeting);
  if (style == kPlainStyle)
    return askOkCancel(languageString(1), languageString(65), configurationRecord().productFlags.hasHigh(0x100000));
  GreetingPage page(style, linkClickAction());
  // Only kCancel stops the wizard here; unlike in showLanguagePage(), any other result goes on.
  return page.run(pageOwner()) != control::kCancel;
}

// An empty configured password means that none is required, and this is tested first, so a silent
// run without a password passes while one with a password is refused.
bool askInstallationPassword() {
  if (configurationRecord().installationPassword.empty()) return true;
  if (silentMode()) return false;  // no window can ask for it
  PasswordPage page;
  return page.run(pageOwner()) == 1;
}

// Caption 21, text 9, and the buttons 104 (forward) and 49 (cancel).
int showMustUninstallPage() {
  TwoButtonBox box(L"MUSTUNINSTALL", 21, 9, 104, 49);
  return box.run(pageOwner()) == control::kForward ? control::kForward : control::kCancel;
}

// String 110 serves twice, as the caption and on the forward button; 109 is the text and 104 the
// cancel button.
int showSupportOffer() {
  // The uninstaller's strings come from its data file, through the records' string source.
  TwoButtonBox box(L"SUPPORTOFFER", 110, 109, 110, 104, recordsLanguageString);
  return box.run(pageOwner()) == control::kForward ? control::kForward : control::kCancel;
}

}  // namespace rp::wizard
