// The notification worker: one thread, one queue, one WinINet handle.
#include <windows.h>
#include <wininet.h>

#include <condition_variable>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>

#include "config/system_facts.h"
#include "core/exit.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "net/http_client.h"
#include "net/http_result.h"
#include "net/notifications_win32.h"
#include "payload/configuration_record.h"

namespace rp {
namespace {

// The WinINet functions, loaded at run time: a system without them still installs, and its
// "http:" notifications go through the HTTP client.
struct InternetFunctions {
  using OpenA = HINTERNET(WINAPI*)(LPCSTR, DWORD, LPCSTR, LPCSTR, DWORD);
  using OpenUrlA = HINTERNET(WINAPI*)(HINTERNET, LPCSTR, LPCSTR, DWORD, DWORD, DWORD_PTR);
  using Close = BOOL(WINAPI*)(HINTERNET);
  using SetOptionA = BOOL(WINAPI*)(HINTERNET, DWORD, LPVOID, DWORD);
  // These stay null when the library or a function is not found.
  OpenA open = nullptr;
  OpenUrlA openUrl = nullptr;
  Close close = nullptr;
  SetOptionA setOption = nullptr;
};

template <typename F>
F symbol(HMODULE module, const char* name) {
  // The cast goes through void* because compilers may warn about a direct cast between unrelated
  // function types.
  return reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name)));
}

class WorkerImpl {
 public:
  explicit WorkerImpl(NotificationHooks hooks) : hooks_(std::move(hooks)) {}

  // The first request starts the worker outside the lock: a fault inside the internet functions
  // or the firewall objects then leaves no lock held for the exit that follows the crash report,
  // and a worker that never started is not waited for.
  void request(std::string url) {
    std::unique_lock<std::mutex> guard(lock_);
    if (stopping_) return;
    queue_.push_back(std::move(url));
    if (started_) {
      wake_.notify_one();
      return;
    }
    if (starting_) return;  // the worker takes the queue when it runs
    starting_ = true;
    guard.unlock();
    start();
  }

  // Lets the queue drain within exitWaitMs, then closes the WinINet root handle and waits up to
  // 2000 ms more: with the default limits 15000 + 2000 = 17000 ms of waiting. A call before the
  // first request or after an earlier stop returns at once.
  void stop() {
    std::unique_lock<std::mutex> guard(lock_);
    if (!started_ || stopping_) return;
    stopping_ = true;
    // From this tick on, the progress callback of the HTTP client cancels its request: a stop at
    // tick 50000 with the default limit gives 65000.
    stopDeadline_ = GetTickCount64() + hooks_.limits.exitWaitMs;
    wake_.notify_one();
    // The wait gives up lock_ meanwhile, which run() needs to take addresses and to set done_. The
    // predicate also covers a thread that ended before the wait began.
    const bool drained = finished_.wait_for(guard, std::chrono::milliseconds(hooks_.limits.exitWaitMs),
                                            [&] { return done_; });
    guard.unlock();
    if (!drained && internet_ && functions_.close) {
      // Closing the root handle makes a WinINet call that still waits give up.
      functions_.close(internet_);
      internet_ = nullptr;
      guard.lock();
      finished_.wait_for(guard, std::chrono::milliseconds(2000), [&] { return done_; });
      guard.unlock();
    }
    // A std::thread that is still joinable when destroyed terminates the process, so it is either
    // joined or detached here.
    if (thread_.joinable()) {
      if (done_) thread_.join();
      else thread_.detach();  // the process ends now; a request that hangs is not waited for
    }
    // After a normal drain the root handle is closed here, behind the join, when no request uses
    // it any more. It is null if it was closed above, which prevents a second close.
    if (internet_ && functions_.close) functions_.close(internet_);
    internet_ = nullptr;
  }

