/*
 * Lays out buttons from their real window rectangles: both layout functions read where the buttons
 * are, sort them by left edge and then move them. Widening works from right to left, so growth
 * pushes the left end outwards; centring shifts the whole row by one distance. As the rectangles
 * are read afresh, centring after widening sees the new widths.
 */
#include "ui/button_row_win32.h"

#include <algorithm>
#include <array>
#include <string>

#include "ui/ui_context_win32.h"

namespace rp::ui {

namespace {

struct Placed {
  HWND window;
  RECT rect;  // in the parent's client coordinates
  HBITMAP picture;
};

std::vector<Placed> placedInOrder(const std::vector<MB_Button>& row) {
  std::vector<Placed> placed;
  for (const MB_Button& b : row) {
    if (!b.window) continue;
    RECT r;
    GetWindowRect(b.window, &r);
    // GetWindowRect answers in screen coordinates, while SetWindowPos places a child in its
    // parent's client coordinates; the two points are the rectangle's corners.
    MapWindowPoints(nullptr, GetParent(b.window), reinterpret_cast<POINT*>(&r), 2);
    placed.push_back({b.window, r, b.picture});
  }
  std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.rect.left < b.rect.left; });
  return placed;
}

int textWidth(HWND button) {
  int length = GetWindowTextLengthW(button);
  // One character more than the text, for the terminator GetWindowTextW writes; it is cut off
  // again below.
  std::wstring text(static_cast<size_t>(length) + 1, L'\0');
  GetWindowTextW(button, text.data(), length + 1);
  text.resize(static_cast<size_t>(length));
  // An ampersand marks the access key and is not drawn, so it must not add to the width.
  text.erase(std::remove(text.begin(), text.end(), L'&'), text.end());
  HDC dc = GetDC(button);
  HGDIOBJ old = SelectObject(dc, reinterpret_cast<HGDIOBJ>(SendMessageW(button, WM_GETFONT, 0, 0)));
  SIZE size = {};
  GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
  // The button's font must be out of the device context before that is released.
  SelectObject(dc, old);
  ReleaseDC(button, dc);
  return size.cx;
}

int scaled(HWND window, int pixelsAt96) {
  HDC dc = GetDC(window);
  int dpi = GetDeviceCaps(dc, LOGPIXELSX);
  ReleaseDC(window, dc);
  // At 120 dpi, 8 pixels become 10 and 14 become 18 (17.5 rounded up); an unreadable dpi counts as
  // 96 and changes nothing.
  return MulDiv(pixelsAt96, dpi > 0 ? dpi : 96, 96);
}

}  // namespace

HBITMAP buttonPicture(int number) {
  static std::array<HBITMAP, 8> pictures{};
  if (number < 0 || number >= static_cast<int>(pictures.size())) return nullptr;
  // A failed load leaves the slot null, so the next call tries again.
  if (!pictures[number])
    pictures[number] = static_cast<HBITMAP>(
        LoadImageW(uiContext().instance, MAKEINTRESOURCEW(number), IMAGE_BITMAP, 10, 10, LR_DEFAULTCOLOR));
  return pictures[number];
}

void setButtonPicture(HWND button, HBITMAP picture) {
  if (button) SendMessageW(button, BM_SETIMAGE, IMAGE_BITMAP, reinterpret_cast<LPARAM>(picture));
}

void layoutButtonRow(const std::vector<MB_Button>& row) {
  std::vector<Placed> placed = placedInOrder(row);
  if (placed.empty()) return;
  int right = placed.back().rect.right;
  // Gaps come from the rectangles read at the start, not from the moved windows. With buttons at
  // 100..175 and 181..256 where the first needs 90 pixels, the second stays, the edge becomes 256
  // - 75 - 6 = 175, and the first lands at 85..175.
  for (size_t i = placed.size(); i-- > 0;) {
    Placed& p = placed[i];
    const int margin = scaled(p.window, 8);
    const int picture = p.picture ? scaled(p.window, 10 + 4) : 0;
    // A button is not made narrower than it was, even when its text is short.
    const int width = std::max<int>(p.rect.right - p.rect.left, textWidth(p.window) + picture + 2 * margin);
    const int gap = i > 0 ? p.rect.left - placed[i - 1].rect.right : 0;
    SetWindowPos(p.window, nullptr, right - width, p.rect.top, width, p.rect.bottom - p.rect.top,
                 SWP_NOZORDER | SWP_NOACTIVATE);
    // Overlapping buttons give a negative gap, which counts as zero so that they end up side by
    // side.
    right = right - width - std::max(gap, 0);
  }
}

void centreButtonRow(const std::vector<MB_Button>& row) {
  std::vector<Placed> placed = placedInOrder(row);
  if (placed.empty()) return;
  RECT client;
  GetClientRect(GetParent(placed.front().window), &client);
  const int width = placed.back().rect.right - placed.front().rect.left;
  // A row from 150 to 350 in a client area 400 wide gives 100 - 150 = -50, and the buttons all
  // move 50 pixels left.
  const int shift = (client.right - width) / 2 - placed.front().rect.left;
  for (const Placed& p : placed)
    SetWindowPos(p.window, nullptr, p.rect.left + shift, p.rect.top, 0, 0, SWP_NOZORDER | SWP_NOACTIVATE | SWP_NOSIZE);
}

}  // namespace rp::ui
