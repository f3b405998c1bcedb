#pragma once
// What the windows of the ui module read from the run that shows them: its language, its modes,
// its options and its icons. The installer fills it from the configuration and the command line,
// the uninstaller from the uninstall entry; the module itself reads nothing else of the run.
#include <windows.h>

#include <functional>
#include <string>

namespace rp::ui {

struct UiContext {
  // Language string N of the current language (empty when missing).
  std::function<std::u16string(int number)> languageString;
  // Ends the process through the orderly exit.
  std::function<void(int exitCode)> exitProcess;
  bool automatic = false;             // /a, /silent or the configured start mode
  bool silent = false;                // /silent: no window at all
  bool uninstaller = false;           // the uninstaller's texts and rules
  bool buttonPictures = false;        // ProductFlags2 0x400
  bool errorsWhenAutomatic = false;   // flags-high 0x08
  bool cancelForbidden = false;       // flags 0x200000
  bool programIconsOnPages = false;   // flags-high 0x100000
  bool fullScreen = true;             // flags-high 0x100
  bool startMinimised = false;        // /min
  int progressStyle = 1;              // page style of the progress page, 0..3
  int progressPosition = 0;           // position code of the progress page
  HINSTANCE instance = nullptr;       // module with the dialog templates and bitmaps
  HICON largeIcon = nullptr, smallIcon = nullptr;
  // The product heading of style-2 pages (control 1034); empty function: language string 114.
  std::function<std::u16string()> productHeading;

  std::u16string text(int number) const { return languageString ? languageString(number) : std::u16string(); }
  std::u16string heading() const { return productHeading ? productHeading() : text(114); }
};

UiContext& uiContext();

// The program's own icon (resource 1) at the large or the small system size.
HICON programIcon(bool large);

}  // namespace rp::ui