  void removeFirewallEntry() {
    if (!firewallAdded_) return;
    // Cleared first, so that the destructor does nothing after the exit step has already removed
    // the entry. The flag is set only when adding succeeded.
    firewallAdded_ = false;
    NotificationHooks& hooks = hooks_;
    if (hooks.removeFirewallEntry) hooks.removeFirewallEntry();
    else removeFirewallApplication(programPath());
  }

 private:
  static std::wstring programPath() { return std::wstring(asWideView(ownProgramPath())); }

  // On the first request: the internet functions, the firewall entry, the thread (in this order).
  void start() {
    NotificationHooks& hooks = hooks_;
    if (!hooks.openWithInternet) openInternet();
    firewallAdded_ = hooks.addFirewallEntry ? hooks.addFirewallEntry()
                                            : addFirewallApplication(programPath(), kInstallerFirewallEntryName);
    std::thread worker([this] { run(); });
    std::lock_guard<std::mutex> guard(lock_);
    thread_ = std::move(worker);
    started_ = true;
    wake_.notify_one();
  }

  void openInternet() {
    LoadLibraryW(L"rasapi32.dll");  // the remote-access library, optional
    HMODULE wininet = LoadLibraryW(L"wininet.dll");
    if (!wininet) return;
    functions_.open = symbol<InternetFunctions::OpenA>(wininet, "InternetOpenA");
    functions_.openUrl = symbol<InternetFunctions::OpenUrlA>(wininet, "InternetOpenUrlA");
    functions_.close = symbol<InternetFunctions::Close>(wininet, "InternetCloseHandle");
    functions_.setOption = symbol<InternetFunctions::SetOptionA>(wininet, "InternetSetOptionA");
    // InternetSetOptionA is not required: without it the requests run with WinINet's own timeouts.
    // If one of the other three is missing, internet_ stays null and openWithInternet() reports
    // failure.
    if (!functions_.open || !functions_.openUrl || !functions_.close) return;
    internet_ = functions_.open(kNotificationUserAgent, INTERNET_OPEN_TYPE_PRECONFIG, nullptr, nullptr, 0);
    if (internet_ && functions_.setOption) {
      DWORD ms = hooks_.limits.connectMs;
      // Options set on the root handle apply to the requests opened from it, so setting them once
      // is enough.
      for (DWORD option : {DWORD(INTERNET_OPTION_CONNECT_TIMEOUT), DWORD(INTERNET_OPTION_SEND_TIMEOUT),
                           DWORD(INTERNET_OPTION_RECEIVE_TIMEOUT)})
        functions_.setOption(internet_, option, &ms, sizeof ms);
    }
  }

  bool openWithInternet(const std::string& url) {
    NotificationHooks& hooks = hooks_;
    if (hooks.openWithInternet) return hooks.openWithInternet(url);
    if (!internet_) return false;
    // Opening the address is the whole notification; neither the status code nor the body is read.
    // The length -1 makes WinINet measure the header text itself, and the flags bypass the cache,
    // so that the request goes to the server, and suppress dialogs.
    HINTERNET handle = functions_.openUrl(internet_, url.c_str(), "Accept: */*\r\n", DWORD(-1),
                                          INTERNET_FLAG_RELOAD | INTERNET_FLAG_NO_CACHE_WRITE | INTERNET_FLAG_NO_UI, 0);
    if (!handle) return false;
    functions_.close(handle);
    return true;
  }

  // The fall-back: the same address once more as a GET of the HTTP client, the answer discarded.
  void sendWithHttpClient(const std::string& url) {
    const NotificationLimits& limits = hooks_.limits;
    http::ClientSettings settings;
    settings.inactivityLimitMs = limits.inactivityMs;
    settings.socketTimeoutMs = limits.connectMs;
    http::Client client(settings);
    // The callback takes lock_, so this must be called without it, as run() does. stopDeadline_
    // has a meaning only once stopping_ is set; until then the callback lets the request go on.
    client.request(url, 0, nullptr, {}, [this](int, int, const std::string&) {
      std::lock_guard<std::mutex> guard(lock_);
      return stopping_ && GetTickCount64() >= stopDeadline_;
    });
  }

