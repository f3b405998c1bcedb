#include "engine/fonts_win32.h"

namespace rp {

// No-op until the module lands.
void registerFont(const FileRecord&, const std::u16string&) {}

}  // namespace rp
