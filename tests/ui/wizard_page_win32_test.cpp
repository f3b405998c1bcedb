// The picture strip's frame setting on the strip of a strip-style and a panel-style page.
#include "ui/wizard_page_win32.h"

#include <gtest/gtest.h>

namespace rp::wizard {
namespace {

struct Framed {
  bool sunken, border;
};

Framed frameOf(int frame, int style, RECT& before, RECT& after, RECT& client) {
  HWND parent = CreateWindowExW(0, L"Static", L"", WS_POPUP, 0, 0, 300, 300, nullptr, nullptr, nullptr, nullptr);
  HWND strip = CreateWindowExW(0, L"Static", L"", WS_CHILD | WS_VISIBLE | SS_OWNERDRAW, 10, 20, 90, 180, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(control::kStrip)), nullptr, nullptr);
  GetWindowRect(strip, &before);
  frameStrip(strip, frame, style);
  GetWindowRect(strip, &after);
  GetClientRect(strip, &client);
  Framed f{(GetWindowLongW(strip, GWL_EXSTYLE) & WS_EX_CLIENTEDGE) != 0, (GetWindowLongW(strip, GWL_STYLE) & WS_BORDER) != 0};
  DestroyWindow(parent);
  return f;
}

TEST(PictureStripFrame, EachSettingFramesTheStripInPlace) {
  struct Case {
    int frame, style;
    bool sunken, border;
  } cases[] = {
      {0, kStripStyle, false, false}, {0, kPanelStyle, false, false},
      {1, kStripStyle, true, false},  {1, kPanelStyle, true, false},
      {2, kStripStyle, false, true},  {2, kPanelStyle, false, true},
      {3, kStripStyle, true, false},  {3, kPanelStyle, false, false},  // the default
      {7, kStripStyle, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE("frame " + std::to_string(c.frame) + " style " + std::to_string(c.style));
    RECT before{}, after{}, client{};
    Framed f = frameOf(c.frame, c.style, before, after, client);
    EXPECT_EQ(f.sunken, c.sunken);
    EXPECT_EQ(f.border, c.border);
    EXPECT_TRUE(EqualRect(&before, &after));  // neither moved nor sized
    // The frame is recomputed at once: a framed strip has a smaller client area.
    const bool framed = c.sunken || c.border;
    EXPECT_EQ(client.right < after.right - after.left, framed);
  }
}

}  // namespace
}  // namespace rp::wizard
