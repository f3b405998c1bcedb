// Licence and readme pages: one document each, plain text in the edit or RTF in a rich edit
// that takes the edit's place.
#include <windows.h>
#include <richedit.h>
#include <shellapi.h>

#include "payload/language_tables.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "ui/wizard_page_win32.h"
#include "ui/wizard_pages_win32.h"

namespace rp::wizard {
namespace {

// Three bytes, which is why the code below skips or compares from offset 3.
constexpr char kByteOrderMark[] = "\xEF\xBB\xBF";
constexpr UINT kClearSelection = WM_APP + 2;

bool hasByteOrderMark(const std::string& text) { return text.rfind(kByteOrderMark, 0) == 0; }

// RTF: "{\rtf" (after a UTF-8 byte-order mark) opening a group that is closed again; braces
// escaped with a backslash do not count. A text that only begins like RTF is shown as plain text.
bool isRtf(const std::string& text) {
  const size_t start = hasByteOrderMark(text) ? 3 : 0;
  if (text.compare(start, 5, "{\\rtf") != 0) return false;
  int depth = 0;
  for (size_t i = start; i < text.size(); ++i) {
    if (text[i] == '\\') ++i;
    else if (text[i] == '{') ++depth;
    else if (text[i] == '}' && --depth == 0) return true;
  }
  return false;
}

// Checks the form of the sequences: a lead byte and the right number of 10xxxxxx bytes after it.
// Pure ASCII and empty text pass. An ANSI 0xE9 followed by a space fails, since 0xE9 announces
// three bytes and 0x20 is no continuation byte, so plainText falls back to the ANSI code page.
bool isUtf8(const std::string& text) {
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t n = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (n == 0 || i + n > text.size()) return false;
    for (size_t k = 1; k < n; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) return false;
    i += n;
  }
  return true;
}

// A plain document as UTF-16: UTF-16 with its byte-order mark, UTF-8 (with or without its mark),
// else the ANSI code page; placeholders filled in, line ends as the edit control wants them.
std::u16string plainText(const std::string& document) {
  std::u16string text;
  if (document.size() >= 2 && static_cast<unsigned char>(document[0]) == 0xFF &&
      static_cast<unsigned char>(document[1]) == 0xFE) {
    // Low byte first, so 0x41 0x00 becomes 'A'; an odd last byte is ignored.
    for (size_t i = 2; i + 1 < document.size(); i += 2)
      text += static_cast<char16_t>(static_cast<unsigned char>(document[i]) |
                                    (static_cast<unsigned char>(document[i + 1]) << 8));
  } else if (hasByteOrderMark(document)) {
    text = utf8ToUtf16(std::string_view(document).substr(3));
  } else if (isUtf8(document)) {
    text = utf8ToUtf16(document);
  } else {
    text = narrowToUtf16(document, kAnsiCodePage);
  }
  return normaliseLineBreaks(replacePlaceholders(text));
}

// Read cursor over a text it does not own. It can live on showRtf's stack because EM_STREAMIN
// returns only after the last callback.
struct RtfSource {
  const std::string* text;
  size_t position;
};

// The rich edit calls this repeatedly until it is given 0 bytes, which happens once position
// reaches the end of the text. The return value 0 means no error; a failure would show up in
// EDITSTREAM::dwError.
DWORD CALLBACK readRtf(DWORD_PTR cookie, LPBYTE buffer, LONG wanted, LONG* given) {
  auto* source = reinterpret_cast<RtfSource*>(cookie);
  size_t left = source->text->size() - source->position;
  size_t n = std::min(left, static_cast<size_t>(wanted));
  memcpy(buffer, source->text->data() + source->position, n);
  source->position += n;
  *given = static_cast<LONG>(n);
  return 0;
}

// One page for both documents, with licence_ choosing the template, texts and focus. setTexts
// fills the document in and may swap the edit for a rich edit; afterInit then settles focus and
// selection. A non-null rich_ marks the rich edit as the live control, and the message and
// notification handlers test it before acting on it.
class DocumentPage : public PageDialog {
 public:
  DocumentPage(bool licence, const std::string& document)
      : PageDialog(licence ? L"LicenseDlg" : L"ReadmeDlg",
                   configurationRecord().pageStyles[static_cast<int>(licence ? rp::WizardPage::Licence : rp::WizardPage::Readme)]),
        licence_(licence),
        document_(document) {
    // Enter does not accept the licence: its forward button is not the default one.
    endOnForward = !licence;
  }
  ~DocumentPage() override {
    // The library holds the rich edit's window procedure, so it stays loaded for the whole life of
    // the page, also when creating the control failed.
    if (library_) FreeLibrary(library_);
  }

