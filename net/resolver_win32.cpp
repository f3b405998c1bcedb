// The resolver's system back end: UDP and TCP exchanges over Winsock, the system's resolver, the
// DNS servers from the registry, the tick clock.
#include "net/socket_win32.h"

#include <windows.h>

#include "core/registry_win32.h"
#include "net/resolver.h"

namespace rp::dns {
namespace {

static_assert(WSAETIMEDOUT == 10060 && WSAHOST_NOT_FOUND == 11001 && WSATRY_AGAIN == 11002,
              "systemLookupResult knows Winsock's numbers");

constexpr std::uint32_t kFirstResendMs = 1000;
// Caps a single wait for data, so that `cancel` is asked about every 50 ms even when no datagram
// comes.
constexpr std::uint32_t kPollMs = 50;

// Sends, resends and waits in one loop. The limit is checked before anything else, so a limit of 0
// gives kTimeout without a send.
int udpExchange(std::uint32_t server, std::uint16_t port, const std::string& query, std::uint16_t id,
                std::uint32_t timeLimitMs, const std::function<bool()>& cancel, std::string& answer) {
  net::Socket socket;
  if (!socket.create(SOCK_DGRAM)) return kNoSocket;
  const sockaddr_in target = net::socketAddress(server, port);
  const std::uint64_t start = net::tickMs(), deadline = start + timeLimitMs;
  std::uint64_t nextSend = start;
  std::uint32_t gap = kFirstResendMs;
  // Larger than the biggest UDP payload over IPv4 (65,507 bytes), so no datagram is cut off.
  char buffer[65536];
  for (;;) {
    const std::uint64_t now = net::tickMs();
    if (now >= deadline) return kTimeout;
    if (cancel && cancel()) return kAborted;
    if (now >= nextSend) {
      if (sendto(socket.handle(), query.data(), int(query.size()), 0, reinterpret_cast<const sockaddr*>(&target),
                 sizeof target) != int(query.size()))
        return kSendFailed;
      // With a limit of 5000 the query goes out at about 0, 1000 and 3000 ms; the next would be
      // due at 6000, past the deadline.
      nextSend = now + gap;
      gap += kFirstResendMs;  // 1 s, then 2 s later, then 3 s later ...
    }
    std::uint64_t until = nextSend < deadline ? nextSend : deadline;
    // Both times lie after `now` here, as a send that was due has just moved nextSend on, so the
    // difference cannot wrap.
    std::uint32_t wait = std::uint32_t(until - now);
    if (!socket.waitReadable(wait < kPollMs ? wait : kPollMs)) continue;
    sockaddr_in from = {};
    int fromSize = sizeof from;
    int got = recvfrom(socket.handle(), buffer, sizeof buffer, 0, reinterpret_cast<sockaddr*>(&from), &fromSize);
    if (got < 0) {
      // An ICMP "port unreachable" shows as a reset on the next read: wait for the resend.
      if (WSAGetLastError() == WSAECONNRESET) continue;
      return kFetchFailed;
    }
    // A datagram from another address or port is dropped and the wait goes on with the same
    // deadline. Both sides of the port test are in network order.
    if (from.sin_addr.s_addr != server || from.sin_port != htons(port)) continue;
    std::string_view datagram(buffer, std::size_t(got));
    if (!isAnswerTo(datagram, id)) continue;
    answer.assign(datagram);
    return kSuccess;
  }
}

// Loops because a TCP read may return fewer bytes than asked for. The deadline is an absolute
// tick, so successive calls share one time budget. A close by the peer before `size` bytes is a
// failure.
bool receiveExactly(net::Socket& socket, char* into, std::size_t size, std::uint64_t deadline) {
  std::size_t have = 0;
  while (have < size) {
    const std::uint64_t now = net::tickMs();
    if (now >= deadline) return false;
    if (!socket.waitReadable(std::uint32_t(deadline - now))) return false;
    int got = recv(socket.handle(), into + have, int(size - have), 0);
    if (got <= 0) return false;
    have += std::size_t(got);
  }
  return true;
}

int tcpExchange(std::uint32_t server, std::uint16_t port, const std::string& query, std::uint32_t timeLimitMs,
                std::string& answer) {
  net::Socket socket;
  if (!socket.create(SOCK_STREAM)) return kNoSocket;
  // Taken before connecting, so that time comes off the reads: 2000 ms of connecting under a limit
  // of 5000 leaves them at most 3000.
  const std::uint64_t deadline = net::tickMs() + timeLimitMs;
  if (int error = socket.connect(server, port, timeLimitMs)) return error == WSAECONNREFUSED ? kTcpRefused : kConnectFailed;
  std::string framed;
  // DNS over TCP puts a two-byte length, high byte first, before the message: 300 bytes give 0x01
  // 0x2C.
  framed += char(query.size() >> 8);
  framed += char(query.size() & 0xFF);
  framed += query;
  if (!socket.sendAll(framed, nullptr)) return kSendFailed;
  unsigned char length[2];
  if (!receiveExactly(socket, reinterpret_cast<char*>(length), 2, deadline)) return kFetchFailed;
  const std::size_t size = std::size_t(length[0]) << 8 | length[1];
  if (size < 12) return kShortResponse;
  answer.assign(size, '\0');
  if (!receiveExactly(socket, answer.data(), size, deadline)) return kFetchLengthFailed;
  return kSuccess;
}

Resolution systemLookup(const std::string& host) {
  if (!net::startSockets()) return {kNoSocket, 0};
  addrinfo hints = {};
  hints.ai_family = AF_INET;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  int error = getaddrinfo(host.c_str(), nullptr, &hints, &found);
  if (error == 0 && found) {
    std::uint32_t address = reinterpret_cast<sockaddr_in*>(found->ai_addr)->sin_addr.s_addr;
    freeaddrinfo(found);
    return {kSuccess, address};
  }
  if (found) freeaddrinfo(found);
  return {systemLookupResult(error, host), 0};
}

// Keeps the order of first appearance. As `list` grows during the loop, repeats within `more` go
// too: {A} plus {B, A, B} gives {A, B}.
void appendServers(std::vector<std::uint32_t>& list, const std::vector<std::uint32_t>& more) {
  for (std::uint32_t s : more) {
    bool known = false;
    for (std::uint32_t k : list) known |= k == s;
    if (!known) list.push_back(s);
  }
}

// A value that cannot be read becomes empty text, so a missing EnableDNS fails the test against
// "1" and the NameServer beside it is skipped.
std::string readText(RegistryKey& key, const char* name) {
  RegistryValue value;
  return key.read(std::string_view(name), value) ? value.text() : std::string();
}

// The order of the keys here is the order of the servers in the result; a key that cannot be
// opened adds nothing.
std::vector<std::uint32_t> registryServers() {
  std::vector<std::uint32_t> list;
  RegistryKey key;
  if (key.openKey(HKEY_LOCAL_MACHINE, std::string_view("System\\CurrentControlSet\\Services\\VxD\\MSTCP"),
                  kRegOpenExisting | kRegOpenNoPush, kRegistryRead) &&
      readText(key, "EnableDNS") == "1")
    appendServers(list, parseServerList(readText(key, "NameServer")));
  key.close();
  if (key.openKey(HKEY_LOCAL_MACHINE, std::string_view("System\\CurrentControlSet\\Services\\VxD\\DHCP\\DhcpInfo00"),
                  kRegOpenExisting | kRegOpenNoPush, kRegistryRead)) {
    RegistryValue value;
    if (key.read(std::string_view("OptionInfo"), value)) appendServers(list, dhcpNameServers(value.narrow));
  }
  key.close();
  const std::string parameters = "System\\CurrentControlSet\\Services\\Tcpip\\Parameters";
  if (key.openKey(HKEY_LOCAL_MACHINE, std::string_view(parameters), kRegOpenExisting | kRegOpenNoPush, kRegistryRead))
    appendServers(list, parseServerList(readText(key, "DhcpNameServer")));
  key.close();
  RegistryKey interfaces;
  if (interfaces.openKey(HKEY_LOCAL_MACHINE, std::string_view(parameters + "\\Interfaces"),
                         kRegOpenExisting | kRegOpenNoPush, kRegistryRead)) {
    char name[256];
    for (DWORD i = 0;; ++i) {
      // RegEnumKeyExA() overwrites `size` with the length of the name, so each round must set it
      // to the full buffer again.
      DWORD size = sizeof name;
      if (RegEnumKeyExA(interfaces.handle(), i, name, &size, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
      RegistryKey item;
      if (!item.openKey(interfaces.handle(), std::string_view(name, size), kRegOpenExisting | kRegOpenNoPush, kRegistryRead))
        continue;
      appendServers(list, parseServerList(readText(item, "NameServer")));
      appendServers(list, parseServerList(readText(item, "DhcpNameServer")));
    }
  }
  return list;
}

}  // namespace

// The resolver is built on the first call and shared by later ones.
Resolver& systemResolver() {
  static Resolver resolver(ResolverBackEnd{udpExchange, tcpExchange, systemLookup, registryServers, net::tickMs,
                                           [](std::uint32_t ms) { Sleep(ms); }});
  return resolver;
}

}  // namespace rp::dns
