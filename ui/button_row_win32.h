#pragma once
// Button rows of boxes and pages: the small button pictures and the row layout that widens each
// button to its text and picture while the row keeps its right edge and its order.
#include <windows.h>

#include <vector>

#include "ui/message_boxes_win32.h"

namespace rp::ui {

// Bitmap resources of the button pictures (resources/ui_windows.rc).
inline constexpr int kForwardPicture = 4;
inline constexpr int kCancelPicture = 5;
inline constexpr int kBrowsePicture = 6;
inline constexpr int kRetryPicture = 7;
// Bitmap resources of the page pictures: the picture strip and the header band.
inline constexpr int kPictureStrip = 2;
inline constexpr int kHeaderBand = 3;

// A button picture (4..7) drawn at 10 x 10 pixels; loaded once, owned by the module.
HBITMAP buttonPicture(int number);

// Puts a picture on a push button beside its text (none: removes it).
void setButtonPicture(HWND button, HBITMAP picture);

// Widens every button of the row to hold its text (in the button's font) plus its picture and
// margins; the buttons keep their order, their gaps and the row's right edge.
void layoutButtonRow(const std::vector<MB_Button>& row);

// Centres the row horizontally in its parent's client area, keeping the gaps.
void centreButtonRow(const std::vector<MB_Button>& row);

}  // namespace rp::ui
