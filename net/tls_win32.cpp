#include "net/tls_win32.h"

#include <utility>

#include "core/text.h"

namespace rp::net {
namespace {

constexpr ULONG kContextRequest = ISC_REQ_SEQUENCE_DETECT | ISC_REQ_REPLAY_DETECT | ISC_REQ_CONFIDENTIALITY |
                                  ISC_REQ_EXTENDED_ERROR | ISC_REQ_ALLOCATE_MEMORY | ISC_REQ_STREAM;
constexpr std::size_t kReadPiece = 16384;
// Far more than one record (16 KiB of data and its overhead) with one read piece, and than the
// certificate list of a server.
constexpr std::size_t kMostSealedBytes = 262144;
constexpr std::uint32_t kWaitStepMs = 20;

SecBuffer buffer(unsigned long type, void* data = nullptr, unsigned long size = 0) {
  SecBuffer b;
  b.BufferType = type;
  b.pvBuffer = data;
  b.cbBuffer = size;
  return b;
}

SecBufferDesc description(SecBuffer* buffers, unsigned long count) {
  SecBufferDesc d;
  d.ulVersion = SECBUFFER_VERSION;
  d.cBuffers = count;
  d.pBuffers = buffers;
  return d;
}

// Sends a token the package produced and frees it; false with the socket error.
bool sendToken(Socket& socket, const SecBuffer& token, int* error) {
  ContextBuffer owner(token.pvBuffer);
  if (!token.pvBuffer || token.cbBuffer == 0) return true;
  return socket.sendAll(std::string_view(static_cast<const char*>(token.pvBuffer), token.cbBuffer), error);
}

// One read of the socket appended to `into`, waiting in steps for at most `idleLimitMs`; 0, or
// the socket error (WSAETIMEDOUT when nothing came, WSAECANCELLED when `waiting` asked to stop).
int readMore(Socket& socket, std::string& into, std::uint32_t idleLimitMs, const std::function<bool()>& waiting) {
  const std::uint64_t start = tickMs();
  while (!socket.waitReadable(kWaitStepMs)) {
    if (tickMs() - start >= idleLimitMs) return WSAETIMEDOUT;
    if (waiting && waiting()) return WSAECANCELLED;
  }
  char piece[kReadPiece];
  const int got = recv(socket.handle(), piece, int(sizeof piece), 0);
  if (got == 0) return WSAECONNRESET;
  if (got < 0) return WSAGetLastError();
  into.append(piece, std::size_t(got));
  return 0;
}

// The faults of a chain that make it untrustworthy whatever the policy said (some systems' SSL
// policy lets a chain that ends below any root pass); revocation is not asked for.
HRESULT chainFault(DWORD status) {
  if (status & CERT_TRUST_IS_UNTRUSTED_ROOT) return CERT_E_UNTRUSTEDROOT;
  if (status & (CERT_TRUST_IS_PARTIAL_CHAIN | CERT_TRUST_IS_CYCLIC)) return CERT_E_CHAINING;
  if (status & CERT_TRUST_IS_NOT_SIGNATURE_VALID) return TRUST_E_CERT_SIGNATURE;
  if (status & CERT_TRUST_IS_NOT_TIME_VALID) return CERT_E_EXPIRED;
  if (status & CERT_TRUST_IS_NOT_VALID_FOR_USAGE) return CERT_E_WRONG_USAGE;
  if (status & CERT_TRUST_IS_REVOKED) return CRYPT_E_REVOKED;
  if (status & CERT_TRUST_INVALID_BASIC_CONSTRAINTS) return TRUST_E_BASIC_CONSTRAINTS;
  return S_OK;
}

// The address of `name` in `library` as a function of type F; null with the error in *error.
template <typename F>
bool function(HMODULE library, const char* name, F* into, int* error) {
  *into = reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(library, name)));
  if (*into) return true;
  const DWORD failure = GetLastError();
  *error = int(failure ? failure : ERROR_PROC_NOT_FOUND);
  return false;
}

