/*
 * Fills the notification placeholders from the product version and the running system, then queues
 * the address with them. The install step takes the version from the configuration record; other
 * callers pass their own.
 */
#include "engine/notification_step_win32.h"

#include "config/system_facts.h"
#include "engine/install_steps_win32.h"
#include "net/notifications_win32.h"
#include "payload/configuration_record.h"

namespace rp {

NotificationPlaceholders notificationPlaceholders(std::string_view productVersion) {
  NotificationPlaceholders values;
  values.version = std::string(productVersion);
  values.osCode = systemCode();
  values.osMajor = systemFacts().version.majorVersion;
  values.osMinor = systemFacts().version.minorVersion;
  values.osName = systemName(kSystemNameShort);
  return values;
}

void requestProductNotification(std::string_view url, std::string_view productVersion) {
  // Returns before the system facts are read or anything is queued.
  if (url.empty()) return;
  requestNotification(url, notificationPlaceholders(productVersion));
}

namespace steps {
void requestNotification(const std::string& url) {
  requestProductNotification(url, configurationRecord().DisplayVersion);
}
}  // namespace steps

}  // namespace rp
