#pragma once
// The system restore point around the installation: begun by the start-up sequence, committed at
// the end of the install run.
#include <string>

namespace rp {

// Begins a restore point with `description`; false with `errorText` set when it failed.
bool beginRestorePoint(const std::u16string& description, std::string& errorText);
// Commits the restore point begun before; false when that failed.
bool commitRestorePoint();

}  // namespace rp
