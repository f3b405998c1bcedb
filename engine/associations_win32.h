#pragma once
// File associations of the configuration.
//
// Planned module: until it lands, createAssociations creates nothing.

namespace rp {

// Creates the configured file associations.
void createAssociations();

}  // namespace rp
