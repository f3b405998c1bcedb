#include "ui/wizard_page_win32.h"

#include <algorithm>

#include "payload/language_tables.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "ui/background_window_win32.h"
#include "ui/button_row_win32.h"
#include "ui/common_controls_win32.h"
#include "ui/progress_page_win32.h"
#include "ui/ui_context_win32.h"

namespace rp::wizard {
namespace {

RECT windowRect(HWND window) {
  RECT r{};
  GetWindowRect(window, &r);
  return r;
}

// Rectangle of a child in its parent's client coordinates.
RECT childRect(HWND child) {
  RECT r = windowRect(child);
  // A count of 2 converts the rectangle as two points, its top-left and bottom-right corners.
  MapWindowPoints(nullptr, GetParent(child), reinterpret_cast<POINT*>(&r), 2);
  return r;
}

// Lists the controls that colourStatic paints white in the panel style. A new label placed on the
// panel must be added here, or it keeps the default dialog background.
bool isOnPanel(int id) {
  switch (id) {
    case control::kText: case control::kStatus: case control::kSpaceNeeded: case control::kSpaceFree:
    case control::kLink: case control::kOpenDocument: case control::kLaunch: case control::kShowLog:
    case control::kOpenDocument2: case control::kPasswordLabel:
      return true;
    default:
      return false;
  }
}

}  // namespace

// For example "SummaryDlg" in style 2 becomes "SUMMARYDLG3", while style 1 or an unknown number
// gives "SUMMARYDLG".
std::wstring templateName(const wchar_t* baseName, int style) {
  std::wstring name = baseName;
  for (wchar_t& c : name) c = static_cast<wchar_t>(towupper(c));
  switch (style) {
    case kPlainStyle: return name + L"2";
    case kBandStyle: return name + L"3";
    case kPanelStyle: return name + L"4";
    default: return name;
  }
}

// Both candidates are tested with IsWindow because a stored handle can outlive its window. Without
// a usable one the page has no owner and is centred on the work area.
HWND pageOwner(bool progressPageFirst) {
  if (progressPageFirst)
    if (HWND page = ui::progressPage(); page && IsWindow(page)) return page;
  HWND background = ui::backgroundWindow();
  return background && IsWindow(background) ? background : nullptr;
}

// The configured text is read once, on the first call. The result is a reference, so a text
// assigned through it is used by each later setTitle in the band style.
std::u16string& productHeading() {
  static std::u16string heading = configurationRecord().headerText;
  return heading;
}

void frameStrip(HWND strip, int frame, int style) {
  if (!strip) return;
  const bool sunken = frame == 1 || (frame == 3 && style == kStripStyle);
  if (sunken) SetWindowLongW(strip, GWL_EXSTYLE, GetWindowLongW(strip, GWL_EXSTYLE) | WS_EX_CLIENTEDGE);
  else if (frame == 2) SetWindowLongW(strip, GWL_STYLE, GetWindowLongW(strip, GWL_STYLE) | WS_BORDER);
  else return;
  SetWindowPos(strip, nullptr, 0, 0, 0, 0, SWP_FRAMECHANGED | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

SIZE textExtent(HWND control, const std::wstring& text) {
  SIZE size{};
  HDC dc = GetDC(control);
  if (!dc) return size;
  // A fresh device context holds the system font, so the control's own font must be selected or
  // the width would be wrong.
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HFONT>(SendMessageW(control, WM_GETFONT, 0, 0)));
  std::wstring shown;
  for (size_t i = 0; i < text.size(); ++i) {  // the mnemonic marker takes no room
    // "&Next" is measured as "Next" and "A && B" as "A & B"; a single marker at the very end is
    // kept as an ordinary character.
    if (text[i] == L'&' && i + 1 < text.size()) ++i;
    shown += text[i];
  }
  GetTextExtentPoint32W(dc, shown.c_str(), static_cast<int>(shown.size()), &size);
  SelectObject(dc, old);
  ReleaseDC(control, dc);
  return size;
}

// The name and the stored style fall back alike: style 7 loads the base template and is remembered
// as the strip style, so drawing matches the template.
PageDialog::PageDialog(const wchar_t* baseName, int style)
    : templateName_(templateName(baseName, style)), style_(style >= 0 && style <= 3 ? style : kStripStyle) {}

// Short boxes lay out their row too: a button only grows when its text and picture need it.
PageDialog::PageDialog(const wchar_t* singleTemplateName) : templateName_(singleTemplateName), style_(kPlainStyle) {}

// run() is modal, so the dialog that drew with these objects is gone by now. Those the page never
// needed are still null.
PageDialog::~PageDialog() {
  if (strip_) DeleteObject(strip_);
  if (band_) DeleteObject(band_);
  if (white_) DeleteObject(white_);
}

INT_PTR PageDialog::run(HWND owner) {
  ui::loadCommonControls();  // the pages' templates use its link control
  INT_PTR result = DialogBoxParamW(GetModuleHandleW(nullptr), templateName_.c_str(), owner, dialogProc,
                                   reinterpret_cast<LPARAM>(this));
  if (result == -1 && GetLastError() == ERROR_CALL_NOT_IMPLEMENTED) {
    std::string narrow(templateName_.begin(), templateName_.end());
    result = DialogBoxParamA(GetModuleHandleA(nullptr), narrow.c_str(), owner, dialogProc, reinterpret_cast<LPARAM>(this));
  }
  window_ = nullptr;
  return result;
}

INT_PTR CALLBACK PageDialog::dialogProc(HWND window, UINT msg, WPARAM wp, LPARAM lp) {
  if (msg == WM_INITDIALOG) {
    // Messages such as WM_SETFONT arrive before the init message, when no object is stored yet;
    // they get FALSE below. window_ is set here because the initialisation that follows already
    // uses it.
    SetWindowLongPtrW(window, DWLP_USER, lp);
    reinterpret_cast<PageDialog*>(lp)->window_ = window;
  }
  auto* page = reinterpret_cast<PageDialog*>(GetWindowLongPtrW(window, DWLP_USER));
  return page ? page->handle(msg, wp, lp) : FALSE;
}

INT_PTR PageDialog::message(UINT, WPARAM, LPARAM, bool& handled) {
  handled = false;
  return 0;
}

// EndDialog only marks the dialog for closing, so the code after a call to end() still runs with
// the window in place.
void PageDialog::end(INT_PTR result) { EndDialog(window_, result); }

void PageDialog::setText(int id, const std::u16string& text) { SetDlgItemTextW(window_, id, asWide(text)); }

std::u16string PageDialog::text(int id) const {
  HWND control = item(id);
  if (!control) return {};
  int length = GetWindowTextLengthW(control);
  // One extra character holds the terminating null. The reported length may exceed the real one,
  // so the buffer is cut at the first null afterwards.
  std::wstring buffer(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(control, buffer.data(), length + 1);
  buffer.resize(wcslen(buffer.c_str()));
  return fromWide(buffer);
}

void PageDialog::setCaption(const std::u16string& caption) { SetWindowTextW(window_, asWide(caption)); }

void PageDialog::setButtonText(int id, const std::u16string& text) {
  HWND button = item(id);
  if (!button) return;
  const bool picture = SendMessageW(button, BM_GETIMAGE, IMAGE_BITMAP, 0) != 0;
  setText(id, picture ? text + u" " : text);
  layoutButtonRow();
}

void PageDialog::setTitle(const std::u16string& title) {
  // The style alone isn't enough: a template without the band control has nowhere to show the
  // title, so it goes to the caption.
  if (style_ == kBandStyle && item(control::kBand)) {
    setCaption(languageString(65));
    setText(control::kHeading, productHeading());
    setText(control::kTitle, title);
    InvalidateRect(item(control::kHeading), nullptr, TRUE);
    InvalidateRect(item(control::kTitle), nullptr, TRUE);
  } else {
    setCaption(title);
  }
}

void PageDialog::initialise() {
  // 1. The system menu's Close item.
  EnableMenuItem(GetSystemMenu(window_, FALSE), SC_CLOSE, MF_BYCOMMAND | MF_ENABLED);
  // 2. The program's icons, the ones the background window has (the uninstaller's may come from
  //    its uninstall folder).
  const ui::UiContext& context = ui::uiContext();
  if (context.programIconsOnPages) {
    if (context.smallIcon) SendMessageW(window_, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(context.smallIcon));
    if (context.largeIcon) SendMessageW(window_, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(context.largeIcon));
  }
  // 3. Centred on the background window (whoever owns the page), else on the work area; a
  //    minimised background window lies off the screen, so the work area is taken then too.
  RECT area{};
  HWND background = ui::backgroundWindow();
  if (background && IsWindow(background) && IsWindowVisible(background) && !IsIconic(background))
    area = windowRect(background);
  else SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
  RECT self = windowRect(window_);
  const int width = self.right - self.left, height = self.bottom - self.top;
  SetWindowPos(window_, nullptr, area.left + (area.right - area.left - width) / 2,
               area.top + (area.bottom - area.top - height) / 2, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  prepareBand();
  // 4. Texts, then pictures on the buttons.
  setTexts();
  if (productFlags2().has(flags2::kButtonPictures)) addButtonPictures();
  // 5. The button row.
  layoutButtonRow();
  afterInit();
}

void PageDialog::addButtonPictures() {
  struct { int id, resource; } buttons[] = {{control::kForward, ui::kForwardPicture},
                                            {control::kCancel, ui::kCancelPicture},
                                            {control::kBrowse, ui::kBrowsePicture}};
  for (auto [id, resource] : buttons) {
    HWND button = item(id);
    if (!button || (id == control::kBrowse && !browseButton)) continue;
    HBITMAP bitmap = ui::buttonPicture(resource);
    if (!bitmap) continue;
    ui::setButtonPicture(button, bitmap);
    // The space is added to the current text, so this must run once per dialog and after
    // setTexts(); a second run would add another space.
    setText(id, text(id) + u" ");
  }
}

// Each button of the row grows to hold its text and picture; the row keeps its right edge and
// its order, with the gaps the template gives.
// The Browse button is a row of its own: it grows to the left, and the folder edit beside it
// gives up that room, keeping the gap between them.
void PageDialog::layoutButtonRow() {
  auto entry = [](HWND b, int id) {
    return ui::MB_Button{b, id, reinterpret_cast<HBITMAP>(SendMessageW(b, BM_GETIMAGE, IMAGE_BITMAP, 0))};
  };
  std::vector<ui::MB_Button> row;
  for (int id : rowButtons)
    if (HWND b = item(id)) row.push_back(entry(b, id));
  if (!row.empty()) ui::layoutButtonRow(row);
  HWND browse = item(control::kBrowse);
  if (!browse) return;
  const RECT before = childRect(browse);
  ui::layoutButtonRow({entry(browse, control::kBrowse)});
  const RECT after = childRect(browse);
  HWND folder = item(control::kFolder);
  if (!folder || after.left >= before.left) return;
  const RECT f = childRect(folder);
  const bool besideIt = f.top < after.bottom && f.bottom > after.top && f.right <= before.left;
  if (besideIt)
    SetWindowPos(folder, nullptr, 0, 0, after.left - (before.left - f.right) - f.left, f.bottom - f.top,
                 SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void PageDialog::prepareBand() {
  HINSTANCE module = GetModuleHandleW(nullptr);
  if (HWND strip = item(control::kStrip)) {
    strip_ = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(ui::kPictureStrip), IMAGE_BITMAP, 0, 0, 0));
    frameStrip(strip, ui::backgroundSettings().pictureStripFrame, style_);
  }
  if (style_ == kPanelStyle) white_ = CreateSolidBrush(RGB(255, 255, 255));
  HWND bandControl = item(control::kBand);
  if (!bandControl) return;
  // The band bitmap is stretched once to the control; the band texts copy their part of it.
  HBITMAP source = static_cast<HBITMAP>(LoadImageW(module, MAKEINTRESOURCEW(ui::kHeaderBand), IMAGE_BITMAP, 0, 0, 0));
  if (!source) return;
  BITMAP info{};
  GetObjectW(source, sizeof info, &info);
  RECT r{};
  GetClientRect(bandControl, &r);
  HDC screen = GetDC(window_);
  HDC from = CreateCompatibleDC(screen), to = CreateCompatibleDC(screen);
  band_ = CreateCompatibleBitmap(screen, std::max(1L, r.right), std::max(1L, r.bottom));
  HGDIOBJ oldFrom = SelectObject(from, source), oldTo = SelectObject(to, band_);
  SetStretchBltMode(to, HALFTONE);
  SetBrushOrgEx(to, 0, 0, nullptr);
  StretchBlt(to, 0, 0, r.right, r.bottom, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
  SelectObject(from, oldFrom);
  SelectObject(to, oldTo);
  DeleteDC(from);
  DeleteDC(to);
  ReleaseDC(window_, screen);
  DeleteObject(source);
}

bool PageDialog::drawItem(const DRAWITEMSTRUCT& d) {
  const RECT& r = d.rcItem;
  if (static_cast<int>(d.CtlID) == control::kStrip && strip_) {
    BITMAP info{};
    GetObjectW(strip_, sizeof info, &info);
    HDC from = CreateCompatibleDC(d.hDC);
    HGDIOBJ old = SelectObject(from, strip_);
    SetStretchBltMode(d.hDC, HALFTONE);
    SetBrushOrgEx(d.hDC, 0, 0, nullptr);
    StretchBlt(d.hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, from, 0, 0, info.bmWidth, info.bmHeight, SRCCOPY);
    SelectObject(from, old);
    DeleteDC(from);
    return true;
  }
  const int id = static_cast<int>(d.CtlID);
  if (id != control::kBand && id != control::kHeading && id != control::kTitle) return false;
  // The band's part under this control, then (for the texts) black text on it.
  POINT offset{0, 0};
  if (id != control::kBand && item(control::kBand)) {
    // A title at (12, 20) inside the band copies from (12, 20) of band_. This works because the
    // bitmap was stretched to the band control's own size, pixel for pixel.
    RECT mine = childRect(d.hwndItem), band = childRect(item(control::kBand));
    offset = {mine.left - band.left, mine.top - band.top};
  }
  if (band_) {
    HDC from = CreateCompatibleDC(d.hDC);
    HGDIOBJ old = SelectObject(from, band_);
    BitBlt(d.hDC, r.left, r.top, r.right - r.left, r.bottom - r.top, from, offset.x, offset.y, SRCCOPY);
    SelectObject(from, old);
    DeleteDC(from);
  } else {
    FillRect(d.hDC, &r, GetSysColorBrush(COLOR_WINDOW));
  }
  if (id == control::kBand) return true;
  int length = GetWindowTextLengthW(d.hwndItem);
  std::wstring label(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(d.hwndItem, label.data(), length + 1);
  label.resize(wcslen(label.c_str()));
  HFONT font = reinterpret_cast<HFONT>(SendMessageW(window_, WM_GETFONT, 0, 0));
  HFONT bold = nullptr;
  // The heading uses a bold copy of the dialog's font; if that can't be made, the normal font is
  // used.
  if (id == control::kHeading && font) {
    LOGFONTW lf{};
    GetObjectW(font, sizeof lf, &lf);
    lf.lfWeight = FW_BOLD;
    bold = CreateFontIndirectW(&lf);
  }
  HGDIOBJ oldFont = SelectObject(d.hDC, bold ? bold : font);
  SetBkMode(d.hDC, TRANSPARENT);
  SetTextColor(d.hDC, RGB(0, 0, 0));
  RECT textRect = r;
  // DT_NOPREFIX shows an ampersand in a name as it is, and a text too long for the control ends in
  // an ellipsis.
  DrawTextW(d.hDC, label.c_str(), static_cast<int>(label.size()), &textRect,
            DT_LEFT | DT_SINGLELINE | DT_NOPREFIX | DT_END_ELLIPSIS | DT_VCENTER);
  // The bold font must be deselected before it can be deleted.
  SelectObject(d.hDC, oldFont);
  if (bold) DeleteObject(bold);
  return true;
}

// A null result means default colours. The caller must not delete the brush: one is a stock object
// and the other belongs to the page.
HBRUSH PageDialog::colourStatic(HDC dc, HWND control) {
  const int id = GetDlgCtrlID(control);
  if (id == control::kDocument) {  // the read-only document text: black on white
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkColor(dc, RGB(255, 255, 255));
    return static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
  }
  if (style_ == kPanelStyle && white_ && isOnPanel(id)) {
    SetTextColor(dc, RGB(0, 0, 0));
    SetBkMode(dc, TRANSPARENT);
    SetBkColor(dc, RGB(255, 255, 255));
    return white_;
  }
  return nullptr;
}

INT_PTR PageDialog::handle(UINT msg, WPARAM wp, LPARAM lp) {
  bool handled = false;
  // The derived page sees the init message here too; taking it would skip initialise().
  INT_PTR result = message(msg, wp, lp, handled);
  if (handled) return result;
  switch (msg) {
    case WM_INITDIALOG:
      initialise();
      return TRUE;
    case WM_DRAWITEM:
      return drawItem(*reinterpret_cast<const DRAWITEMSTRUCT*>(lp));
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLOREDIT: {
      HBRUSH brush = colourStatic(reinterpret_cast<HDC>(wp), reinterpret_cast<HWND>(lp));
      // For the colour messages a dialog procedure returns the brush itself, not just TRUE.
      if (brush) return reinterpret_cast<INT_PTR>(brush);
      return FALSE;
    }
    case WM_NOTIFY:
      return notify(*reinterpret_cast<const NMHDR*>(lp));
    case WM_COMMAND: {
      const int id = LOWORD(wp), code = HIWORD(wp);
      if (command(id, code)) return TRUE;
      // endOnForward governs only IDOK, which Enter can send. A click on Forward that command()
      // didn't take ends the page either way.
      if (id == control::kForward || (id == IDOK && endOnForward)) {
        end(control::kForward);
        return TRUE;
      }
      if (id == control::kCancel) {
        end(control::kCancel);
        return TRUE;
      }
      // Escape and the Close item both arrive as IDCANCEL. The base closing() does nothing, so a
      // page that doesn't override it stays open.
      if (id == IDCANCEL) {
        closing();
        return TRUE;
      }
      return FALSE;
    }
    default:
      return FALSE;
  }
}

}  // namespace rp::wizard