 protected:
  void setTexts() override {
    if (licence_) {
      setText(control::kText, languageString(47));
      setText(control::kForward, languageString(45));
      setText(control::kCancel, languageString(46));
      setTitle(languageString(44));
    } else {
      setText(control::kText, languageString(51));
      setText(control::kForward, languageString(48));
      setText(control::kCancel, languageString(49));
      setTitle(languageString(50));
    }
    // When showRtf fails, the original edit is still there for showPlain, because it is destroyed
    // only after its replacement exists.
    if (!isRtf(document_) || !showRtf()) showPlain();
  }
  void afterInit() override {
    // Fires once: message() sets the focus to the rich edit and kills this timer.
    if (rich_) SetTimer(window(), 2, 250, nullptr);
    // Focus on the licence's forward button would make it the default one.
    HWND focus = licence_ ? (rich_ ? rich_ : item(control::kDocument)) : item(control::kForward);
    // TRUE says that wParam is a window handle and not a direction. Both messages are posted, so
    // they run in this order after initialisation, and the selection is cleared after the focus
    // change has made it.
    PostMessageW(window(), WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(focus), TRUE);
    PostMessageW(window(), kClearSelection, 0, 0);  // focus by the dialog manager selects all text
  }
  INT_PTR message(UINT msg, WPARAM wp, LPARAM, bool& handled) override {
    if (msg == kClearSelection) {
      handled = true;
      SendMessageW(rich_ ? rich_ : item(control::kDocument), EM_SETSEL, 0, 0);
      return TRUE;
    }
    // Timer 2 moves the focus once; timer 1 keeps coming every 100 ms, and both hide the caret,
    // which a rich edit shows again when it gains focus.
    if (msg == WM_TIMER && rich_) {
      handled = true;
      if (wp == 2) {
        SetFocus(rich_);
        KillTimer(window(), 2);
      }
      HideCaret(rich_);
      return TRUE;
    }
    // Returning to the window can select the text again. handled is left alone, so the message is
    // not claimed here.
    if (msg == WM_ACTIVATE && rich_ && LOWORD(wp) != WA_INACTIVE) {
      SendMessageW(rich_, EM_SETSEL, 0, 0);
    }
    if (msg == WM_DESTROY && rich_) {
      KillTimer(window(), 1);
      KillTimer(window(), 2);
      // The child window goes down with the dialog; with the handle cleared, later messages no
      // longer reach for it.
      rich_ = nullptr;
    }
    return 0;
  }
  INT_PTR notify(const NMHDR& header) override {
    // EN_LINK arrives because showRtf turns on URL detection and ENM_LINK. The link opens on
    // button release; other mouse messages over it are passed on.
    if (header.code != EN_LINK || header.hwndFrom != rich_) return 0;
    const auto& link = reinterpret_cast<const ENLINK&>(header);
    if (link.msg != WM_LBUTTONUP) return 0;
    // One more than the link's length for the terminator that EM_GETTEXTRANGE writes: a link from
    // 10 to 30 gets 21 characters and is cut back to 20 below.
    std::wstring address(static_cast<size_t>(link.chrg.cpMax - link.chrg.cpMin) + 1, L'\0');
    TEXTRANGEW range{link.chrg, address.data()};
    SendMessageW(rich_, EM_GETTEXTRANGE, 0, reinterpret_cast<LPARAM>(&range));
    address.resize(wcslen(address.c_str()));
    ShellExecuteW(window(), L"open", address.c_str(), nullptr, nullptr, SW_SHOWNORMAL);
    return TRUE;
  }
  // Closing the window counts as Cancel, so it never accepts the licence.
  void closing() override { end(control::kCancel); }

