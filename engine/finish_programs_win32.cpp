#include "engine/finish_programs_win32.h"

namespace rp {

// No-op until the module lands.
void launchFinishProgram(const std::u16string&) {}

}  // namespace rp
