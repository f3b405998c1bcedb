#include "ui/background_drawing_win32.h"

#include <algorithm>
#include <cmath>
#include <map>
#include <vector>

#include "core/text.h"

namespace rp::ui {

namespace {

using GradientFillFunction = BOOL(WINAPI*)(HDC, PTRIVERTEX, ULONG, PVOID, ULONG, ULONG);

// The lookup runs on the first call only, and a failed lookup is remembered too, so callers must
// test for null each time. The module is not freed, which keeps the returned pointer valid.
GradientFillFunction gradientFillService() {
  static GradientFillFunction service = [] {
    HMODULE module = LoadLibraryW(L"msimg32.dll");
    return module ? reinterpret_cast<GradientFillFunction>(reinterpret_cast<void*>(GetProcAddress(module, "GradientFill")))
                  : nullptr;
  }();
  return service;
}

void fillSolid(HDC dc, const RECT& r, COLORREF colour) {
  // The mask clears the top byte, which GDI would otherwise read as a palette-relative colour
  // form.
  HBRUSH brush = CreateSolidBrush(colour & 0xFFFFFF);
  FillRect(dc, &r, brush);
  DeleteObject(brush);
}

int width(const RECT& r) { return r.right - r.left; }
int height(const RECT& r) { return r.bottom - r.top; }

// Pixels of a paletted or 32-bit picture as top-down 32-bit words (0xAARRGGBB as BGRA bytes).
std::vector<std::uint32_t> topDownPixels(const PackedBitmap& p) {
  std::vector<std::uint32_t> out(static_cast<size_t>(p.width) * p.height);
  const auto* pixels = static_cast<const std::uint8_t*>(p.pixels());
  const size_t stride = ((static_cast<size_t>(p.width) * p.bitCount + 31) / 32) * 4;
  const bool bottomUp = p.info()->bmiHeader.biHeight > 0;
  for (int y = 0; y < p.height; ++y) {
    const std::uint8_t* row = pixels + stride * static_cast<size_t>(bottomUp ? p.height - 1 - y : y);
    for (int x = 0; x < p.width; ++x) {
      std::uint32_t value;
      if (p.bitCount == 32) {
        value = row[x * 4] | (row[x * 4 + 1] << 8) | (row[x * 4 + 2] << 16) | (std::uint32_t(row[x * 4 + 3]) << 24);
      } else {
        const int perByte = 8 / p.bitCount;
        const int shift = 8 - p.bitCount * (x % perByte + 1);
        value = (row[x / perByte] >> shift) & ((1u << p.bitCount) - 1);  // the palette index
      }
      out[static_cast<size_t>(y) * p.width + x] = value;
    }
  }
  return out;
}

BITMAPINFO topDownInfo(int w, int h) {
  BITMAPINFO info = {};
  info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
  info.bmiHeader.biWidth = w;
  // The negative height marks the rows as top-down, matching the order from topDownPixels. At 32
  // bits per pixel the rows need no padding, so a plain vector can serve as the bitmap.
  info.bmiHeader.biHeight = -h;
  info.bmiHeader.biPlanes = 1;
  info.bmiHeader.biBitCount = 32;
  info.bmiHeader.biCompression = BI_RGB;
  return info;
}

// Works through a temporary 32-bit section, since the blend reads from a device context. If the
// section can't be created, the picture is left out and the background stays as it was.
void drawBlended(HDC dc, const RECT& target, const PackedBitmap& p) {
  std::vector<std::uint32_t> pixels = topDownPixels(p);
  bool anyAlpha = false;
  for (std::uint32_t v : pixels) anyAlpha |= (v >> 24) != 0;
  BITMAPINFO info = topDownInfo(p.width, p.height);
  void* bits = nullptr;
  HBITMAP section = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  if (!section) return;
  auto* out = static_cast<std::uint32_t*>(bits);
  for (size_t i = 0; i < pixels.size(); ++i) {
    std::uint32_t v = pixels[i];
    // A picture without any alpha is opaque (many 32-bit files leave the fourth byte zero).
    std::uint32_t a = anyAlpha ? v >> 24 : 255;
    // AlphaBlend expects colours already multiplied by their alpha. For example, 0x80FF0000 has a
    // = 128, so red becomes 255 * 128 / 255 = 128 and the stored word is 0x80800000.
    std::uint32_t r = ((v >> 16) & 0xFF) * a / 255, g = ((v >> 8) & 0xFF) * a / 255, b = (v & 0xFF) * a / 255;
    out[i] = (a << 24) | (r << 16) | (g << 8) | b;
  }
  HDC memory = CreateCompatibleDC(dc);
  HGDIOBJ old = SelectObject(memory, section);
  BLENDFUNCTION blend = {AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  AlphaBlend(dc, target.left, target.top, width(target), height(target), memory, 0, 0, p.width, p.height, blend);
  // The section must be deselected before it is deleted, because GDI does not delete a bitmap that
  // is still selected.
  SelectObject(memory, old);
  DeleteDC(memory);
  DeleteObject(section);
}

// Transparency in two passes: ANDing the mask keeps the background where it is white and blacks
// out the rest, then ORing the image fills in the blacked-out part. Transparent pixels are 0 in
// the image, so the second pass leaves them alone.
void drawMasked(HDC dc, const RECT& target, const PackedBitmap& p, int transparentIndex) {
  std::vector<std::uint32_t> indices = topDownPixels(p);
  // The palette lies directly before the pixels, four bytes per entry.
  const auto* table = reinterpret_cast<const std::uint32_t*>(p.bytes.data() + p.pixelOffset - p.colourCount * 4);
  std::vector<std::uint32_t> mask(indices.size()), image(indices.size());
  for (size_t i = 0; i < indices.size(); ++i) {
    const bool clear = static_cast<int>(indices[i]) == transparentIndex;
    mask[i] = clear ? 0xFFFFFF : 0;
    // An index beyond the palette is drawn as opaque black instead of reading past the table.
    image[i] = clear ? 0 : (indices[i] < static_cast<std::uint32_t>(p.colourCount) ? table[indices[i]] & 0xFFFFFF : 0);
  }
  BITMAPINFO info = topDownInfo(p.width, p.height);
  StretchDIBits(dc, target.left, target.top, width(target), height(target), 0, 0, p.width, p.height, mask.data(), &info,
                DIB_RGB_COLORS, SRCAND);
  StretchDIBits(dc, target.left, target.top, width(target), height(target), 0, 0, p.width, p.height, image.data(), &info,
                DIB_RGB_COLORS, SRCPAINT);
}

void drawPicture(HDC dc, const RECT& target, const PackedBitmap& p, int transparentIndex) {
  // COLORONCOLOR drops surplus rows and columns when shrinking. The default mode would combine
  // neighbouring pixels with AND and darken the picture.
  SetStretchBltMode(dc, COLORONCOLOR);
  // The order matters: a 32-bit picture uses its own alpha and ignores transparentIndex. A
  // negative index turns masking off for paletted pictures.
  if (p.bitCount == 32) return drawBlended(dc, target, p);
  if (transparentIndex >= 0 && p.bitCount <= 8) return drawMasked(dc, target, p, transparentIndex);
  StretchDIBits(dc, target.left, target.top, width(target), height(target), 0, 0, p.width, p.height, p.pixels(),
                p.info(), DIB_RGB_COLORS, SRCCOPY);
}

// Face names are compared in lower case and cut to the 31 characters a face name can hold.
std::u16string comparable(std::u16string_view name) { return lowerCaseInvariant(name.substr(0, LF_FACESIZE - 1)); }

struct FaceSearch {
  std::u16string wanted;  // comparable form
  std::vector<std::u16string> families;
  bool found = false;
};

int CALLBACK collectFamily(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM search) {
  reinterpret_cast<FaceSearch*>(search)->families.push_back(fromWide(font->lfFaceName));
  return 1;
}

// A face of one family matches by its family name or by its full name ("Cambria Bold Italic").
int CALLBACK matchFace(const LOGFONTW* font, const TEXTMETRICW*, DWORD, LPARAM search) {
  auto* s = reinterpret_cast<FaceSearch*>(search);
  const auto* full = reinterpret_cast<const ENUMLOGFONTEXW*>(font);
  if (comparable(fromWide(font->lfFaceName)) == s->wanted || comparable(fromWide(full->elfFullName)) == s->wanted) {
    s->found = true;
    return 0;
  }
  return 1;
}

bool searchFamily(HDC dc, const std::u16string& family, FaceSearch& search) {
  LOGFONTW query = {};
  query.lfCharSet = DEFAULT_CHARSET;
  lstrcpynW(query.lfFaceName, asWide(family), LF_FACESIZE);
  EnumFontFamiliesExW(dc, &query, matchFace, reinterpret_cast<LPARAM>(&search), 0);
  return search.found;
}

// Whether a face is installed, by family name first, else by the full name of any face. Every
// paint asks, so the answers are kept for the process.
bool fontInstalled(HDC dc, const std::u16string& face) {
  static std::map<std::u16string, bool> known;
  FaceSearch search{comparable(face)};
  if (auto it = known.find(search.wanted); it != known.end()) return it->second;
  if (!searchFamily(dc, face, search)) {
    LOGFONTW all = {};
    all.lfCharSet = DEFAULT_CHARSET;
    EnumFontFamiliesExW(dc, &all, collectFamily, reinterpret_cast<LPARAM>(&search), 0);
    const std::vector<std::u16string> families = search.families;
    for (const std::u16string& family : families)
      if (searchFamily(dc, family, search)) break;
  }
  known[search.wanted] = search.found;
  return search.found;
}

// CR, LF and CR LF each count as one break. The result has at least one entry, and a trailing
// break adds an empty last line, which still takes up height when drawn.
std::vector<std::u16string> lines(std::u16string_view text) {
  std::vector<std::u16string> out(1);
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] == u'\r') {
      if (i + 1 < text.size() && text[i + 1] == u'\n') ++i;
      out.emplace_back();
    } else if (text[i] == u'\n') {
      out.emplace_back();
    } else {
      out.back() += text[i];
    }
  }
  return out;
}

}  // namespace

