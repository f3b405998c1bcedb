#pragma once
// Saves the screen area a window covers as a 24-bit BMP file, once the window has painted: it is
// brought to the top and repainted, its thread has handled everything sent before, and a capture
// of a single colour (a window not drawn yet) is taken again. Header only, so that the small
// programs of tests/tools can use it without the test support library.
#include <windows.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace rp::test {

inline bool savePicture(HWND window, const std::wstring& bmpPath) {
  SetWindowPos(window, HWND_TOP, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  RedrawWindow(window, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_FRAME | RDW_ALLCHILDREN | RDW_UPDATENOW);
  DWORD_PTR ignored = 0;
  SendMessageTimeoutW(window, WM_NULL, 0, 0, SMTO_NORMAL, 5000, &ignored);
  Sleep(300);
  RECT r{};
  GetWindowRect(window, &r);
  const int w = r.right - r.left, h = r.bottom - r.top;
  if (w <= 0 || h <= 0) return false;
  HDC screen = GetDC(nullptr), memory = CreateCompatibleDC(screen);
  BITMAPINFO info{};
  info.bmiHeader = {sizeof(BITMAPINFOHEADER), w, h, 1, 24, BI_RGB, 0, 0, 0, 0, 0};
  void* bits = nullptr;
  HBITMAP bitmap = CreateDIBSection(screen, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
  HGDIOBJ old = SelectObject(memory, bitmap);
  const DWORD stride = ((w * 3 + 3) & ~3), size = stride * h;
  const auto* pixels = static_cast<const unsigned char*>(bits);
  for (int attempt = 0; attempt < 20; ++attempt, Sleep(200)) {
    BitBlt(memory, 0, 0, w, h, screen, r.left, r.top, SRCCOPY);
    GdiFlush();
    bool oneColour = true;
    for (int y = 0; y < h && oneColour; ++y)
      for (int x = 0; x < w && oneColour; ++x)
        oneColour = memcmp(pixels + y * stride + x * 3, pixels, 3) == 0;
    if (!oneColour) break;
  }
  SelectObject(memory, old);
  BITMAPFILEHEADER file{0x4D42, DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + size), 0, 0,
                        DWORD(sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER))};
  std::ofstream out(std::filesystem::path(bmpPath), std::ios::binary);
  out.write(reinterpret_cast<const char*>(&file), sizeof file);
  out.write(reinterpret_cast<const char*>(&info.bmiHeader), sizeof info.bmiHeader);
  out.write(static_cast<const char*>(bits), size);
  DeleteObject(bitmap);
  DeleteDC(memory);
  ReleaseDC(nullptr, screen);
  return out.good();
}

}  // namespace rp::test
