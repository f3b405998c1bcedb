#pragma once
// The background window, created while the configuration is read (right after field 6, unless
// the configuration turns it off); it registers its own exit step (ExitStep::DestroyBackgroundWindow).
//
// Planned module: until it lands, no window is created.
#include "payload/configuration_record.h"

namespace rp {

// Creates the window from the part of the record read so far.
void createBackgroundWindow(const ConfigurationRecord& partialRecord);

}  // namespace rp
