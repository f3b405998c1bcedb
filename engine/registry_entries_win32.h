#pragma once
// Registry entries: the configured entries, the product key and the merge file.
//
// Planned module: until it lands, writeRegistryEntries writes nothing.

namespace rp {

// Writes the configured registry entries, the product key and the merge file.
void writeRegistryEntries();

}  // namespace rp
