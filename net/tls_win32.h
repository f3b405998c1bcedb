#pragma once
// The TLS client of "https:" addresses over a connected socket, through the system's SChannel
// provider: the handshake, the check of the server certificate (chain to a trusted root, server
// use, host name), records sealed and opened, and the closing alert. Nothing of the caller's goes
// over the connection before the handshake and the certificate check have passed.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "net/socket_win32.h"
#include "net/tls_handles_win32.h"

namespace rp::net {

class TlsSession {
 public:
  // receive(): records arrived but no complete one, so there is no data for the caller yet.
  static constexpr int kNoDataYet = -2;

  TlsSession() = default;
  ~TlsSession() = default;
  TlsSession(const TlsSession&) = delete;
  TlsSession& operator=(const TlsSession&) = delete;

  // Runs the handshake for `host` over the connected socket and checks the server's certificate;
  // the first one of the process loads the system's security and certificate libraries. While no
  // handshake bytes come `waiting` is asked in 20 ms steps (true: stop). 0, or the failure: the
  // system error of a library that could not be loaded (for example ERROR_MOD_NOT_FOUND), a
  // socket error (WSAETIMEDOUT when nothing came for `idleLimitMs`, WSAECANCELLED when `waiting`
  // stopped it, WSAECONNRESET when the server closed), the security status of the handshake, or
  // the certificate's trust or policy error (for example CERT_E_UNTRUSTEDROOT, CERT_E_CN_NO_MATCH).
  int handshake(Socket& socket, const std::string& host, std::uint32_t idleLimitMs,
                const std::function<bool()>& waiting);

  // Seals `data` into records and sends them; false with the error in *error.
  bool sendAll(Socket& socket, std::string_view data, int* error);
  // True when receive() has data without reading the socket.
  bool hasBufferedData() const;
  // Gives up to `size` bytes of the next data: buffered first, else after one read of the socket
  // (which should be readable). >0 bytes, 0 when the server closed (closing alert or end of the
  // connection), kNoDataYet, or -1 with the socket error or security status in *error.
  int receive(Socket& socket, char* buffer, int size, int* error);
  // Sends the closing alert (once, best effort).
  void shutdown(Socket& socket);

 private:
  enum class Step { Done, NeedData, Again, Failed };
  const SecurityFunctionTableW& sspi() const { return *api_->sspi; }
  int continueHandshake(Socket& socket, std::uint32_t idleLimitMs, const std::function<bool()>& waiting);
  Step handshakeStep(Socket& socket, int* error);
  int finishHandshake();
  int checkServerCertificate();
  int decryptBuffered(int* error);

  const TlsFunctions* api_ = nullptr;  // the loaded libraries' functions, from the handshake on
  CredentialsHandle credentials_;
  SecurityContext context_;
  std::u16string host_;
  SecPkgContext_StreamSizes sizes_ = {};
  std::string sealed_;           // received record bytes not opened yet
  bool sealedIncomplete_ = false;  // the bytes in sealed_ hold no whole record
  std::string open_;             // opened data not given to the caller yet
  bool closed_ = false;
  bool established_ = false;
  bool renegotiating_ = false;
  bool credentialsAsked_ = false;
};

}  // namespace rp::net
