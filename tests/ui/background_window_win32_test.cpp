// The background window's drawing rules drawn into memory bitmaps, its picture parsing with bad
// input, and the window itself (class, title, full screen or work area).
#include <windows.h>

#include <gtest/gtest.h>

#include <cstring>
#include <cwctype>
#include <string>
#include <vector>

#include "ui/background_drawing_win32.h"
#include "ui/background_window_win32.h"
#include "ui/packed_bitmap_win32.h"
#include "core/text.h"
#include "ui/ui_context_win32.h"

namespace rp::ui {
namespace {

// A 32-bit memory bitmap to draw into and read back.
class Canvas {
 public:
  // Makes a memory DC with a 32-bit DIB section selected into it. The drawing functions paint
  // through `dc`, while `bits` points at the same pixels, so a test can read the result back
  // without GetPixel.
  Canvas(int w, int h) : width(w), height(h) {
    BITMAPINFO info = {};
    // The negative height makes the bitmap top-down: bits[0] is the top left pixel and at() can
    // index with y * width + x. A positive height would turn the rows upside down for every test.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB};
    dc = CreateCompatibleDC(nullptr);
    bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, reinterpret_cast<void**>(&bits), nullptr, 0);
    old = SelectObject(dc, bitmap);
  }
  ~Canvas() {
    // GDI does not delete a bitmap that is still selected into a DC, so the original object goes
    // back in first.
    SelectObject(dc, old);
    DeleteObject(bitmap);
    DeleteDC(dc);
  }
  COLORREF at(int x, int y) const {
    // GDI may batch drawing calls. Without the flush the read below could see pixels from before
    // the last drawing call.
    GdiFlush();
    std::uint32_t v = bits[y * width + x];
    // A 32-bit DIB pixel is 0x00RRGGBB but a COLORREF is 0x00BBGGRR, so red and blue change
    // places: the pixel 0x00FF0000 comes back as RGB(255, 0, 0).
    return RGB((v >> 16) & 0xFF, (v >> 8) & 0xFF, v & 0xFF);
  }
  RECT rect() const { return {0, 0, width, height}; }
  int width, height;
  HDC dc;
  HBITMAP bitmap;
  HGDIOBJ old;
  std::uint32_t* bits = nullptr;
};

// A packed bitmap: 40-byte header, `palette` entries, bottom-up rows of `bits` per pixel.
std::string packed(int w, int h, int bits, const std::vector<std::uint32_t>& palette, const std::vector<std::uint8_t>& rows) {
  // The caller supplies rows already padded to a multiple of 4 bytes, since nothing is padded
  // here. The image size field stays 0, which the format allows for BI_RGB.
  BITMAPINFOHEADER header = {sizeof header, w, h, 1, static_cast<WORD>(bits), BI_RGB};
  header.biClrUsed = static_cast<DWORD>(palette.size());
  std::string out(reinterpret_cast<const char*>(&header), sizeof header);
  out.append(reinterpret_cast<const char*>(palette.data()), palette.size() * 4);
  out.append(reinterpret_cast<const char*>(rows.data()), rows.size());
  return out;
}

// The picture is centred in the client area in all four cases, and `size` is a percentage of that
// area. In the first, 1920 / 300 gives 6 and 1080 / 200 gives 5; the smaller factor makes 1500 x
// 1000, which leaves 210 at the sides and 40 above and below. In the second, 200 / 300 is 0, so
// the picture is fitted as 150 x 100 instead.
TEST(BackgroundPicture, PictureRectanglesByStretchMode) {
  struct Case {
    const char* name;
    RECT client;
    int pw, ph, size, mode;
    RECT expected;
  } cases[] = {
      {"whole-number zoom 5", {0, 0, 1920, 1080}, 300, 200, 100, 2, {210, 40, 1710, 1040}},
      {"zoom factor 0 falls back to fit", {0, 0, 200, 100}, 300, 200, 100, 2, {25, 0, 175, 100}},
      {"fit keeps the aspect ratio", {0, 0, 1000, 1000}, 200, 100, 50, 1, {250, 375, 750, 625}},
      {"stretch uses the area", {0, 0, 1000, 800}, 10, 10, 50, 0, {250, 200, 750, 600}},
  };
  for (const Case& c : cases) {
    RECT r = pictureRectangle(c.client, c.pw, c.ph, c.size, c.mode);
    EXPECT_EQ(r.left, c.expected.left) << c.name;
    EXPECT_EQ(r.top, c.expected.top) << c.name;
    EXPECT_EQ(r.right, c.expected.right) << c.name;
    EXPECT_EQ(r.bottom, c.expected.bottom) << c.name;
  }
}

TEST(BackgroundPicture, DamagedPicturesAreNotParsed) {
  // A row of two 24-bit pixels takes 6 bytes and is padded to 8, so two rows need exactly 16
  // bytes. That is why taking off a single byte below must already fail.
  const std::string good = packed(2, 2, 24, {}, std::vector<std::uint8_t>(16, 0x80));
  // The unchanged picture has to parse, otherwise the rejections below would prove nothing about
  // the damaged field.
  ASSERT_TRUE(parsePackedBitmap(good));
  // Copies the good picture and overwrites 4 bytes of its header: offset 0 is the header size, 4
  // the width, 8 the height, 16 the compression and 32 the colour count. Offset 14 is the 2-byte
  // bit count, so that write also covers the low half of the compression, which stays 0 (BI_RGB).
  auto with = [&](size_t offset, std::uint32_t value) {
    std::string s = good;
    std::memcpy(s.data() + offset, &value, 4);
    return s;
  };
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"empty", ""},
      {"12 bytes or less", good.substr(0, 12)},
      {"unknown header size", with(0, 13)},
      {"pixels cut short", good.substr(0, good.size() - 1)},
      {"huge width", with(4, 0x7FFFFFFF)},
      {"negative width", with(4, 0xFFFFFFFE)},
      {"zero height", with(8, 0)},
      {"huge colour count", with(32, 0xFFFFFFFF)},
      {"run-length compression", with(16, BI_RLE8)},
      {"odd bit count", with(14, 0x00000007)},
  };
  for (const Case& c : cases) EXPECT_FALSE(parsePackedBitmap(c.bytes)) << c.name;
  // A BMP file: "BM" and the 14-byte file header in front.
  std::string file = "BM" + std::string(12, '\0') + good;
  // The size and pixel offset fields of the file header are zero here, and the file must be
  // accepted all the same.
  EXPECT_TRUE(parseBitmapFile(file));
  EXPECT_FALSE(parseBitmapFile("BX" + file.substr(2)));
  // A top-down core-header picture with its 3-byte table.
  std::string core(12, '\0');
  const std::uint16_t coreFields[] = {1, 1, 1, 1};  // width, height, planes, bits
  std::uint32_t size = 12;
  std::memcpy(core.data(), &size, 4);
  std::memcpy(core.data() + 4, coreFields, 8);
  // Both strings are built with an explicit length because they contain zero bytes, which would
  // otherwise end them early. One bit per pixel means two table entries of 3 bytes, and the single
  // pixel's row is padded to 4 bytes.
  core += std::string("\x00\x00\xff\xff\xff\xff", 6) + std::string("\x80\0\0\0", 4);
  std::optional<PackedBitmap> p = parsePackedBitmap(core);
  ASSERT_TRUE(p);
  EXPECT_EQ(p->colourCount, 2);
  EXPECT_TRUE(p->coreHeader);
}