void fillBands(HDC dc, const RECT& client, COLORREF top, COLORREF bottom) {
  const int h = height(client);
  if (h <= 0) return;
  const int band = std::clamp(h / 224, 1, 3);
  // Rounds up so that the bands reach the bottom edge. A height of 480 gives bands of 2 pixels and
  // 240 of them; a last band that would overshoot is cut by the min below.
  const int bands = (h + band - 1) / band;
  for (int i = 0; i < bands; ++i) {
    auto channel = [&](int shift) {
      const int a = (top >> shift) & 0xFF, b = (bottom >> shift) & 0xFF;
      // Band 0 gets exactly the top colour and the last band exactly the bottom one. The signed
      // difference lets a channel fall as well as rise, and the test avoids dividing by zero for a
      // single band.
      return bands > 1 ? a + (b - a) * i / (bands - 1) : a;
    };
    RECT r = {client.left, client.top + i * band, client.right, std::min<LONG>(client.bottom, client.top + (i + 1) * band)};
    fillSolid(dc, r, RGB(channel(0), channel(8), channel(16)));
  }
}

void fillGradient(HDC dc, const RECT& client, COLORREF top, COLORREF bottom, bool useGradientFill) {
  if (useGradientFill) {
    if (GradientFillFunction fill = gradientFillService()) {
      TRIVERTEX vertices[2] = {};
      // Vertex channels are 16 bits wide, so each 8-bit value moves into the high byte.
      vertices[0] = {client.left, client.top, static_cast<COLOR16>(GetRValue(top) << 8),
                     static_cast<COLOR16>(GetGValue(top) << 8), static_cast<COLOR16>(GetBValue(top) << 8), 0};
      vertices[1] = {client.right, client.bottom, static_cast<COLOR16>(GetRValue(bottom) << 8),
                     static_cast<COLOR16>(GetGValue(bottom) << 8), static_cast<COLOR16>(GetBValue(bottom) << 8), 0};
      GRADIENT_RECT rect = {0, 1};
      if (fill(dc, vertices, 2, &rect, 1, GRADIENT_FILL_RECT_V)) return;
    }
  }
  fillBands(dc, client, top, bottom);
}

