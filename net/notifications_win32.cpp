#include "net/notifications_win32.h"

namespace rp {

// No-op until the module lands.
void requestNotification(const std::string&) {}

}  // namespace rp