TEST(BackgroundPicture, BitFieldPicturesInBothHeaderForms) {
  // One 32-bit pixel with the standard masks: behind a 40-byte header the masks follow the header;
  // a 124-byte header holds them itself, and the pixels follow it directly.
  const std::uint32_t masks[3] = {0x00FF0000, 0x0000FF00, 0x000000FF};
  const std::uint32_t pixel = 0x00336699;
  struct Case {
    const char* name;
    std::uint32_t headerSize;
  } cases[] = {{"40-byte header and its masks", 40}, {"124-byte header", 124}};
  for (const Case& c : cases) {
    std::string bytes(c.headerSize, '\0');
    const std::int32_t fields[] = {static_cast<std::int32_t>(c.headerSize), 1, 1};
    std::memcpy(bytes.data(), fields, sizeof fields);
    const std::uint16_t planesAndBits[] = {1, 32};
    std::memcpy(bytes.data() + 12, planesAndBits, sizeof planesAndBits);
    const std::uint32_t compression = BI_BITFIELDS;
    std::memcpy(bytes.data() + 16, &compression, 4);
    if (c.headerSize == 40) bytes.append(reinterpret_cast<const char*>(masks), sizeof masks);
    else std::memcpy(bytes.data() + 40, masks, sizeof masks);
    bytes.append(reinterpret_cast<const char*>(&pixel), 4);
    std::optional<PackedBitmap> p = parsePackedBitmap(bytes);
    ASSERT_TRUE(p) << c.name;
    std::uint32_t first = 0;
    std::memcpy(&first, p->pixels(), 4);
    EXPECT_EQ(first, pixel) << c.name;
    Canvas canvas(8, 8);
    BackgroundSettings s;
    s.MonoColor = true;
    s.TopColor = 0;
    s.BitmapSize = 100;
    s.StretchMode = 0;
    eraseBackground(canvas.dc, canvas.rect(), s, &*p);
    EXPECT_EQ(canvas.at(4, 4), RGB(0x33, 0x66, 0x99)) << c.name;
  }
}

