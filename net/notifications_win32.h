#pragma once
// Notifications: the configured notification requests (start, new installation, upgrade ...),
// sent by a worker thread that the orderly exit stops.
//
// Planned module: until it lands, requestNotification sends nothing.
#include <string>

namespace rp {

// Queues a request of `url`.
void requestNotification(const std::string& url);

}  // namespace rp