// The box is bitmapSize percent of the client area, and the result is centred. Mode 2 enlarges by
// whole factors, mode 1 keeps the proportions, and other values fill the box. With an 800x600
// client at 50 percent the box is 400x300: a 150x100 picture becomes 300x200 in mode 2 (factor
// min(2, 3)) and 400x266 in mode 1.
RECT pictureRectangle(const RECT& client, int pw, int ph, int bitmapSize, int stretchMode) {
  const int cw = width(client), ch = height(client);
  int w = cw * bitmapSize / 100, h = ch * bitmapSize / 100;
  if (stretchMode == 2 && pw > 0 && ph > 0) {
    const int factor = std::min(w / pw, h / ph);
    if (factor > 0) {
      w = pw * factor;
      h = ph * factor;
    } else {
      // The picture is larger than the box, so no whole factor fits and it is shrunk in proportion
      // instead.
      stretchMode = 1;
    }
  }
  if (stretchMode == 1 && pw > 0 && ph > 0) {
    // The smaller of the two ratios wins.
    if (static_cast<long long>(w) * ph <= static_cast<long long>(h) * pw) h = static_cast<int>(static_cast<long long>(w) * ph / pw);
    else w = static_cast<int>(static_cast<long long>(h) * pw / ph);
  }
  const int left = client.left + (cw - w) / 2, top = client.top + (ch - h) / 2;
  return {left, top, left + w, top + h};
}

