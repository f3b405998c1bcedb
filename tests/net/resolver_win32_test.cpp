// The resolver over real sockets: a fake server in the test for damaged, silent and truncated
// answers, and dnsmasq on the loopback address (started by the test fixture of cmake/tests.cmake,
// which passes its address in RP_DNSMASQ) for real answers.
#include <winsock2.h>
#include <ws2tcpip.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <functional>
#include <thread>
#include <vector>

#include "net/dns_message.h"
#include "net/resolver.h"
#include "tests/net/dns_test_messages.h"

namespace rp::dns {
namespace {

using namespace test;

// Waits up to 50 ms for the socket to be readable, so the serving loops see the stop flag: under
// Wine closing a socket does not wake a thread that waits in it.
bool readable(SOCKET s) {
  fd_set set;
  FD_ZERO(&set);
  FD_SET(s, &set);
  // Zero seconds and 50000 microseconds.
  timeval wait = {0, 50000};
  // Winsock ignores the first argument. A timeout gives 0 and an error a negative number, so both
  // count as not readable and the caller looks at its stop flag again.
  return select(0, &set, nullptr, nullptr, &wait) > 0;
}

// UDP and (optionally) TCP on one loopback port. `udp` returns the datagrams to send back for a
// query; `tcp` the bytes to send back on a TCP connection (framing included).
class FakeDnsServer {
 public:
  using UdpAnswers = std::function<std::vector<std::string>(const std::string& query)>;
  using TcpAnswer = std::function<std::string(const std::string& query)>;