// The library `name` loaded from `folder` by its full path (never through the search path); 0 or
// the system error.
int loadFrom(const std::u16string& folder, const char16_t* name, UniqueLibrary* into) {
  if (folder.empty()) return int(ERROR_PATH_NOT_FOUND);
  std::u16string path = folder;
  if (path.back() != u'\\') path += u'\\';
  path += name;
  *into = UniqueLibrary(LoadLibraryW(asWide(path)));
  if (*into) return 0;
  const DWORD failure = GetLastError();
  return int(failure ? failure : ERROR_MOD_NOT_FOUND);
}

std::u16string systemFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
  if (length == 0 || length > MAX_PATH) return {};
  return std::u16string(reinterpret_cast<const char16_t*>(path), length);
}

}  // namespace

TlsLibraries::TlsLibraries(const std::u16string& systemFolder) {
  error_ = load(systemFolder);
  if (error_ == 0) return;
  functions_ = {};
  certificates_.reset();
  security_.reset();
}

int TlsLibraries::load(const std::u16string& systemFolder) {
  if (int error = loadFrom(systemFolder, u"secur32.dll", &security_)) return error;
  int error = 0;
  INIT_SECURITY_INTERFACE_W initInterface = nullptr;
  if (!function(security_.get(), SECURITY_ENTRYPOINT_ANSIW, &initInterface, &error)) return error;
  functions_.sspi = initInterface();
  if (!functions_.sspi) return int(SEC_E_SECPKG_NOT_FOUND);
  if ((error = loadFrom(systemFolder, u"crypt32.dll", &certificates_)) != 0) return error;
  const HMODULE c = certificates_.get();
  if (!function(c, "CertGetCertificateChain", &functions_.getCertificateChain, &error) ||
      !function(c, "CertVerifyCertificateChainPolicy", &functions_.verifyCertificateChainPolicy, &error) ||
      !function(c, "CertFreeCertificateChain", &functions_.freeCertificateChain, &error) ||
      !function(c, "CertFreeCertificateContext", &functions_.freeCertificateContext, &error))
    return error;
  return 0;
}

const TlsLibraries& TlsLibraries::process() {
  // Made once, by the first thread that asks, and never freed: a worker thread (notifications,
  // the crash report) may still be inside a call while the main thread runs the static
  // destructors.
  static const TlsLibraries* const libraries = new TlsLibraries(systemFolder());
  return *libraries;
}

int TlsSession::handshake(Socket& socket, const std::string& host, std::uint32_t idleLimitMs,
                          const std::function<bool()>& waiting) {
  const TlsLibraries& libraries = TlsLibraries::process();
  if (!libraries.loaded()) return libraries.error();
  api_ = &libraries.functions();
  host_ = utf8ToUtf16(host);
  SCHANNEL_CRED request = {};
  request.dwVersion = SCHANNEL_CRED_VERSION;
  // The protocol versions are the system's choice (0). The certificate is checked here, after the
  // handshake and before anything is sent, so the same rules hold on every system.
  request.dwFlags = SCH_CRED_MANUAL_CRED_VALIDATION | SCH_CRED_NO_DEFAULT_CREDS;
  TimeStamp expiry;
  SECURITY_STATUS status =
      sspi().AcquireCredentialsHandleW(nullptr, const_cast<wchar_t*>(UNISP_NAME_W), SECPKG_CRED_OUTBOUND, nullptr,
                                       &request, nullptr, nullptr, credentials_.out(), &expiry);
  if (status != SEC_E_OK) return int(status);
  credentials_.markValid();

  SecBuffer out[1] = {buffer(SECBUFFER_TOKEN)};
  SecBufferDesc outDesc = description(out, 1);
  ULONG attributes = 0;
  status = sspi().InitializeSecurityContextW(credentials_.get(), nullptr, const_cast<wchar_t*>(asWide(host_)),
                                             kContextRequest, 0, 0, nullptr, 0, context_.out(), &outDesc, &attributes,
                                             &expiry);
  if (status != SEC_I_CONTINUE_NEEDED) {
    ContextBuffer owner(out[0].pvBuffer);
    return int(status == SEC_E_OK ? SEC_E_INTERNAL_ERROR : status);
  }
  context_.markValid();
  int error = 0;
  if (!sendToken(socket, out[0], &error)) return error;
  return continueHandshake(socket, idleLimitMs, waiting);
}