void eraseBackground(HDC dc, const RECT& client, const BackgroundSettings& s, const PackedBitmap* picture) {
  if (s.MonoColor) fillSolid(dc, client, s.TopColor);
  else fillGradient(dc, client, s.TopColor & 0xFFFFFF, s.BottomColor & 0xFFFFFF);
  if (!picture || s.BitmapSize <= 0) return;
  // Tiling uses the picture's own size; BitmapSize only switches the picture on. Width and height
  // must be positive, as they are the loop steps. Tiles at the right and bottom edges are drawn
  // whole and may extend past the client rectangle.
  if (s.StretchMode == 3) {
    for (int y = client.top; y < client.bottom; y += picture->height)
      for (int x = client.left; x < client.right; x += picture->width)
        drawPicture(dc, RECT{x, y, x + picture->width, y + picture->height}, *picture, s.BitmapTPI);
    return;
  }
  drawPicture(dc, pictureRectangle(client, picture->width, picture->height, std::min(s.BitmapSize, 100), s.StretchMode),
              *picture, s.BitmapTPI);
}

std::u16string pickFontFace(std::u16string_view list) {
  HDC dc = GetDC(nullptr);
  std::u16string chosen = u"Arial";
  size_t start = 0;
  while (start <= list.size()) {
    size_t comma = list.find(u',', start);
    if (comma == std::u16string_view::npos) comma = list.size();
    std::u16string_view name = list.substr(start, comma - start);
    while (!name.empty() && (name.front() == u' ' || name.front() == u'\t')) name.remove_prefix(1);
    while (!name.empty() && (name.back() == u' ' || name.back() == u'\t')) name.remove_suffix(1);
    const std::u16string face(name.substr(0, LF_FACESIZE - 1));
    if (!face.empty() && fontInstalled(dc, face)) {
      chosen = face;
      break;
    }
    start = comma + 1;
  }
  ReleaseDC(nullptr, dc);
  return chosen;
}