  // Binds UDP to port 0 so that the system picks a free port, reads that port back, then binds TCP
  // to the same one. The threads start only after their sockets are ready, so a query can be sent
  // as soon as the constructor returns.
  FakeDnsServer(UdpAnswers udp, TcpAnswer tcp) : udp_(std::move(udp)), tcp_(std::move(tcp)) {
    WSADATA data;
    WSAStartup(MAKEWORD(2, 2), &data);
    udpSocket_ = socket(AF_INET, SOCK_DGRAM, IPPROTO_UDP);
    sockaddr_in a = {};
    a.sin_family = AF_INET;
    a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    bind(udpSocket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
    int size = sizeof a;
    // Overwrites the address with the one actually bound, which the TCP bind below reuses.
    getsockname(udpSocket_, reinterpret_cast<sockaddr*>(&a), &size);
    port_ = ntohs(a.sin_port);
    // Without a TCP function there is no listener on the port, so a connection to it is refused.
    // Tests use this for the refused case.
    if (tcp_) {
      tcpSocket_ = socket(AF_INET, SOCK_STREAM, IPPROTO_TCP);
      bind(tcpSocket_, reinterpret_cast<sockaddr*>(&a), sizeof a);
      listen(tcpSocket_, 4);
      tcpThread_ = std::thread([this] { serveTcp(); });
    }
    udpThread_ = std::thread([this] { serveUdp(); });
  }
  // The order matters: set the flag, let both loops notice it, which takes up to 50 ms when idle,
  // and close the sockets only when no thread uses them any more.
  ~FakeDnsServer() {
    stopping_ = true;
    udpThread_.join();
    if (tcpThread_.joinable()) tcpThread_.join();
    closesocket(udpSocket_);
    if (tcpSocket_ != INVALID_SOCKET) closesocket(tcpSocket_);
  }
  std::uint16_t port() const { return port_; }
  int udpQueries() const { return udpQueries_; }
  int tcpQueries() const { return tcpQueries_; }

 private:
  void serveUdp() {
    char buffer[2048];
    while (!stopping_) {
      if (!readable(udpSocket_)) continue;
      sockaddr_in from = {};
      int size = sizeof from;
      int got = recvfrom(udpSocket_, buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &size);
      // A failed receive does not end the loop. On Windows a UDP socket can report an error here
      // because an earlier reply went to a port that had already closed.
      if (got <= 0) {
        if (stopping_) return;
        continue;
      }
      // Counted before the reply is sent, so a test that has its answer also sees the query in the
      // count.
      ++udpQueries_;
      // One query may get several datagrams, sent in the vector's order, or none at all, which is
      // how the silent servers are made.
      for (const std::string& d : udp_(std::string(buffer, std::size_t(got))))
        sendto(udpSocket_, d.data(), int(d.size()), 0, reinterpret_cast<sockaddr*>(&from), size);
    }
  }
  void serveTcp() {
    while (!stopping_) {
      if (!readable(tcpSocket_)) continue;
      SOCKET c = accept(tcpSocket_, nullptr, nullptr);
      if (c == INVALID_SOCKET) return;
      std::string data;
      char buffer[2048];
      // A DNS message over TCP starts with its length in two bytes, high byte first. With 00 1D
      // the loop reads on until it has 2 + 29 = 31 bytes, since one recv may return only a part.
      while (data.size() < 2 || data.size() < 2 + std::size_t((std::uint8_t(data[0]) << 8) | std::uint8_t(data[1]))) {
        int got = recv(c, buffer, sizeof buffer, 0);
        if (got <= 0) break;
        data.append(buffer, std::size_t(got));
      }
      ++tcpQueries_;
      // The function sees the bare query without its length prefix, so idOf works on it as it does
      // for UDP.
      std::string reply = tcp_(data.size() > 2 ? data.substr(2) : std::string());
      // Sent exactly as returned; the length prefix is the function's business, which lets a test
      // send a wrong one or nothing.
      send(c, reply.data(), int(reply.size()), 0);
      // Ends the sending side, then reads until the client closes. Closing with unread data could
      // reset the connection and lose the reply before the client has read it.
      shutdown(c, SD_SEND);
      while (recv(c, buffer, sizeof buffer, 0) > 0) {
      }
      closesocket(c);
    }
  }

  UdpAnswers udp_;
  TcpAnswer tcp_;
  SOCKET udpSocket_ = INVALID_SOCKET, tcpSocket_ = INVALID_SOCKET;
  std::uint16_t port_ = 0;
  // Written by one thread and read by another: the flag by the destructor for both loops, the
  // counters below by the loops for the test.
  std::atomic<bool> stopping_{false};
  std::atomic<int> udpQueries_{0}, tcpQueries_{0};
  std::thread udpThread_, tcpThread_;
};

// The id is the first two bytes, high byte first. The query must have at least two bytes, as there
// is no check.
std::uint16_t idOf(const std::string& query) { return std::uint16_t((std::uint8_t(query[0]) << 8) | std::uint8_t(query[1])); }
std::string framed(const std::string& message) { return u16be(unsigned(message.size())) + message; }

ResolverSettings towards(std::uint16_t port, std::uint32_t limitMs = 4000) {
  ResolverSettings s;
  s.alwaysSystemResolver = false;
  s.servers = {0x0100007F};
  s.port = port;
  s.timeLimitMs = limitMs;
  return s;
}

// The tests share one process-wide resolver and reuse names such as big.rp.test. Neither reading
// nor filling its cache keeps one test's answer out of the next.
constexpr unsigned kFresh = kNoCacheAnswer | kNoCacheStore;

TEST(ResolverAgainstFakeServer, IgnoresStrayDatagramsThenTakesTheAnswer) {
  FakeDnsServer server(
      [](const std::string& q) {
        // The first three datagrams must be skipped without ending the query: one too short for a
        // header, the query itself, and an answer whose id is one too high. The last has the right
        // id, and its address differs from the stray one, so the check below tells which was
        // taken.
        return std::vector<std::string>{"short", q,  // no response bit
                                        answer(idOf(q) + 1, "host.rp.test", {{pointerToQuestion(), 1, a(9, 9, 9, 9)}}),
                                        answer(idOf(q), "host.rp.test", {{pointerToQuestion(), 1, a(10, 0, 0, 1)}})};
      },
      nullptr);
  Resolution r = systemResolver().resolve("host.rp.test", kFresh, towards(server.port()));
  EXPECT_EQ(r.result, kSuccess);
  EXPECT_EQ(r.address, 0x0100000Au);
}

TEST(ResolverAgainstFakeServer, DamagedAndRefusedAnswers) {
  // The question for host.rp.test takes 12 + 14 + 4 = 30 bytes with the header, so the first
  // record starts at offset 30. The name C0 1E in the first row points to offset 30, that is, to
  // itself. Cutting at 36 leaves 6 bytes of the record: its name, type and class.
  struct Case {
    const char* what;
    std::function<std::string(std::uint16_t id)> reply;
    int result;
  } cases[] = {
      {"pointer loop", [](std::uint16_t id) { return answer(id, "host.rp.test", {{std::string("\xC0\x1E", 2), 1, a(1, 1, 1, 1)}}); },
       kInvalidResponse},
      {"cut record", [](std::uint16_t id) { return answer(id, "host.rp.test", {{pointerToQuestion(), 1, a(1, 1, 1, 1)}}).substr(0, 36); },
       kInvalidAnswerCount},
      {"other name", [](std::uint16_t id) { return answer(id, "else.rp.test", {}); }, kDifferentDomain},
      {"NXDOMAIN", [](std::uint16_t id) { return answer(id, "host.rp.test", {}, 3); }, kNameError},
      {"refused", [](std::uint16_t id) { return answer(id, "host.rp.test", {}, 5); }, kRefused},
      {"no A record", [](std::uint16_t id) { return answer(id, "host.rp.test", {{pointerToQuestion(), 16, "\x03txt"}}); },
       kNoInformation},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new server for each row, and so a new port, which keeps late datagrams from one row out of
    // the next.
    FakeDnsServer server([&](const std::string& q) { return std::vector<std::string>{c.reply(idOf(q))}; }, nullptr);
    EXPECT_EQ(systemResolver().resolve("host.rp.test", kFresh, towards(server.port())).result, c.result);
  }
}

TEST(ResolverAgainstFakeServer, TruncatedAnswerThenTcp) {
  // The rows differ only in what comes back over TCP. A DNS header alone takes 12 bytes, so an
  // announced length of 5 cannot be a message, and 200 is more than the short answer that follows
  // it.
  struct Case {
    const char* what;
    std::function<std::string(const std::string& query)> tcp;
    int result;
  } cases[] = {
      {"full answer", [](const std::string& q) { return framed(answer(idOf(q), "big.rp.test", {{pointerToQuestion(), 1, a(10, 7, 7, 7)}})); },
       kSuccess},
      {"length below 12", [](const std::string&) { return u16be(5) + "12345"; }, kShortResponse},
      {"fewer bytes than announced", [](const std::string& q) { return u16be(200) + answer(idOf(q), "big.rp.test", {}); },
       kFetchLengthFailed},
      {"no length", [](const std::string&) { return std::string(); }, kFetchFailed},
      {"other id", [](const std::string& q) { return framed(answer(idOf(q) ^ 1, "big.rp.test", {})); }, kInvalidId},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // Over UDP each row gets the same empty answer with the truncation flag, so the result depends
    // on the TCP reply.
    FakeDnsServer server([](const std::string& q) { return std::vector<std::string>{answer(idOf(q), "big.rp.test", {}, 0, true)}; },
                         c.tcp);
    Resolution r = systemResolver().resolve("big.rp.test", kFresh, towards(server.port()));
    EXPECT_EQ(r.result, c.result);
    if (c.result == kSuccess) {
      EXPECT_EQ(r.address, 0x0707070Au);
    }
    // A bad reply is final: only a refused connection is tried again.
    EXPECT_EQ(server.tcpQueries(), 1);
  }
}

TEST(ResolverAgainstFakeServer, RefusedTcpAndSilenceRunIntoTheTimeLimit) {
  {
    // UDP answers with the truncation flag but nothing listens for TCP, so the repeated connection
    // attempts go on until the limit of one second.
    FakeDnsServer server([](const std::string& q) { return std::vector<std::string>{answer(idOf(q), "big.rp.test", {}, 0, true)}; },
                         nullptr);
    EXPECT_EQ(systemResolver().resolve("big.rp.test", kFresh, towards(server.port(), 1000)).result, kTcpRefused);
  }
  FakeDnsServer silent([](const std::string&) { return std::vector<std::string>{}; }, nullptr);
  // 2.5 seconds lies between the second query at one second and the third at three, which fixes
  // the count below at 2.
  EXPECT_EQ(systemResolver().resolve("quiet.rp.test", kFresh, towards(silent.port(), 2500)).result, kTimeout);
  EXPECT_EQ(silent.udpQueries(), 2);  // sent at once and again after one second (the next after three)
}

TEST(ResolverAgainstFakeServer, CancelStopsTheQuery) {
  FakeDnsServer silent([](const std::string&) { return std::vector<std::string>{}; }, nullptr);
  ResolverSettings s = towards(silent.port());
  // Asks to stop from the first check on. The server is silent, so the result tells a cancelled
  // query, kAborted, from one that ran out of time, kTimeout.
  s.cancel = [] { return true; };
  EXPECT_EQ(systemResolver().resolve("quiet.rp.test", kFresh, s).result, kAborted);
}

// dnsmasq: its address comes from the test fixture; the copies of these tests that ctest lists by
// themselves run without it and are skipped.
class ResolverAgainstDnsmasq : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* where = std::getenv("RP_DNSMASQ_PORT");
    // Skipping in SetUp returns from it at once and keeps the test body from running, so no test
    // sees the port as 0 for this reason.
    if (!where || !*where) GTEST_SKIP() << "dnsmasq runs only under the dnsmasq test fixture";
    port_ = std::uint16_t(std::atoi(where));
  }
  std::uint16_t port_ = 0;
};

TEST_F(ResolverAgainstDnsmasq, RecordsChainsCodesAndTruncation) {
  struct Case {
    const char* name;
    int result;
    // Null where no single address is expected: for failures, and for a name with many addresses
    // of which one may be returned.
    const char* address;
  } cases[] = {
      {"a.rp.test", kSuccess, "10.1.2.3"},
      {"A.RP.TEST", kSuccess, "10.1.2.3"},
      {"upper.rp.test", kSuccess, "10.1.2.4"},
      {"alias.rp.test", kSuccess, "10.1.2.3"},
      {"alias2.rp.test", kSuccess, "10.1.2.3"},
      {"big.rp.test", kSuccess, nullptr},  // truncated over UDP, complete over TCP
      {"none.rp.test", kNameError, nullptr},
      {"elsewhere.example", kRefused, nullptr},
      {"bad..rp.test", kInvalidDomain, nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Resolution r = systemResolver().resolve(c.name, kFresh, towards(port_));
    EXPECT_EQ(r.result, c.result) << resultText(r.result);
    if (c.address) {
      EXPECT_EQ(dottedAddress(r.address), c.address);
    }
    // A success without a fixed address must still lie in 10.0.1.x. Searching backwards from
    // position 0 finds the text only at the very start.
    if (c.result == kSuccess && !c.address) {
      EXPECT_EQ(dottedAddress(r.address).rfind("10.0.1.", 0), 0u);
    }
  }
}

TEST_F(ResolverAgainstDnsmasq, ASecondLookupComesFromTheCache) {
  // The cache is shared by the process, so it is emptied to make the first lookup go to the server
  // and store its answer.
  systemResolver().cache().clear();
  ASSERT_EQ(systemResolver().resolve("a.rp.test", 0, towards(port_)).result, kSuccess);
  // The cached answer does not need the server: a port where nobody answers still resolves.
  ResolverSettings nobody = towards(1, 500);
  EXPECT_EQ(systemResolver().resolve("a.rp.test", 0, nobody).result, kSuccess);
  // The same settings with the cache bypassed must time out. This shows that nobody answers on
  // that port, so the success above can only have come from the cache.
  EXPECT_EQ(systemResolver().resolve("a.rp.test", kNoCacheAnswer, nobody).result, kTimeout);
}

}  // namespace
}  // namespace rp::dns
