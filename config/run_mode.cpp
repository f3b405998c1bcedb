/*
 * Holds the process-wide run-mode flags as plain, unsynchronised variables behind getters and
 * setters, and the fixed product label in two encodings.
 */
#include "config/run_mode.h"

namespace rp {
namespace {
bool gAutomatic = false;
bool gSilent = false;
bool gMinimised = false;
}  // namespace

bool automaticMode() { return gAutomatic || gSilent; }
bool silentMode() { return gSilent; }
bool startMinimised() { return gMinimised; }
void setAutomaticMode(bool on) { gAutomatic = on; }
void setSilentMode(bool on) {
  gSilent = on;
  // Switching silent mode off again leaves automatic mode on.
  if (on) gAutomatic = true;
}
void setStartMinimised(bool on) { gMinimised = on; }

const std::string& productLabel() {
  static const std::string label = "Ramparton Setup";
  return label;
}
const std::u16string& productLabelWide() {
  static const std::u16string label = u"Ramparton Setup";
  return label;
}

}  // namespace rp
