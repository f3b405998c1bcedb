#include "engine/folder_rights_win32.h"

namespace rp {

// No-op until the module lands.
void grantFolderRights(const std::u16string&) {}

}  // namespace rp
