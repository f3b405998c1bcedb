#pragma once
// The notification requests of the installer and the uninstaller: the placeholders filled from
// the product version and the running system, the address queued to the notification worker
// (net/notifications_win32.h).
#include <string>
#include <string_view>

#include "net/notification_url.h"

namespace rp {

// "%version%" = `productVersion`; "%OS%", "%OSMajor%", "%OSMinor%", "%OSName%" from the system.
NotificationPlaceholders notificationPlaceholders(std::string_view productVersion);

// Queues the address with its placeholders filled; an empty address makes no request.
void requestProductNotification(std::string_view url, std::string_view productVersion);

}  // namespace rp
