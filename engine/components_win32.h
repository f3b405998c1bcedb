#pragma once
// Components: COM servers and type libraries, drivers, packages and control-panel applets of the
// installed files.
//
// Planned module: until it lands, these register and install nothing.
#include <string>

#include "payload/archive.h"

namespace rp {

// The COM servers, then the type libraries the file step collected in InstallState.
void registerComponents();
// The drivers the file step collected in InstallState.
void installDrivers();
// Called by the file step for a package file after it was written.
void installPackage(const FileRecord& record, const std::u16string& destination);
// Called by the file step for a control-panel applet after it was written.
void registerControlPanelApplet(const FileRecord& record, const std::u16string& destination);

}  // namespace rp
