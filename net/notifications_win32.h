#pragma once
// Notifications: the configured addresses opened in the background by one worker thread,
// through the system's internet functions (WinINet, loaded at run time) and, for "http:" addresses
// that these cannot open, once more through the HTTP client. The installer only queues; it never
// waits for a request. The orderly exit stops the worker (letting it finish what is queued, within
// the limits below) and removes the installer's own firewall entry.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "net/notification_url.h"

namespace rp {

inline constexpr const char* kNotificationUserAgent = "Ramparton Setup";
inline constexpr const wchar_t* kInstallerFirewallEntryName = L"Ramparton Setup Installer";

// Limits that keep a slow or hostile server from holding up the exit.
struct NotificationLimits {
  std::uint32_t connectMs = 10000;      // WinINet connect, send and receive timeouts; HTTP client
  std::uint32_t inactivityMs = 10000;   // fall-back: no data for this long ends the request
  std::uint32_t exitWaitMs = 15000;     // the exit waits this long for the queue to drain
};

// Seams for tests; unset members use the system.
struct NotificationHooks {
  // Opens the address with the internet functions; false when it cannot be opened.
  std::function<bool(const std::string& url)> openWithInternet;
  // Adds the installer's firewall entry; true when it was added (then the exit removes it).
  std::function<bool()> addFirewallEntry;
  std::function<void()> removeFirewallEntry;
  NotificationLimits limits;
};
// The hooks of the process's worker; set them before the first request.
NotificationHooks& notificationHooks();

// One worker with its queue (the process has one, reached through the functions below; tests make
// their own). The destructor stops it and removes its firewall entry.
class NotificationWorker {
 public:
  explicit NotificationWorker(NotificationHooks hooks = {});
  ~NotificationWorker();
  NotificationWorker(const NotificationWorker&) = delete;
  NotificationWorker& operator=(const NotificationWorker&) = delete;
  void request(std::string expandedUrl);
  void stop();
  void removeFirewallEntry();

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The placeholder values: "%version%" = `productVersion`; "%OS%", "%OSMajor%", "%OSMinor%",
// "%OSName%" from the running system.
NotificationPlaceholders notificationPlaceholders(std::string_view productVersion);

// Trims the address, fills its placeholders and queues it to the process's worker; on the first
// request opens the internet functions, adds the firewall entry, starts the worker and registers
// the exit steps that stop it and remove the entry. An empty address makes no request.
void requestNotification(std::string_view url, const NotificationPlaceholders& values);
// The same with the placeholders of a product version (the uninstaller's, from its entry).
void requestNotification(std::string_view url, std::string_view productVersion);
// The installer's requests: the product version of the configuration record.
void requestNotification(const std::string& url);

// The exit steps: queue the stop behind the requests and wait for the worker (at most
// exitWaitMs); remove the firewall entry that the first request added.
void stopNotificationWorker();
void removeInstallerFirewallEntry();

// Adds or removes the authorised-application entry for a program in the current firewall profile
// (installer_firewall_win32.cpp).
bool addFirewallApplication(const std::wstring& programPath, const std::wstring& name);
bool removeFirewallApplication(const std::wstring& programPath);

}  // namespace rp
