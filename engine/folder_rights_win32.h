#pragma once
// Folder rights: access for every user to the install and shared folders.
//
// Planned module: until it lands, grantFolderRights changes no rights.
#include <string>

namespace rp {

// Grants every user access to `folder`.
void grantFolderRights(const std::u16string& folder);

}  // namespace rp
