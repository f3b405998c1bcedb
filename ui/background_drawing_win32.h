#pragma once
// Drawing rules of the background window, apart from the window itself so that they can be
// drawn into any device context (tests and screenshots draw into memory bitmaps).
#include <windows.h>

#include <string>
#include <string_view>

#include "ui/background_window_win32.h"
#include "ui/packed_bitmap_win32.h"

namespace rp::ui {

// The vertical gradient; with useGradientFill false (or when the service is missing or fails) the
// band fall-back: bands of client height / 224 pixels (1..3), colours stepping linearly.
void fillGradient(HDC dc, const RECT& client, COLORREF top, COLORREF bottom, bool useGradientFill = true);
void fillBands(HDC dc, const RECT& client, COLORREF top, COLORREF bottom);

// Where the picture goes for the settings' size and stretch mode (not for tiling).
RECT pictureRectangle(const RECT& client, int pictureWidth, int pictureHeight, int bitmapSize, int stretchMode);

// Erases the whole background: gradient or solid colour, then the picture.
void eraseBackground(HDC dc, const RECT& client, const BackgroundSettings& settings, const PackedBitmap* picture);

// The first installed face of a comma-separated list (trimmed, compared in lower case), else "Arial".
std::u16string pickFontFace(std::u16string_view list);

// Draws one text (title or copyright line) by the shrinking rule; nothing for an empty text or
// position code 0. Returns the point size used (0 when nothing was drawn).
int drawBackgroundText(HDC dc, const RECT& client, std::u16string_view text, std::u16string_view fontList,
                       double points, COLORREF colour, int position, int shadow);

// Shadow offset of a pixel height and a shadow strength.
inline int shadowOffset(int pixelHeight, int strength) { return pixelHeight * strength / 1300; }

// Paints the title, then the copyright line.
void paintBackgroundTexts(HDC dc, const RECT& client, const BackgroundSettings& settings, std::u16string_view caption);

}  // namespace rp::ui
