#include "net/resolver.h"

#include "net/dns_message.h"

namespace rp::dns {
namespace {

constexpr std::uint64_t kServerListLifetimeMs = 3600000;
constexpr int kServerFailureAttempts = 3;
constexpr std::uint32_t kTcpRefusedPauseMs = 200;

// Cache keys and the "localhost" test rely on this form, so "Example" and "example" share one
// entry.
std::string lowerName(std::string_view host) {
  std::string out(host);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
  return out;
}

// Winsock's error numbers of the system resolver.
constexpr int kSystemTimedOut = 10060;       // WSAETIMEDOUT
constexpr int kSystemHostNotFound = 11001;   // WSAHOST_NOT_FOUND
constexpr int kSystemTryAgain = 11002;       // WSATRY_AGAIN

}  // namespace

int systemLookupResult(int systemError, std::string_view host) {
  if (systemError == -1) return kUnknownError;
  if (systemError == kSystemTimedOut || systemError == kSystemTryAgain) return kTimeout;
  if (systemError == kSystemHostNotFound) {
    std::string query;
    return buildQuery(1, host, query) == kSuccess ? kNameError : kInvalidDomain;
  }
  return kNoInformation;
}

bool ResolverCache::find(const std::string& host, std::uint64_t now, bool anyAge, std::uint32_t& address) {
  std::lock_guard<std::mutex> guard(lock_);
  auto it = entries_.find(host);
  if (it == entries_.end()) return false;
  // An entry aged 3599999 ms is still fresh, one aged 3600000 ms is not. Stale entries are left in
  // place, since a caller with `anyAge` may still want them.
  if (!anyAge && now - it->second.stored >= kLifetimeMs) return false;
  address = it->second.address;
  return true;
}

void ResolverCache::store(const std::string& host, std::uint32_t address, std::uint64_t now) {
  std::lock_guard<std::mutex> guard(lock_);
  // Replacing the entry of a known host needs no room, so nothing is evicted for it.
  if (entries_.size() >= kCapacity && !entries_.count(host)) {
    // Full: stale entries go first; when every entry is fresh the oldest one makes room.
    for (auto it = entries_.begin(); it != entries_.end();)
      it = now - it->second.stored >= kLifetimeMs ? entries_.erase(it) : std::next(it);
    if (entries_.size() >= kCapacity) {
      auto oldest = entries_.begin();
      for (auto it = entries_.begin(); it != entries_.end(); ++it)
        if (it->second.stored < oldest->second.stored) oldest = it;
      entries_.erase(oldest);
    }
  }
  entries_[host] = Entry{address, now};
}

void ResolverCache::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  entries_.clear();
}

Resolver::Resolver(ResolverBackEnd backEnd) : backEnd_(std::move(backEnd)) {}

std::uint16_t Resolver::nextQueryId() {
  std::uint32_t current = queryId_.load();
  std::uint32_t next;
  // A failed exchange reloads `current`, and the next id is worked out again, so concurrent
  // callers do not take the same step. After 0xFFFE comes 1; 0 and 0xFFFF are not handed out.
  do {
    next = current >= 0xFFFE ? 1 : current + 1;
  } while (!queryId_.compare_exchange_weak(current, next));
  return std::uint16_t(next);
}

std::vector<std::uint32_t> Resolver::servers(const ResolverSettings& settings) {
  if (!settings.servers.empty()) return settings.servers;
  // Held during the registry read, so concurrent callers wait for one read instead of each
  // starting their own.
  std::lock_guard<std::mutex> guard(serversLock_);
  const std::uint64_t now = backEnd_.nowMs();
  if (!registryServersKnown_ || now - registryServersRead_ >= kServerListLifetimeMs) {
    registryServers_ = backEnd_.registryServers ? backEnd_.registryServers() : std::vector<std::uint32_t>{};
    registryServersRead_ = now;
    // Kept apart from the list because an empty list is also a valid result and is remembered for
    // the hour.
    registryServersKnown_ = true;
  }
  return registryServers_;
}

