#pragma once
// The background window behind the pages: a borderless window over the screen with a gradient or
// a solid colour, an optional picture, a title with an optional shadow and a copyright line. Its
// title is the text of the taskbar button; it owns every page, box and progress page.
#include <windows.h>

#include <cstdint>
#include <string>

#include "payload/configuration_record.h"

namespace rp::ui {

// One record per process: from the configuration (installer) or the uninstall entry (uninstaller).
struct BackgroundSettings {
  std::u16string DisplayTitle;     // empty: the installer's caption (language string 0)
  double TitleSize = 1.0;          // times 26 points
  std::uint32_t TitleColor = 0xFFFEF7;
  std::uint8_t TitleShadow = 1;    // 0: no shadow
  std::uint8_t TitlePosition = 0;  // 0 none, 1..3 top left/centre/right, 4..6 bottom
  std::u16string TitleFont = u"Cambria Bold Italic, Times New Roman Bold Italic";
  std::uint32_t TopColor = 0xFFFFFFFFu;
  std::uint32_t BottomColor = 0xFFFFFFFFu;
  bool MonoColor = false;
  std::u16string TaskbarText;
  std::uint8_t CopyrightPos = 0;
  std::u16string CopyrightText;
  std::u16string CopyrightFont = u"Calibri Bold Italic, Verdana Bold Italic, Arial Bold Italic";
  double CopyrightSize = 1.0;      // times 16 points
  std::uint32_t CopyrightColor = 0xFEFCEC;
  std::string picture;             // packed device-independent bitmap; empty: none
  std::int32_t BitmapSize = 0;     // 0..100 percent of the window; 0: no picture
  std::int32_t StretchMode = 2;    // 0 stretch, 1 fit, 2 whole-number zoom, 3 tile
  std::int32_t BitmapTPI = -1;     // transparent palette index; -1: none
  bool fullScreen = true;          // maximised; otherwise the work area
  // Frame of the wizard pages' picture strip: 0 none, 1 sunken edge, 2 thin border, 3 sunken edge
  // on the strip pages and none on the white-panel pages.
  std::uint8_t pictureStripFrame = 3;
};

// Creates and shows the window (none in silent mode is the caller's rule). Returns the window or
// null when it could not be created; pages and boxes then have no owner.
HWND createBackgroundWindow(const BackgroundSettings& settings);

// Replaces the settings (the installer reads the picture and the copyright line after creation)
// and redraws the window.
void updateBackgroundWindow(const BackgroundSettings& settings);
const BackgroundSettings& backgroundSettings();

// The window, or null when there is none.
HWND backgroundWindow();

// Brings the window back to the front (after other programs' windows were closed).
void raiseBackgroundWindow();

// Minimises and destroys the window (the orderly exit).
void destroyBackgroundWindow();

}  // namespace rp::ui

namespace rp {

// The installer's window, created while the configuration is read (right after field 6, unless
// the configuration turns it off) from the part of the record read so far; none in silent mode.
// The rest of the record reaches it through refreshInstallerWindows (ui/installer_windows_win32.h).
void createBackgroundWindow(const ConfigurationRecord& partialRecord);

}  // namespace rp