// The handshake after the first token: the server's messages read until the context is complete.
int TlsSession::continueHandshake(Socket& socket, std::uint32_t idleLimitMs, const std::function<bool()>& waiting) {
  for (;;) {
    int error = 0;
    switch (handshakeStep(socket, &error)) {
      case Step::Done: return finishHandshake();
      case Step::Failed: return error;
      case Step::Again: break;
      case Step::NeedData:
        if (sealed_.size() > kMostSealedBytes) return int(SEC_E_INVALID_TOKEN);
        if (int failure = readMore(socket, sealed_, idleLimitMs, waiting)) return failure;
        break;
    }
  }
}

// One call of the handshake on the server's messages in sealed_ (also after the handshake, for
// handshake messages that come with the data); the client's answer is sent.
TlsSession::Step TlsSession::handshakeStep(Socket& socket, int* error) {
  if (sealed_.empty()) return Step::NeedData;
  SecBuffer in[2] = {buffer(SECBUFFER_TOKEN, sealed_.data(), static_cast<unsigned long>(sealed_.size())), buffer(SECBUFFER_EMPTY)};
  SecBuffer out[1] = {buffer(SECBUFFER_TOKEN)};
  SecBufferDesc inDesc = description(in, 2), outDesc = description(out, 1);
  ULONG attributes = 0;
  TimeStamp expiry;
  const SECURITY_STATUS status =
      sspi().InitializeSecurityContextW(credentials_.get(), context_.get(), const_cast<wchar_t*>(asWide(host_)),
                                        kContextRequest, 0, 0, &inDesc, 0, nullptr, &outDesc, &attributes, &expiry);
  if (status == SEC_E_INCOMPLETE_MESSAGE) {
    ContextBuffer owner(out[0].pvBuffer);
    return Step::NeedData;
  }
  // A failure may come with an alert for the server; it is sent, and the failure stays.
  const bool sent = sendToken(socket, out[0], error);
  // The server may ask for a client certificate; none is given, and asking again is a failure.
  const bool asked = status == SEC_I_INCOMPLETE_CREDENTIALS && !std::exchange(credentialsAsked_, true);
  if (status != SEC_E_OK && status != SEC_I_CONTINUE_NEEDED && !asked) {
    *error = int(status);
    return Step::Failed;
  }
  if (!sent) return Step::Failed;
  if (in[1].BufferType == SECBUFFER_EXTRA && in[1].cbBuffer > 0 && in[1].cbBuffer <= sealed_.size())
    sealed_.erase(0, sealed_.size() - in[1].cbBuffer);
  else if (!asked)
    sealed_.clear();
  // Without a client certificate the same input goes in again.
  if (asked) return Step::Again;
  if (status == SEC_E_OK) return Step::Done;
  return sealed_.empty() ? Step::NeedData : Step::Again;
}

int TlsSession::finishHandshake() {
  sealedIncomplete_ = false;
  if (int error = checkServerCertificate()) return error;
  if (SECURITY_STATUS status = sspi().QueryContextAttributesW(context_.get(), SECPKG_ATTR_STREAM_SIZES, &sizes_);
      status != SEC_E_OK)
    return int(status);
  established_ = true;
  return 0;
}

