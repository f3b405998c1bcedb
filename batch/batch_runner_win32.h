#pragma once
// Runs configured commands as "SETUPBAT.BAT" through the command interpreter, with the install
// variables defined, optionally capturing the output into the run log.
#include <windows.h>

#include <functional>
#include <string>

namespace rp {

struct BatchSettings {
  bool silent = false;     // /silent: every batch hidden
  bool automatic = false;  // /a, /silent (uninstaller: also flags 0x200): no boxes, pauses removed
  HWND owner = nullptr;    // owner of the error box (progress or background window)
  // Shows an error text; default: a box titled "Error" with the error icon.
  std::function<void(const std::u16string& text)> showError;
};

// The process-wide settings, filled by the start-up of the installer or the uninstaller.
BatchSettings& batchSettings();

// Runs `commands` (Windows-1252, lines separated by line breaks). A non-empty `name` announces the
// batch in the run log and captures its output there. True when the commands were empty or the
// batch was started.
bool RunBatch(const std::string& commands, bool hidden, const std::u16string& name = {});

}  // namespace rp