int drawBackgroundText(HDC dc, const RECT& client, std::u16string_view text, std::u16string_view fontList,
                       double points, COLORREF colour, int position, int shadow) {
  if (text.empty() || position < 1 || position > 6) return 0;
  const int marginX = width(client) / 200, marginY = height(client) / 400;
  const std::u16string face = pickFontFace(fontList);
  const std::vector<std::u16string> textLines = lines(text);
  const int dpiY = GetDeviceCaps(dc, LOGPIXELSY);
  // The size goes down one point at a time from the given one until the text fits or 6 points are
  // reached; a size of 6 points or less is drawn as it is. A size that is no number is 6; GDI draws
  // no font taller than 32,767 pixels, so larger sizes never fit and are passed over.
  const double largest = dpiY > 0 ? std::floor(32767.0 * 72 / dpiY) : 6.0;
  double size = std::isnan(points) ? 6.0 : points;
  if (size > largest) {
    const double stepped = size - std::ceil(size - largest);  // keeps the fraction of the given size
    size = stepped > largest - 1 && stepped <= largest ? stepped : largest;  // unless it was lost
  }
  HFONT font = nullptr;
  int pixelHeight = 0, offset = 0, textWidth = 0;
  for (;;) {
    if (font) DeleteObject(font);
    pixelHeight = std::max(0, static_cast<int>(dpiY * size / 72));
    offset = shadowOffset(pixelHeight, shadow);
    font = CreateFontW(pixelHeight, 0, 0, 0, 900, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_TT_PRECIS, CLIP_DEFAULT_PRECIS,
                       ANTIALIASED_QUALITY, DEFAULT_PITCH, asWide(face));
    HGDIOBJ old = SelectObject(dc, font);
    textWidth = 0;
    for (const std::u16string& line : textLines) {
      SIZE extent = {};
      GetTextExtentPoint32W(dc, asWide(line), static_cast<int>(line.size()), &extent);
      textWidth = std::max<int>(textWidth, extent.cx);
    }
    SelectObject(dc, old);
    if (size <= 6) break;
    const long long need = static_cast<long long>(textWidth) + offset, room = client.right - marginX;
    if (need < room) break;
    // Width and shadow grow with the size: whole points that would still leave the text a tenth
    // too wide are passed over at once, the last ones are tried one at a time.
    double step = 1;
    if (room > 0 && need > 1.2 * room) step = std::max(1.0, std::floor(size - 1.1 * size * room / need));
    size -= std::min(step, std::ceil(size - 6));  // never past the first size of 6 points or less
  }
  HGDIOBJ old = SelectObject(dc, font);
  const int lineHeight = pixelHeight;
  const int textHeight = lineHeight * static_cast<int>(textLines.size());
  const int top = position <= 3 ? client.top + marginY : client.bottom - textHeight - offset - marginY;
  const UINT align = (position == 2 || position == 5) ? DT_CENTER : (position == 3 || position == 6) ? DT_RIGHT : DT_LEFT;
  const int boxLeft = client.left + marginX;
  const int boxWidth = std::max(0, width(client) - 2 * (marginX + offset));
  SetBkMode(dc, TRANSPARENT);
  for (size_t i = 0; i < textLines.size(); ++i) {
    const std::u16string& line = textLines[i];
    const int y = top + lineHeight * static_cast<int>(i);
    if (offset > 0) {
      SetTextColor(dc, RGB(0, 0, 0));
      RECT shadowBox = {boxLeft + offset, y + offset, boxLeft + offset + boxWidth, y + offset + lineHeight};
      DrawTextW(dc, asWide(line), static_cast<int>(line.size()), &shadowBox, align | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
    }
    SetTextColor(dc, colour & 0xFFFFFF);
    RECT box = {boxLeft, y, boxLeft + boxWidth, y + lineHeight};
    DrawTextW(dc, asWide(line), static_cast<int>(line.size()), &box, align | DT_SINGLELINE | DT_NOPREFIX | DT_NOCLIP);
  }
  SelectObject(dc, old);
  DeleteObject(font);
  return static_cast<int>(size);
}

void paintBackgroundTexts(HDC dc, const RECT& client, const BackgroundSettings& s, std::u16string_view caption) {
  // The caption stands in only when no display title is set.
  const std::u16string_view title = s.DisplayTitle.empty() ? caption : std::u16string_view(s.DisplayTitle);
  drawBackgroundText(dc, client, title, s.TitleFont, 26.0 * s.TitleSize, s.TitleColor, s.TitlePosition, s.TitleShadow);
  drawBackgroundText(dc, client, s.CopyrightText, s.CopyrightFont, 16.0 * s.CopyrightSize, s.CopyrightColor,
                     s.CopyrightPos, 0);
}

}  // namespace rp::ui
