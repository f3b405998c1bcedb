#pragma once
// Fonts: a font file written by the file step is registered with the system.
//
// Planned module: until it lands, registerFont registers nothing.
#include <string>

#include "payload/archive.h"

namespace rp {

// Called by the file step for each font file after it was written.
void registerFont(const FileRecord& record, const std::u16string& destination);

}  // namespace rp
