#pragma once
// One queued shortcut. The queue is filled by the configuration's shortcut records, by archive
// files that ask for shortcuts and by the uninstaller/log shortcuts of the install run, and is
// processed in order after the file copy.
#include <cstdint>
#include <string>

namespace rp {

struct ShortcutRequest {
  bool desktop = false;
  bool startMenu = false;
  bool startup = false;
  bool doNotRecord = false;
  bool expandTarget = false;
  bool quiet = false;
  uint8_t showMode = 0;         // 0 normal, 1 minimized, 2 maximized
  std::u16string target;
  std::u16string name;          // may hold a subfolder path
  std::string icon;             // narrow path form; empty = the target's own icon
  std::u16string arguments;
  std::string workingFolder;    // narrow path form
  std::string folder;           // narrow path form; an extra folder, empty = none
};

}  // namespace rp