  void run() {
    for (;;) {
      std::string url;
      {
        std::unique_lock<std::mutex> guard(lock_);
        // The stop does not discard queued work: with two addresses waiting, both are still taken,
        // and the loop ends when the queue is empty.
        wake_.wait(guard, [&] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) break;
        url = std::move(queue_.front());
        queue_.pop_front();
      }
      // Sent outside the lock, so request() can queue more during a slow transfer. The prefix test
      // leaves out "https:" addresses, which get no second try.
      if (!openWithInternet(url) && url.rfind("http:", 0) == 0) sendWithHttpClient(url);
    }
    // done_ changes under lock_, so stop() cannot miss the notification between testing the flag
    // and starting to wait.
    std::lock_guard<std::mutex> guard(lock_);
    done_ = true;
    finished_.notify_all();
  }

  NotificationHooks hooks_;
  std::mutex lock_;
  std::condition_variable wake_, finished_;
  std::deque<std::string> queue_;
  bool starting_ = false, started_ = false, stopping_ = false, done_ = false, firewallAdded_ = false;
  std::uint64_t stopDeadline_ = 0;
  std::thread thread_;
  InternetFunctions functions_;
  HINTERNET internet_ = nullptr;
};

}  // namespace

// Gives the class from the unnamed namespace the nested name that the header declares.
struct NotificationWorker::Impl : WorkerImpl {
  using WorkerImpl::WorkerImpl;
};

NotificationWorker::NotificationWorker(NotificationHooks hooks) : impl_(new Impl(std::move(hooks))) {}
NotificationWorker::~NotificationWorker() {
  // The worker stops first, so the firewall entry is still there while the queue drains.
  impl_->stop();
  impl_->removeFirewallEntry();
}
void NotificationWorker::request(std::string url) { impl_->request(std::move(url)); }
void NotificationWorker::stop() { impl_->stop(); }
void NotificationWorker::removeFirewallEntry() { impl_->removeFirewallEntry(); }

namespace {
NotificationWorker& worker() {
  // Takes a copy of the hooks on first use; changes made to notificationHooks() afterwards do not
  // reach this worker.
  static NotificationWorker* instance = new NotificationWorker(notificationHooks());  // lives to the process end
  return *instance;
}
}  // namespace

NotificationHooks& notificationHooks() {
  static NotificationHooks hooks;
  return hooks;
}

NotificationPlaceholders notificationPlaceholders(std::string_view productVersion) {
  NotificationPlaceholders values;
  values.version = std::string(productVersion);
  values.osCode = systemCode();
  values.osMajor = systemFacts().version.majorVersion;
  values.osMinor = systemFacts().version.minorVersion;
  values.osName = systemName(kSystemNameShort);
  return values;
}

void requestNotification(std::string_view url, const NotificationPlaceholders& values) {
  std::string expanded = expandNotificationUrl(url, values);
  // Tested after the expansion, because an address of nothing but white space becomes empty there.
  if (expanded.empty()) return;
  // The initialiser of a static local runs once even with concurrent callers, so the exit steps
  // are registered once, before the first address is queued.
  static const bool exitStepsRegistered = [] {
    setExitHook(ExitStep::StopNotificationWorker, stopNotificationWorker);
    setExitHook(ExitStep::RemoveFirewallEntry, removeInstallerFirewallEntry);
    return true;
  }();
  (void)exitStepsRegistered;
  worker().request(std::move(expanded));
}

void requestNotification(std::string_view url, std::string_view productVersion) {
  // Spares the system queries for the placeholder values when no address is configured.
  if (url.empty()) return;
  requestNotification(url, notificationPlaceholders(productVersion));
}

void requestNotification(const std::string& url) {
  requestNotification(std::string_view(url), std::string_view(configurationRecord().DisplayVersion));
}

void stopNotificationWorker() { worker().stop(); }
void removeInstallerFirewallEntry() { worker().removeFirewallEntry(); }

}  // namespace rp
