#pragma once
// Access rights on the install folder (and the shared folder): the world group (Everyone) gets
// full access, inherited by subfolders and files.
#include <cstdint>
#include <string>

namespace rp {

// Clears the folder's read-only, hidden and system attributes and adds the access entry; 0 or a
// system error number (3 for a missing folder). Does not log.
uint32_t grantEveryoneFullAccess(const std::u16string& folder);

// The result logged when the grant crashed inside the system's calls.
inline constexpr uint32_t kFolderRightsCrashed = 0x8000FFFF;

// The start-up sequence's step: logs "Granting rights to directory ..." and the outcome.
void grantFolderRights(const std::u16string& folder);

}  // namespace rp