TEST(BackgroundDrawing, GradientBandsStartAndEndAtTheirColours) {
  Canvas canvas(20, 448);  // bands of 2 pixels
  fillBands(canvas.dc, canvas.rect(), RGB(255, 0, 0), RGB(0, 0, 255));
  EXPECT_EQ(canvas.at(5, 0), RGB(255, 0, 0));
  EXPECT_EQ(canvas.at(5, 447), RGB(0, 0, 255));
  EXPECT_EQ(canvas.at(5, 0), canvas.at(5, 1));  // one band is two pixels high
  // The system's gradient gives the same end colours.
  fillGradient(canvas.dc, canvas.rect(), RGB(10, 200, 30), RGB(200, 10, 90));
  EXPECT_EQ(canvas.at(0, 0), RGB(10, 200, 30));
  COLORREF last = canvas.at(0, 447);
  // A linear blend reaches the end colour just below the last row: red there is about 10 + 190 *
  // 447 / 448 = 199.6. The tolerance covers that and the rounding.
  EXPECT_NEAR(GetRValue(last), 200, 2);
  EXPECT_NEAR(GetGValue(last), 10, 2);
}

TEST(BackgroundDrawing, SolidColourAndPicturesWithTransparencyAndAlpha) {
  Canvas canvas(40, 40);
  BackgroundSettings s;
  s.MonoColor = true;
  s.TopColor = RGB(1, 2, 3);
  eraseBackground(canvas.dc, canvas.rect(), s, nullptr);
  EXPECT_EQ(canvas.at(20, 20), RGB(1, 2, 3));

  // 2 x 1 paletted picture: index 0 transparent (red), index 1 green; stretched over the window.
  std::optional<PackedBitmap> p = parsePackedBitmap(packed(2, 1, 8, {0x00FF0000, 0x0000FF00}, {0, 1, 0, 0}));
  ASSERT_TRUE(p);
  // Size 100 with mode 0 stretches the two pixels over the whole canvas, 20 columns each. The
  // samples at x = 5 and x = 35 keep well away from the seam.
  s.BitmapSize = 100;
  s.StretchMode = 0;
  s.BitmapTPI = 0;
  eraseBackground(canvas.dc, canvas.rect(), s, &*p);
  EXPECT_EQ(canvas.at(5, 20), RGB(1, 2, 3));    // the transparent half shows the background
  EXPECT_EQ(canvas.at(35, 20), RGB(0, 255, 0));
  s.BitmapTPI = -1;
  eraseBackground(canvas.dc, canvas.rect(), s, &*p);
  EXPECT_EQ(canvas.at(5, 20), RGB(255, 0, 0));  // copied as it is

  // 32-bit picture: half-transparent white over black.
  s.TopColor = RGB(0, 0, 0);
  // The colour bytes are not premultiplied: 255 * 128 / 255 over black gives about 128. If they
  // went to the blend as they are, the result would be full white.
  std::optional<PackedBitmap> alpha = parsePackedBitmap(packed(1, 1, 32, {}, {0xFF, 0xFF, 0xFF, 0x80}));
  ASSERT_TRUE(alpha);
  eraseBackground(canvas.dc, canvas.rect(), s, &*alpha);
  EXPECT_NEAR(GetRValue(canvas.at(20, 20)), 128, 3);

  // BitmapSize 0 draws no picture.
  s.BitmapSize = 0;
  // Erasing repaints the whole area, so the grey of the previous call must be gone. Black shows
  // both that the background was filled and that no picture followed.
  eraseBackground(canvas.dc, canvas.rect(), s, &*alpha);
  EXPECT_EQ(canvas.at(20, 20), RGB(0, 0, 0));
}