int TlsSession::checkServerCertificate() {
  CertificateContext certificate;
  SECURITY_STATUS status =
      sspi().QueryContextAttributesW(context_.get(), SECPKG_ATTR_REMOTE_CERT_CONTEXT, certificate.out());
  if (status != SEC_E_OK || !certificate.get()) return int(status != SEC_E_OK ? status : SEC_E_CERT_UNKNOWN);

  char* serverUses[] = {const_cast<char*>(szOID_PKIX_KP_SERVER_AUTH), const_cast<char*>(szOID_SERVER_GATED_CRYPTO),
                        const_cast<char*>(szOID_SGC_NETSCAPE)};
  CERT_CHAIN_PARA chainRequest = {};
  chainRequest.cbSize = sizeof chainRequest;
  chainRequest.RequestedUsage.dwType = USAGE_MATCH_TYPE_OR;
  chainRequest.RequestedUsage.Usage.cUsageIdentifier = 3;
  chainRequest.RequestedUsage.Usage.rgpszUsageIdentifier = serverUses;
  CertificateChain chain;
  // The certificates the server sent besides its own are in the certificate's store.
  if (!api_->getCertificateChain(nullptr, certificate.get(), nullptr, certificate.get()->hCertStore, &chainRequest, 0,
                                 nullptr, chain.out()))
    return int(GetLastError());

  HTTPSPolicyCallbackData server = {};
  server.cbStruct = sizeof server;
  server.dwAuthType = AUTHTYPE_SERVER;
  server.pwszServerName = const_cast<wchar_t*>(asWide(host_));
  CERT_CHAIN_POLICY_PARA policy = {};
  policy.cbSize = sizeof policy;
  policy.pvExtraPolicyPara = &server;
  CERT_CHAIN_POLICY_STATUS verdict = {};
  verdict.cbSize = sizeof verdict;
  if (!api_->verifyCertificateChainPolicy(CERT_CHAIN_POLICY_SSL, chain.get(), &policy, &verdict))
    return int(GetLastError());
  if (verdict.dwError) return int(verdict.dwError);
  return int(chainFault(chain.get()->TrustStatus.dwErrorStatus));
}

bool TlsSession::sendAll(Socket& socket, std::string_view data, int* error) {
  if (!established_) {
    if (error) *error = int(SEC_E_CONTEXT_EXPIRED);
    return false;
  }
  std::string record;
  while (!data.empty()) {
    const std::size_t piece = data.size() < sizes_.cbMaximumMessage ? data.size() : sizes_.cbMaximumMessage;
    record.assign(sizes_.cbHeader, '\0');
    record.append(data.substr(0, piece));
    record.append(sizes_.cbTrailer, '\0');
    SecBuffer parts[4] = {buffer(SECBUFFER_STREAM_HEADER, record.data(), sizes_.cbHeader),
                          buffer(SECBUFFER_DATA, record.data() + sizes_.cbHeader, static_cast<unsigned long>(piece)),
                          buffer(SECBUFFER_STREAM_TRAILER, record.data() + sizes_.cbHeader + piece, sizes_.cbTrailer),
                          buffer(SECBUFFER_EMPTY)};
    SecBufferDesc desc = description(parts, 4);
    if (SECURITY_STATUS status = sspi().EncryptMessage(context_.get(), 0, &desc, 0); status != SEC_E_OK) {
      if (error) *error = int(status);
      return false;
    }
    const std::size_t size = parts[0].cbBuffer + parts[1].cbBuffer + parts[2].cbBuffer;
    if (!socket.sendAll(std::string_view(record.data(), size), error)) return false;
    data.remove_prefix(piece);
  }
  return true;
}

bool TlsSession::hasBufferedData() const {
  return !open_.empty() || closed_ || (!sealed_.empty() && !sealedIncomplete_);
}