 private:
  void showPlain() {
    std::u16string text = plainText(document_);
    HWND edit = item(control::kDocument);
    // The ANSI call serves systems where the wide one is only a stub; other failures are not
    // retried.
    if (!SetWindowTextW(edit, asWide(text)) && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED)
      SetWindowTextA(edit, utf16ToNarrow(text, kAnsiCodePage).c_str());
  }
  // The rich edit takes the place of the edit; false when it cannot be made.
  bool showRtf() {
    // Loading the library registers the RichEdit20W class that CreateWindowExW needs below.
    library_ = LoadLibraryW(L"riched20.dll");
    if (!library_) return false;
    HWND edit = item(control::kDocument);
    RECT r{};
    GetWindowRect(edit, &r);
    // Turns the screen rectangle into client coordinates, as a child window's position requires;
    // the RECT is passed as its two corner points.
    MapWindowPoints(nullptr, window(), reinterpret_cast<POINT*>(&r), 2);
    LONG style = GetWindowLongW(edit, GWL_STYLE), exStyle = GetWindowLongW(edit, GWL_EXSTYLE);
    HFONT font = reinterpret_cast<HFONT>(SendMessageW(edit, WM_GETFONT, 0, 0));
    // Takes over the edit's styles and control id, so item(control::kDocument) finds the rich edit
    // once the old one is gone.
    rich_ = CreateWindowExW(exStyle, L"RichEdit20W", L"", style | ES_MULTILINE | ES_READONLY | WS_VSCROLL,
                            r.left, r.top, r.right - r.left, r.bottom - r.top, window(),
                            reinterpret_cast<HMENU>(static_cast<INT_PTR>(control::kDocument)), GetModuleHandleW(nullptr),
                            nullptr);
    if (!rich_) return false;
    // Placed directly behind the edit in the Z order, which is also the tab order; this has to
    // happen before the edit is destroyed.
    SetWindowPos(rich_, edit, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    DestroyWindow(edit);
    SendMessageW(rich_, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
    SendMessageW(rich_, EM_AUTOURLDETECT, TRUE, 0);
    SendMessageW(rich_, EM_SETEVENTMASK, 0, ENM_LINK);
    SendMessageW(rich_, EM_EXLIMITTEXT, 0, 0x7FFFFFFF);
    // Half the height of the dialog base unit: a height of 16 gives margins of 8 pixels.
    const int margin = HIWORD(GetDialogBaseUnits()) / 2;
    SendMessageW(rich_, EM_SETMARGINS, EC_LEFTMARGIN | EC_RIGHTMARGIN, MAKELPARAM(margin, margin));
    // Starts behind the byte-order mark, so that the reader meets the RTF signature first.
    RtfSource source{&document_, static_cast<size_t>(hasByteOrderMark(document_) ? 3 : 0)};
    EDITSTREAM stream{reinterpret_cast<DWORD_PTR>(&source), 0, readRtf};
    SendMessageW(rich_, EM_STREAMIN, SF_RTF, reinterpret_cast<LPARAM>(&stream));
    // A stream can end without an error and still leave the control empty; for a document of more
    // than 8 bytes that counts as a failure too.
    if (stream.dwError != 0 || (GetWindowTextLengthW(rich_) == 0 && document_.size() > 8)) {
      // Not valid RTF: shown as plain text in the rich edit.
      SETTEXTEX plain{ST_DEFAULT, 1200};
      std::u16string text = plainText(document_);
      SendMessageW(rich_, EM_SETTEXTEX, reinterpret_cast<WPARAM>(&plain), reinterpret_cast<LPARAM>(asWide(text)));
    }
    SendMessageW(rich_, EM_LINESCROLL, 0, 1);
    SendMessageW(rich_, EM_LINESCROLL, 0, -1);
    // Drives the caret hiding in message() until WM_DESTROY kills it.
    SetTimer(window(), 1, 100, nullptr);
    return true;
  }

  bool licence_;
  std::string document_;
  HMODULE library_ = nullptr;
  HWND rich_ = nullptr;
};

}  // namespace

// Runs the page to its end; every result other than the forward button is reported as Cancel.
int showLicencePage(const std::string& document) {
  DocumentPage page(true, document);
  return page.run(pageOwner()) == control::kForward ? control::kForward : control::kCancel;
}

int showReadmePage(const std::string& document) {
  DocumentPage page(false, document);
  return page.run(pageOwner()) == control::kForward ? control::kForward : control::kCancel;
}

}  // namespace rp::wizard
