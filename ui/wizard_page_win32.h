#pragma once
// The frame every wizard page shares: its template by style, the owner and centring, the icons,
// the button pictures and the button row, the picture strip, the header band and the white panel.
// A page is a class derived from PageDialog that fills in its texts and handles its own controls.
#include <windows.h>

#include <string>
#include <vector>

namespace rp::wizard {

// Control ids shared by the page templates (resources/wizard_pages.rc).
namespace control {
inline constexpr int kForward = 1001;       // Next / OK / Uninstall / Get Support
inline constexpr int kCancel = 1003;        // Cancel (Uninstall on the support offer)
inline constexpr int kText = 1009;          // the page's main text
inline constexpr int kSeparator = 66;
inline constexpr int kStrip = 1021;         // picture strip (styles 1 and 3)
inline constexpr int kBand = 1032;          // header band picture (style 2)
inline constexpr int kHeading = 1034;       // header band: product heading
inline constexpr int kTitle = 1035;         // header band: page title
inline constexpr int kPanel = 1042;         // white panel (style 3)
inline constexpr int kDocument = 1005;      // licence or readme text
inline constexpr int kFolder = 1015;        // folder text
inline constexpr int kBrowse = 1013;
inline constexpr int kSpaceNeeded = 1036;
inline constexpr int kSpaceFree = 1037;
inline constexpr int kLanguages = 1017;
inline constexpr int kPassword = 1019;
inline constexpr int kPasswordLabel = 1039;
inline constexpr int kLink = 1040;
inline constexpr int kOpenDocument = 1023;  // summary options
inline constexpr int kLaunch = 1025;
inline constexpr int kShowLog = 1027;
inline constexpr int kOpenDocument2 = 1029;
inline constexpr int kStatus = 1011;
}  // namespace control

// Style numbers 0..3 pick the template: 0 base + "2" (plain), 1 base (strip), 2 base + "3" (band),
// 3 base + "4" (strip and white panel). Other numbers are taken as 1.
inline constexpr int kPlainStyle = 0, kStripStyle = 1, kBandStyle = 2, kPanelStyle = 3;
std::wstring templateName(const wchar_t* baseName, int style);

// The owner of the pages: the background window while it exists (nullptr: none). The start-menu
// and summary pages take the progress page instead while that page exists.
HWND pageOwner(bool progressPageFirst = false);

// The product heading of the header band: the configured header text, or language string 114
// once a language was chosen and that string is not empty.
std::u16string& productHeading();

class PageDialog {
 public:
  PageDialog(const wchar_t* baseName, int style);
  PageDialog(const wchar_t* singleTemplateName);  // boxes without styles
  virtual ~PageDialog();
  PageDialog(const PageDialog&) = delete;
  PageDialog& operator=(const PageDialog&) = delete;

  // Shows the page modally; the result of end(), or -1 when the template cannot be loaded.
  INT_PTR run(HWND owner);
  HWND window() const { return window_; }
  int style() const { return style_; }

 protected:
  // Called on the init message between the common steps: set the page's texts here.
  virtual void setTexts() {}
  // After the common initialisation.
  virtual void afterInit() {}
  // A command from a control; true when the page handled it (else 1001 and 1003 end the page).
  virtual bool command(int id, int code) { (void)id; (void)code; return false; }
  virtual INT_PTR notify(const NMHDR& header) { (void)header; return 0; }
  // Any other message; set handled to take it.
  virtual INT_PTR message(UINT msg, WPARAM wp, LPARAM lp, bool& handled);
  virtual void closing() {}  // the system menu's Close or Escape

  void end(INT_PTR result);
  HWND item(int id) const { return GetDlgItem(window_, id); }
  void setText(int id, const std::u16string& text);
  std::u16string text(int id) const;
  // Caption and header band: the caption becomes the title, except in the band style, where it
  // becomes language string 65 and the band shows the product heading and the title.
  void setTitle(const std::u16string& title);
  void setCaption(const std::u16string& caption);
  // A button's text once the page is up: a button with a picture keeps the space after its text,
  // and the row is laid out again for the new width.
  void setButtonText(int id, const std::u16string& text);
  // Buttons of the row at the bottom (in order) and the browse button that get pictures.
  std::vector<int> rowButtons{control::kForward, control::kCancel};
  bool browseButton = false;
  // Buttons that end the page with their own id when clicked (unless command() takes them).
  bool endOnForward = true;

 private:
  static INT_PTR CALLBACK dialogProc(HWND window, UINT msg, WPARAM wp, LPARAM lp);
  INT_PTR handle(UINT msg, WPARAM wp, LPARAM lp);
  void initialise();
  void addButtonPictures();
  void layoutButtonRow();
  void prepareBand();
  bool drawItem(const DRAWITEMSTRUCT& item);
  HBRUSH colourStatic(HDC dc, HWND control);

  std::wstring templateName_;
  int style_ = kStripStyle;
  HWND window_ = nullptr;
  HBITMAP strip_ = nullptr;
  HBITMAP band_ = nullptr;       // bitmap 3 stretched to the band control
  HBRUSH white_ = nullptr;
};

// Frames the picture strip of a page of the given style by the frame setting (0 none, 1 sunken
// edge, 2 thin border, 3 sunken edge in the strip style and none in the panel style; other values
// none); the frame is recomputed in place, the control keeps its position and size.
void frameStrip(HWND strip, int frame, int style);

// Measures a text in a control's own font (pixels).
SIZE textExtent(HWND control, const std::wstring& text);

}  // namespace rp::wizard