// Opens the records in sealed_ into open_ until one gives data or handshake messages come:
// 1 then, 0 when the server closed, kNoDataYet when no whole record is left, -1 on a failure.
int TlsSession::decryptBuffered(int* error) {
  while (!sealed_.empty() && !sealedIncomplete_) {
    SecBuffer parts[4] = {buffer(SECBUFFER_DATA, sealed_.data(), static_cast<unsigned long>(sealed_.size())),
                          buffer(SECBUFFER_EMPTY), buffer(SECBUFFER_EMPTY), buffer(SECBUFFER_EMPTY)};
    SecBufferDesc desc = description(parts, 4);
    const SECURITY_STATUS status = sspi().DecryptMessage(context_.get(), &desc, 0, nullptr);
    if (status == SEC_E_INCOMPLETE_MESSAGE) {
      sealedIncomplete_ = true;
      break;
    }
    if (status == SEC_I_CONTEXT_EXPIRED) {
      closed_ = true;
      return 0;
    }
    if (status != SEC_E_OK && status != SEC_I_RENEGOTIATE) {
      *error = int(status);
      return -1;
    }
    std::string_view data;
    std::size_t extra = 0;
    for (const SecBuffer& part : parts) {
      if (part.BufferType == SECBUFFER_DATA) data = std::string_view(static_cast<const char*>(part.pvBuffer), part.cbBuffer);
      if (part.BufferType == SECBUFFER_EXTRA) extra = part.cbBuffer;
    }
    open_.append(data);
    sealed_.erase(0, sealed_.size() - (extra <= sealed_.size() ? extra : 0));
    if (status == SEC_I_RENEGOTIATE) {
      // Handshake messages after the handshake (a session ticket, a renegotiation): the bytes
      // that follow go to the handshake, which checks the certificate again when it completes.
      established_ = false;
      renegotiating_ = true;
      return 1;
    }
    if (!open_.empty()) return 1;
  }
  return kNoDataYet;
}

int TlsSession::receive(Socket& socket, char* buffer, int size, int* error) {
  if (!api_) {
    *error = int(SEC_E_INVALID_HANDLE);
    return -1;
  }
  for (int reads = 0;;) {
    if (!open_.empty()) {
      const std::size_t n = open_.size() < std::size_t(size) ? open_.size() : std::size_t(size);
      open_.copy(buffer, n);
      open_.erase(0, n);
      return int(n);
    }
    if (closed_) return 0;
    bool needData = true;
    if (renegotiating_) {
      const Step step = handshakeStep(socket, error);
      if (step == Step::Failed) return -1;
      if (step == Step::Done) {
        renegotiating_ = false;
        if ((*error = finishHandshake()) != 0) return -1;
      }
      needData = step == Step::NeedData;
      // The part of a handshake message that is buffered is no data to wait on: the client waits
      // for the socket in its steps instead of blocking in the read below.
      if (needData) sealedIncomplete_ = true;
    } else {
      const int opened = decryptBuffered(error);
      if (opened != kNoDataYet) {
        if (opened != 1) return opened;
        needData = false;
      }
    }
    if (!needData) continue;
    // One read at most, and none that would block: the buffered bytes that brought the caller
    // here may be only part of a record, with nothing more on the socket yet.
    if (reads++ > 0 || !socket.waitReadable(0)) return kNoDataYet;
    if (sealed_.size() > kMostSealedBytes) {
      *error = int(SEC_E_INVALID_TOKEN);
      return -1;
    }
    char piece[kReadPiece];
    const int got = recv(socket.handle(), piece, int(sizeof piece), 0);
    if (got == 0) {
      // The end of the connection without the closing alert: the body's own framing tells a
      // complete answer from a cut one.
      closed_ = true;
      return 0;
    }
    if (got < 0) {
      *error = WSAGetLastError();
      return -1;
    }
    sealed_.append(piece, std::size_t(got));
    sealedIncomplete_ = false;
  }
}

void TlsSession::shutdown(Socket& socket) {
  if (!context_.valid() || !established_) return;
  established_ = false;
  DWORD type = SCHANNEL_SHUTDOWN;
  SecBuffer token[1] = {buffer(SECBUFFER_TOKEN, &type, sizeof type)};
  SecBufferDesc tokenDesc = description(token, 1);
  if (sspi().ApplyControlToken(context_.get(), &tokenDesc) != SEC_E_OK) return;
  SecBuffer out[1] = {buffer(SECBUFFER_TOKEN)};
  SecBufferDesc outDesc = description(out, 1);
  ULONG attributes = 0;
  TimeStamp expiry;
  sspi().InitializeSecurityContextW(credentials_.get(), context_.get(), const_cast<wchar_t*>(asWide(host_)),
                                    kContextRequest, 0, 0, nullptr, 0, nullptr, &outDesc, &attributes, &expiry);
  int ignored = 0;
  sendToken(socket, out[0], &ignored);
}

}  // namespace rp::net
