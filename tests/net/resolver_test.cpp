// The resolver's rules with a scripted back end: local answers without traffic, the cache and its
// lifetime, truncation then TCP, retries, the system resolver's fall-back to old answers.
#include <gtest/gtest.h>

#include <deque>

#include "net/resolver.h"
#include "tests/net/dns_test_messages.h"

namespace rp::dns {
namespace {

using namespace test;

// Addresses are kept in network byte order and read as little-endian numbers, so the first part of
// the dotted form is the lowest byte: 0A 00 00 01 in memory is 0x0100000A.
constexpr std::uint32_t kServer = 0x0100000A;  // 10.0.0.1

// The scripted back end: a clock, call counters and queues of prepared answers. The functions from
// backEnd() refer to this object, so it must stay in place and outlive the resolver that uses
// them.
struct Script {
  std::uint64_t now = 1000;
  int udpCalls = 0, tcpCalls = 0, systemCalls = 0;
  // Each UDP exchange answers with the next entry: a result code, or 0 and an answer built for
  // the query's id.
  std::deque<std::pair<int, std::function<std::string(std::uint16_t id)>>> udp, tcp;
  Resolution system{kNameError, 0};

  ResolverBackEnd backEnd() {
    ResolverBackEnd b;
    b.udpExchange = [this](std::uint32_t, std::uint16_t port, const std::string& query, std::uint16_t id, std::uint32_t,
                           const std::function<bool()>&, std::string& answer) {
      EXPECT_EQ(port, 53);
      // The id handed over must be the one in the query's first two bytes, high byte first.
      EXPECT_EQ(std::uint16_t((std::uint8_t(query[0]) << 8) | std::uint8_t(query[1])), id);
      ++udpCalls;
      // An empty queue acts like a silent server. A resolver that asks more often than a test
      // expects therefore gets a timeout and a higher count, not a repeated answer.
      if (udp.empty()) return int(kTimeout);
      // Copied out before the pop, which destroys the queued entry. The function is called only
      // for code 0, so an entry with an error code can carry a null one.
      auto [code, make] = udp.front();
      udp.pop_front();
      if (code == 0) answer = make(id);
      return code;
    };
    b.tcpExchange = [this](std::uint32_t, std::uint16_t, const std::string& query, std::uint32_t, std::string& answer) {
      ++tcpCalls;
      if (tcp.empty()) return int(kConnectFailed);
      auto [code, make] = tcp.front();
      tcp.pop_front();
      // This exchange is not given the id, so it is read back from the query.
      if (code == 0) answer = make(std::uint16_t((std::uint8_t(query[0]) << 8) | std::uint8_t(query[1])));
      return code;
    };
    b.systemLookup = [this](const std::string&) {
      ++systemCalls;
      return system;
    };
    b.registryServers = [] { return std::vector<std::uint32_t>{kServer}; };
    b.nowMs = [this] { return now; };
    // Sleeping only moves the scripted clock, so retry pauses cost the test no real time.
    b.sleepMs = [this](std::uint32_t ms) { now += ms; };
    return b;
  }
};

ResolverSettings ownQueries() {
  ResolverSettings s;
  s.alwaysSystemResolver = false;
  return s;
}

// The answer is built when the query arrives, since its id is not known before. The name and
// address are captured by value because the caller's temporaries are gone by then.
auto answerA(const std::string& name, std::string address) {
  return [=](std::uint16_t id) { return answer(id, name, {{pointerToQuestion(), 1, address}}); };
}

TEST(Resolver, LocalhostAndNumericAddressesNeedNoTraffic) {
  Script script;
  Resolver resolver(script.backEnd());
  for (const char* host : {"localhost", "LOCALHOST", "LocalHost"})
    EXPECT_EQ(resolver.resolve(host, 0, ownQueries()).address, kLoopbackAddress) << host;
  Resolution numeric = resolver.resolve("192.0.2.7", 0, ownQueries());
  EXPECT_EQ(numeric.result, kSuccess);
  EXPECT_EQ(numeric.address, 0x070200C0u);
  EXPECT_EQ(script.udpCalls + script.tcpCalls + script.systemCalls, 0);
}

TEST(Resolver, CacheLifetimeAndFlags) {
  Script script;
  Resolver resolver(script.backEnd());
  script.udp.push_back({0, answerA("cached.example", a(10, 0, 0, 7))});
  EXPECT_EQ(resolver.resolve("Cached.Example", 0, ownQueries()).address, 0x0700000Au);
  // One millisecond before the lifetime ends the answer is still used, without a second UDP call.
  // The different case of the name also shows that the cache ignores case.
  script.now += ResolverCache::kLifetimeMs - 1;
  EXPECT_EQ(resolver.resolve("cached.example", 0, ownQueries()).address, 0x0700000Au);
  EXPECT_EQ(script.udpCalls, 1);
  // Flag 0x1 asks the server although the answer is fresh; 0x2 keeps its answer out of the cache.
  script.udp.push_back({0, answerA("cached.example", a(10, 0, 0, 8))});
  EXPECT_EQ(resolver.resolve("cached.example", kNoCacheAnswer | kNoCacheStore, ownQueries()).address, 0x0800000Au);
  EXPECT_EQ(script.udpCalls, 2);
  // Still the first address, so the answer ending in 8 was not stored, and asking past the cache
  // did not remove the older entry either.
  EXPECT_EQ(resolver.resolve("cached.example", 0, ownQueries()).address, 0x0700000Au);
  // After an hour the servers are asked again.
  script.now += 1;
  script.udp.push_back({0, answerA("cached.example", a(10, 0, 0, 9))});
  EXPECT_EQ(resolver.resolve("cached.example", 0, ownQueries()).address, 0x0900000Au);
  EXPECT_EQ(script.udpCalls, 3);
}

TEST(Resolver, TruncatedAnswerIsFetchedOverTcp) {
  Script script;
  Resolver resolver(script.backEnd());
  script.udp.push_back({0, [](std::uint16_t id) { return answer(id, "big.example", {}, 0, true); }});
  script.tcp.push_back({kTcpRefused, nullptr});
  script.tcp.push_back({0, answerA("big.example", a(10, 0, 0, 50))});
  Resolution r = resolver.resolve("big.example", 0, ownQueries());
  EXPECT_EQ(r.result, kSuccess);
  EXPECT_EQ(r.address, 0x3200000Au);
  EXPECT_EQ(script.tcpCalls, 2);  // the refused connection was tried again after 200 ms

  // A cut answer that says "server failure" is still fetched over TCP, which decides.
  script.udp.push_back({0, [](std::uint16_t id) { return answer(id, "cut.example", {}, 2, true); }});
  script.tcp.push_back({0, answerA("cut.example", a(10, 0, 0, 51))});
  r = resolver.resolve("cut.example", 0, ownQueries());
  EXPECT_EQ(r.result, kSuccess);
  EXPECT_EQ(r.address, 0x3300000Au);
  EXPECT_EQ(script.tcpCalls, 3);

  script.udp.push_back({0, [](std::uint16_t id) { return answer(id, "big2.example", {}, 0, true); }});
  script.tcp.push_back({0, [](std::uint16_t id) { return answer(id + 1, "big2.example", {}); }});
  EXPECT_EQ(resolver.resolve("big2.example", 0, ownQueries()).result, kInvalidId);
}

TEST(Resolver, ServerFailureIsRetriedThreeTimesInAll) {
  Script script;
  Resolver resolver(script.backEnd());
  // Response code 2 is a server failure. Just three are queued, so a fourth attempt would change
  // both the result, to a timeout, and the count.
  for (int i = 0; i < 3; ++i)
    script.udp.push_back({0, [](std::uint16_t id) { return answer(id, "fail.example", {}, 2); }});
  EXPECT_EQ(resolver.resolve("fail.example", 0, ownQueries()).result, kServerFailure);
  EXPECT_EQ(script.udpCalls, 3);
  // A name error is final: a retry would find the queue empty and return a timeout instead.
  script.udp.push_back({0, [](std::uint16_t id) { return answer(id, "gone.example", {}, 3); }});
  EXPECT_EQ(resolver.resolve("gone.example", 0, ownQueries()).result, kNameError);
  // Two dots in a row make an empty label, which is rejected as a name.
  EXPECT_EQ(resolver.resolve("bad..example", 0, ownQueries()).result, kInvalidDomain);
}

TEST(Resolver, SystemResolverFallsBackToAnAnswerOfAnyAge) {
  Script script;
  Resolver resolver(script.backEnd());
  ResolverSettings system;  // the default: the system's resolver
  script.system = {kSuccess, 0x0500000A};
  EXPECT_EQ(resolver.resolve("sys.example", 0, system).address, 0x0500000Au);
  // Ten lifetimes on, the entry is far too old for a normal cache answer, so only the fall-back
  // after the failed lookup can supply it.
  script.now += 10 * ResolverCache::kLifetimeMs;
  script.system = {kTimeout, 0};
  EXPECT_EQ(resolver.resolve("sys.example", 0, system).address, 0x0500000Au);
  // The flag that bypasses the cache also rules out the fall-back, so the system resolver's own
  // error comes through.
  EXPECT_EQ(resolver.resolve("sys.example", kNoCacheAnswer, system).result, kTimeout);
  EXPECT_EQ(resolver.resolve("other.example", 0, system).result, kTimeout);
  EXPECT_EQ(script.udpCalls, 0);
}

TEST(Resolver, SystemResolverErrorsGiveTheirCodes) {
  const struct {
    int error;
    const char* host;
    int result;
  } cases[] = {
      {-1, "host.example", kUnknownError},
      {10060, "host.example", kTimeout},         // WSAETIMEDOUT
      {11002, "host.example", kTimeout},         // WSATRY_AGAIN: the name servers did not answer
      {11001, "host.example", kNameError},       // WSAHOST_NOT_FOUND, well-formed name
      {11001, "a..example", kInvalidDomain},     // WSAHOST_NOT_FOUND, empty label
      {11001, "abc", kInvalidDomain},            // shorter than 4 characters
      {11004, "host.example", kNoInformation},   // WSANO_DATA: the name has no address
      {10050, "host.example", kNoInformation},   // anything else
  };
  for (const auto& c : cases) EXPECT_EQ(systemLookupResult(c.error, c.host), c.result) << c.error << " " << c.host;
}

// Several servers: a silent one has its share of the time, and the next one still answers.
TEST(Resolver, ServersAreAskedInOrderEachWithItsShareOfTheTime) {
  Script script;
  ResolverBackEnd b = script.backEnd();
  std::vector<std::pair<std::uint32_t, std::uint32_t>> asked;  // server, time limit
  b.udpExchange = [&](std::uint32_t server, std::uint16_t, const std::string&, std::uint16_t id, std::uint32_t limit,
                      const std::function<bool()>&, std::string& reply) {
    asked.emplace_back(server, limit);
    if (server != 0x0300000A) {
      script.now += limit;  // silence until the limit
      return int(kTimeout);
    }
    reply = answerA("two.example", a(10, 0, 0, 77))(id);
    return int(kSuccess);
  };
  Resolver resolver(b);
  ResolverSettings settings = ownQueries();
  settings.servers = {0x0100000A, 0x0200000A, 0x0300000A};
  settings.timeLimitMs = 15000;
  Resolution r = resolver.resolve("two.example", 0, settings);
  EXPECT_EQ(r.result, kSuccess);
  EXPECT_EQ(r.address, 0x4D00000Au);
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> expected = {
      {0x0100000A, 5000}, {0x0200000A, 5000}, {0x0300000A, 5000}};
  EXPECT_EQ(asked, expected);
  // When every server is silent the whole limit passes: timeout.
  asked.clear();
  settings.servers = {0x0100000A, 0x0200000A};
  const std::uint64_t start = script.now;
  EXPECT_EQ(resolver.resolve("none.example", 0, settings).result, kTimeout);
  EXPECT_EQ(script.now - start, 15000u);
  EXPECT_EQ(asked.size(), 2u);
}

TEST(Resolver, QueryIdsWrapBeforeFFFF) {
  Script script;
  Resolver resolver(script.backEnd());
  std::uint16_t last = 0;
  // After 0xFFFE calls the last id is 0xFFFE and the next one is 1, so the sequence skips both
  // 0xFFFF and 0.
  for (int i = 0; i < 0xFFFE; ++i) last = resolver.nextQueryId();
  EXPECT_EQ(last, 0xFFFE);
  EXPECT_EQ(resolver.nextQueryId(), 1);
}

}  // namespace
}  // namespace rp::dns
