#pragma once
// The host-name resolver: "localhost" and numeric addresses answered at once, a cache of answers,
// and either the system's resolver or own DNS queries (UDP, TCP again when the answer is
// truncated) to the configured servers. The protocol rules live here; sockets, the system
// resolver, the registry and the clock come through ResolverBackEnd (resolver_win32.cpp fills it).
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "net/dns_message.h"

namespace rp::dns {

inline constexpr unsigned kNoCacheAnswer = 0x1;  // do not answer from the cache
inline constexpr unsigned kNoCacheStore = 0x2;   // do not store the answer

inline constexpr std::uint32_t kLoopbackAddress = 0x0100007F;  // 127.0.0.1 as read from a message

struct ResolverSettings {
  bool alwaysSystemResolver = true;  // the default: the system's resolver answers
  std::vector<std::uint32_t> servers;  // own queries go here; empty: the servers in the registry
  std::uint16_t port = 53;
  std::uint32_t timeLimitMs = 15000;   // all queries of one resolution together
  std::function<bool()> cancel;        // true: stop (kAborted)
};

struct Resolution {
  int result = kUnknownError;
  std::uint32_t address = 0;  // first byte of the address in the lowest byte
};

// One exchange with a server; each returns a result code of dns_message.h and fills `answer`.
struct ResolverBackEnd {
  // Sends the query over UDP and waits for its answer (datagrams that are not its answer are
  // ignored), sending again after 1, 2, 3 ... seconds until `timeLimitMs` has run out.
  std::function<int(std::uint32_t server, std::uint16_t port, const std::string& query, std::uint16_t id,
                    std::uint32_t timeLimitMs, const std::function<bool()>& cancel, std::string& answer)>
      udpExchange;
  // The 2-byte length and the query over TCP, then the 2-byte length and the answer.
  std::function<int(std::uint32_t server, std::uint16_t port, const std::string& query, std::uint32_t timeLimitMs,
                    std::string& answer)>
      tcpExchange;
  // The system's resolver: result code (0 with the address) already mapped from the system error.
  std::function<Resolution(const std::string& host)> systemLookup;
  std::function<std::vector<std::uint32_t>()> registryServers;
  std::function<std::uint64_t()> nowMs;
  std::function<void(std::uint32_t ms)> sleepMs;
};

// Host names (lower case) to addresses with the time each was stored; fresh for one hour.
class ResolverCache {
 public:
  static constexpr std::uint64_t kLifetimeMs = 3600000;
  static constexpr std::size_t kCapacity = 2500;
  bool find(const std::string& host, std::uint64_t now, bool anyAge, std::uint32_t& address);
  void store(const std::string& host, std::uint32_t address, std::uint64_t now);
  void clear();

 private:
  struct Entry {
    std::uint32_t address;
    std::uint64_t stored;
  };
  std::mutex lock_;
  std::unordered_map<std::string, Entry> entries_;
};

class Resolver {
 public:
  explicit Resolver(ResolverBackEnd backEnd);
  Resolution resolve(std::string_view host, unsigned flags, const ResolverSettings& settings);
  ResolverCache& cache() { return cache_; }
  // The next query id: 1, 2, ... 0xFFFE, then 1 again.
  std::uint16_t nextQueryId();

 private:
  int query(const std::string& name, const std::vector<std::uint32_t>& servers, const ResolverSettings& settings,
            std::uint32_t& address);
  int queryServer(const std::string& name, std::uint32_t server, const ResolverSettings& settings,
                  std::uint64_t deadline, std::uint32_t& address);
  std::vector<std::uint32_t> servers(const ResolverSettings& settings);

  ResolverBackEnd backEnd_;
  ResolverCache cache_;
  std::atomic<std::uint32_t> queryId_{0};
  std::mutex serversLock_;
  std::vector<std::uint32_t> registryServers_;
  std::uint64_t registryServersRead_ = 0;
  bool registryServersKnown_ = false;
};

// The result code of a failed lookup through the system's resolver, from its error (getaddrinfo's
// Winsock code): -1 is kUnknownError, a timeout (WSAETIMEDOUT, or WSATRY_AGAIN, the temporary
// failure a name server's silence gives) kTimeout, host not found (WSAHOST_NOT_FOUND) kNameError
// for a well-formed name and kInvalidDomain otherwise, anything else (WSANO_DATA: the name has no
// address) kNoInformation.
int systemLookupResult(int systemError, std::string_view host);

// The process's resolver with the system back end (Windows).
Resolver& systemResolver();

}  // namespace rp::dns
