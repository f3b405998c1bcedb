#pragma once
// Process-wide run mode and identity of the installer/uninstaller process, set by the entry
// (startup/main_win32.cpp) from the command line and read by every later module.
//
// Automatic mode (/a, /silent, or the configuration's start mode) suppresses every question and
// message box; silent mode (/silent) also suppresses every window. Silent implies automatic.
#include <string>

namespace rp {

bool automaticMode();
bool silentMode();
bool startMinimised();  // /min
void setAutomaticMode(bool on);  // also used by the configuration's start mode
void setSilentMode(bool on);     // turns automatic mode on as well
void setStartMinimised(bool on);

// The fixed product label "Ramparton Setup": narrow (messages, crash report, user agent) and UTF-16
// (caption of message boxes without a caption of their own).
const std::string& productLabel();
const std::u16string& productLabelWide();

}  // namespace rp