// drawBackgroundText returns the point size it ended up using, or 0 when it drew nothing, as for
// an empty text. The checks rely on that number and do not look at pixels.
TEST(BackgroundDrawing, TitleShrinksToFitDownToSixPoints) {
  Canvas canvas(400, 300);
  EXPECT_EQ(shadowOffset(40, 100), 3);
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), u"", u"Arial", 26, 0xFFFFFF, 1, 1), 0);
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), u"Title", u"Arial", 26, 0xFFFFFF, 0, 1), 0);
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), u"Title", u"Arial", 26, 0xFFFFFF, 1, 1), 26);
  // 300 wide letters cannot fit into 400 pixels even at 6 points, so this text has to end at the
  // lower limit.
  const std::u16string longTitle(300, u'W');
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), longTitle, u"Arial", 26, 0xFFFFFF, 5, 100), 6);
  int shrunk = drawBackgroundText(canvas.dc, canvas.rect(), u"A considerably longer title text", u"Arial", 26, 0xFFFFFF, 2, 1);
  EXPECT_GT(shrunk, 6);
  EXPECT_LT(shrunk, 26);
  // Sizes that are no number or far too big are drawn all the same.
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), u"x", u"Arial", std::numeric_limits<double>::quiet_NaN(),
                               0xFFFFFFFF, 6, 255),
            6);
  // Converting 1e300 to an integer is undefined in C++, so the size has to be limited while it is
  // still a floating-point value.
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), longTitle, u"Arial", 1e300, 0x12345678, 4, 255), 6);
}

// The shrinking starts at the given size however large it is and passes over no size that fits;
// a size of 6 points or less is drawn as it is.
TEST(BackgroundDrawing, TitleStartsAtItsOwnSizeAndSmallSizesStay) {
  Canvas canvas(1600, 1200);
  struct Case {
    const char16_t* text;
    double points;
    int drawn;
  } cases[] = {
      {u"x", 300, 300},    // a short title at ten times the usual size fits as it is
      {u"Hi", 520, 520},   // a copyright size factor of 32.5
      {u"Title", 3, 3},    // a title size factor of 0.12
      {u"Title", 5.5, 5},
  };
  for (const Case& c : cases)
    EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), c.text, u"Arial", c.points, 0xFFFFFF, 2, 1), c.drawn) << c.points;
  // From far above, a long title ends at the largest whole step that fits, as it would one point
  // at a time: that size fits, one point more does not.
  const std::u16string title = u"A title that is far too wide for the window at this size";
  const int shrunk = drawBackgroundText(canvas.dc, canvas.rect(), title, u"Arial", 1000, 0xFFFFFF, 2, 100);
  EXPECT_GT(shrunk, 6);
  EXPECT_LT(shrunk, 100);
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), title, u"Arial", shrunk, 0xFFFFFF, 2, 100), shrunk);
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), title, u"Arial", shrunk + 1, 0xFFFFFF, 2, 100), shrunk);
  // Steps keep the given fraction and stop at the first size of 6 points or less.
  EXPECT_EQ(drawBackgroundText(canvas.dc, canvas.rect(), std::u16string(400, u'W'), u"Arial", 26.5, 0xFFFFFF, 2, 1), 5);
}

TEST(BackgroundDrawing, BottomPositionsSitAboveTheMargin) {
  Canvas canvas(400, 400);
  RECT client = canvas.rect();
  HBRUSH black = static_cast<HBRUSH>(GetStockObject(BLACK_BRUSH));
  // With a known black background, any pixel of another colour belongs to the text, smoothed edges
  // included.
  FillRect(canvas.dc, &client, black);
  drawBackgroundText(canvas.dc, client, u"Hi", u"Arial", 26, RGB(255, 255, 255), 5, 0);
  int firstLit = -1, lastLit = -1;
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 400; ++x)
      if (canvas.at(x, y) != RGB(0, 0, 0)) {
        if (firstLit < 0) firstLit = y;
        lastLit = y;
        // The scan leaves a row at its first lit pixel, so this tests where each row of the text
        // begins. The canvas centre is x = 200, and 50 pixels are allowed on either side.
        if (x < 150 || x > 250) ADD_FAILURE() << "not centred: " << x;
        break;
      }
  // If nothing was drawn, firstLit is still -1 and this check fails; the one for lastLit alone
  // would pass.
  EXPECT_GT(firstLit, 300);  // along the bottom edge
  EXPECT_LT(lastLit, 399);   // above the vertical margin
}