Resolution Resolver::resolve(std::string_view host, unsigned flags, const ResolverSettings& settings) {
  Resolution r;
  const std::string name = lowerName(host);
  if (name == "localhost") return {kSuccess, kLoopbackAddress};
  if (std::uint32_t numeric = 0; parseDottedAddress(name, numeric)) return {kSuccess, numeric};

  const std::vector<std::uint32_t> list = settings.alwaysSystemResolver ? std::vector<std::uint32_t>{} : servers(settings);
  if (list.empty()) {
    // The system is asked before the cache. Only when it fails does a stored address of any age
    // step in; without one, the system's error is returned.
    r = backEnd_.systemLookup ? backEnd_.systemLookup(name) : Resolution{kNoServer, 0};
    if (r.result == kSuccess) {
      if (!(flags & kNoCacheStore)) cache_.store(name, r.address, backEnd_.nowMs());
      return r;
    }
    if (std::uint32_t cached = 0; !(flags & kNoCacheAnswer) && cache_.find(name, backEnd_.nowMs(), true, cached))
      return {kSuccess, cached};
    return r;
  }
  // On this path a fresh entry saves the query, but a stale one does not stand in for a failed
  // query.
  if (std::uint32_t cached = 0; !(flags & kNoCacheAnswer) && cache_.find(name, backEnd_.nowMs(), false, cached))
    return {kSuccess, cached};
  r.result = query(name, list, settings, r.address);
  if (r.result == kSuccess && !(flags & kNoCacheStore)) cache_.store(name, r.address, backEnd_.nowMs());
  return r;
}

int Resolver::query(const std::string& name, const std::vector<std::uint32_t>& list, const ResolverSettings& settings,
                    std::uint32_t& address) {
  std::string probe;
  if (int check = buildQuery(1, name, probe)) return check;
  const std::uint64_t deadline = backEnd_.nowMs() + settings.timeLimitMs;
  int result = kNoServer;
  for (std::size_t i = 0; i < list.size(); ++i) {
    // Each server has its share of the time left, so a silent one leaves time for the next.
    const std::uint64_t now = backEnd_.nowMs();
    if (now >= deadline) return kTimeout;
    const std::uint64_t share = now + (deadline - now) / (list.size() - i);
    result = queryServer(name, list[i], settings, share, address);
    if (result == kSuccess || result == kAborted || result == kNameError || result == kNoInformation) return result;
  }
  return result;
}

int Resolver::queryServer(const std::string& name, std::uint32_t server, const ResolverSettings& settings,
                          std::uint64_t deadline, std::uint32_t& address) {
  int result = kTimeout;
  for (int attempt = 0; attempt < kServerFailureAttempts; ++attempt) {
    const std::uint64_t now = backEnd_.nowMs();
    // Also keeps the unsigned `deadline - now` below from wrapping.
    if (now >= deadline) return kTimeout;
    const std::uint16_t id = nextQueryId();
    std::string message, answer;
    buildQuery(id, name, message);
    result = backEnd_.udpExchange(server, settings.port, message, id, std::uint32_t(deadline - now), settings.cancel, answer);
    if (result != kSuccess) return result;
    Answer read = readAnswer(answer, name);
    // A truncated UDP answer is fetched again over TCP with the same message and id. After a
    // refusal `read` is still truncated, so `continue` tries again until the pause would reach the
    // deadline.
    while (read.truncated) {
      const std::uint64_t left = backEnd_.nowMs();
      if (left >= deadline) return kTimeout;
      result = backEnd_.tcpExchange(server, settings.port, message, std::uint32_t(deadline - left), answer);
      if (result == kTcpRefused) {
        if (backEnd_.nowMs() + kTcpRefusedPauseMs >= deadline) return kTcpRefused;
        backEnd_.sleepMs(kTcpRefusedPauseMs);
        continue;
      }
      if (result != kSuccess) return result;
      // A DNS header has 12 bytes. The id is checked here because readAnswer() is not given it.
      if (answer.size() < 12 || !isAnswerTo(answer, id)) return answer.size() < 12 ? kShortResponse : kInvalidId;
      read = readAnswer(answer, name);
      if (read.truncated) return kInvalidResponse;  // a TCP answer cannot be cut any shorter
    }
    result = read.result;
    if (result == kSuccess) address = read.address;
    // Only a server failure is repeated, with a new id each time; after the third, query() moves
    // on to the next server.
    if (result != kServerFailure) return result;
  }
  return result;
}

}  // namespace rp::dns