// An installed face whose full name differs from its family name ("Family Bold Italic").
int CALLBACK keepFullName(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
  if (lstrcmpiW(full->elfFullName, font->lfFaceName) == 0 || lstrlenW(full->elfFullName) >= LF_FACESIZE) return 1;
  *reinterpret_cast<std::wstring*>(found) = full->elfFullName;
  return 0;
}
int CALLBACK visitFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM found) {
  HDC dc = GetDC(nullptr);
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, font->lfFaceName, LF_FACESIZE);
  EnumFontFamiliesExW(dc, &query, keepFullName, found, 0);
  ReleaseDC(nullptr, dc);
  return reinterpret_cast<std::wstring*>(found)->empty() ? 1 : 0;
}

TEST(BackgroundDrawing, FontFacesByFamilyOrFullNameElseArial) {
  EXPECT_EQ(pickFontFace(u"No Such Face, Another Missing One"), u"Arial");
  EXPECT_EQ(pickFontFace(u""), u"Arial");
  EXPECT_EQ(pickFontFace(u"  No Such Face ,  Arial  "), u"Arial");
  // The default lists name faces by their full names ("Cambria Bold Italic"): an installed full
  // name is taken as it is written, in any letter case.
  std::wstring fullName;
  HDC dc = GetDC(nullptr);
  LOGFONTW all = {};
  all.lfCharSet = DEFAULT_CHARSET;
  EnumFontFamiliesExW(dc, &all, visitFamily, reinterpret_cast<LPARAM>(&fullName), 0);
  ReleaseDC(nullptr, dc);
  ASSERT_FALSE(fullName.empty()) << "no face with a full name of its own is installed";
  std::u16string written = fromWide(fullName);
  for (char16_t& c : written) c = static_cast<char16_t>(towupper(c));
  EXPECT_EQ(pickFontFace(u"No Such Face, " + written + u", Arial"), written);
}

TEST(BackgroundWindow, ClassTitleAreaIconsAndMinimisedStart) {
  UiContext saved = uiContext();
  uiContext().largeIcon = LoadIconW(nullptr, IDI_APPLICATION);
  uiContext().smallIcon = LoadIconW(nullptr, IDI_INFORMATION);
  struct Case {
    bool fullScreen, minimised;
  } cases[] = {{true, false}, {false, false}, {true, true}, {false, true}};
  for (const Case& c : cases) {
    const bool fullScreen = c.fullScreen;
    uiContext().startMinimised = c.minimised;
    BackgroundSettings s;
    s.TaskbarText = u"Background Taskbar Text";
    s.fullScreen = fullScreen;
    s.picture = "not a picture";
    s.BitmapSize = 50;
    HWND window = createBackgroundWindow(s);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(backgroundWindow(), window);
    wchar_t text[64] = {}, cls[64] = {};
    GetWindowTextW(window, text, 64);
    GetClassNameW(window, cls, 64);
    EXPECT_STREQ(text, L"Background Taskbar Text");
    EXPECT_STREQ(cls, L"ZIR Window Class");
    EXPECT_EQ(GetWindowLongW(window, GWL_STYLE) & (WS_CAPTION | WS_THICKFRAME), 0);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_BIG, 0)), uiContext().largeIcon);
    EXPECT_EQ(reinterpret_cast<HICON>(SendMessageW(window, WM_GETICON, ICON_SMALL, 0)), uiContext().smallIcon);
    // With /min the window starts minimised and comes back full screen or over the work area.
    EXPECT_EQ(IsIconic(window) != FALSE, c.minimised);
    if (c.minimised) {
      WINDOWPLACEMENT placement = {sizeof placement};
      GetWindowPlacement(window, &placement);
      EXPECT_EQ((placement.flags & WPF_RESTORETOMAXIMIZED) != 0, fullScreen);
      ShowWindow(window, SW_RESTORE);
    }
    RECT r, area;
    GetWindowRect(window, &r);
    SystemParametersInfoW(SPI_GETWORKAREA, 0, &area, 0);
    if (!fullScreen) {
      EXPECT_EQ(r.bottom - r.top, area.bottom - area.top);
    } else {
      EXPECT_EQ(r.right - r.left, GetSystemMetrics(SM_CXSCREEN));
    }
    UpdateWindow(window);  // a picture that does not parse is not drawn, the rest is
    destroyBackgroundWindow();
    EXPECT_EQ(backgroundWindow(), nullptr);
  }
  uiContext() = saved;
}

}  // namespace
}  // namespace rp::ui
