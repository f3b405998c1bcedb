#pragma once
// The system libraries of the TLS client and the owners of its handles. The security library
// (secur32.dll, SChannel through SSPI) and the certificate library (crypt32.dll) are loaded from
// the system folder at the first secure connection, not with the program: under them come
// Kerberos, the network API and more, which a run without an "https:" address never needs.
// The owners: the credentials handle (FreeCredentialsHandle), the security context
// (DeleteSecurityContext), a buffer the security package allocated (FreeContextBuffer), a
// certificate context (CertFreeCertificateContext) and a certificate chain
// (CertFreeCertificateChain). Each frees once, on destruction or reset(), through the loaded
// libraries, and neither copies nor moves (the objects that hold them stay in place).
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <security.h>
#include <schannel.h>

#include <string>
#include <utility>

namespace rp::net {

// A loaded library, freed with FreeLibrary; moves but does not copy.
class UniqueLibrary {
 public:
  UniqueLibrary() = default;
  explicit UniqueLibrary(HMODULE module) : module_(module) {}
  ~UniqueLibrary() { reset(); }
  UniqueLibrary(const UniqueLibrary&) = delete;
  UniqueLibrary& operator=(const UniqueLibrary&) = delete;
  UniqueLibrary(UniqueLibrary&& other) noexcept : module_(std::exchange(other.module_, nullptr)) {}
  UniqueLibrary& operator=(UniqueLibrary&& other) noexcept {
    if (this != &other) {
      reset();
      module_ = std::exchange(other.module_, nullptr);
    }
    return *this;
  }

  explicit operator bool() const { return module_ != nullptr; }
  HMODULE get() const { return module_; }
  void reset() {
    if (module_) FreeLibrary(std::exchange(module_, nullptr));
  }

 private:
  HMODULE module_ = nullptr;
};

// The functions the TLS client calls: the security package's table and the certificate functions.
struct TlsFunctions {
  PSecurityFunctionTableW sspi = nullptr;
  decltype(&CertGetCertificateChain) getCertificateChain = nullptr;
  decltype(&CertVerifyCertificateChainPolicy) verifyCertificateChainPolicy = nullptr;
  decltype(&CertFreeCertificateChain) freeCertificateChain = nullptr;
  decltype(&CertFreeCertificateContext) freeCertificateContext = nullptr;
};

// The two libraries, loaded by full path from `systemFolder`, and their functions; error() is
// the system error of the first library or function that could not be had (0 when loaded).
class TlsLibraries {
 public:
  explicit TlsLibraries(const std::u16string& systemFolder);
  TlsLibraries(const TlsLibraries&) = delete;
  TlsLibraries& operator=(const TlsLibraries&) = delete;

  // The process's one set, loaded from the system folder at the first call (thread-safe). A
  // failed load stays failed, with its error.
  static const TlsLibraries& process();

  bool loaded() const { return error_ == 0; }
  int error() const { return error_; }
  const TlsFunctions& functions() const { return functions_; }

 private:
  int load(const std::u16string& systemFolder);

  UniqueLibrary security_;
  UniqueLibrary certificates_;
  TlsFunctions functions_;
  int error_ = 0;
};

// The functions of the process's loaded set; only for handles made after a successful load.
inline const TlsFunctions& tlsFunctions() { return TlsLibraries::process().functions(); }

// A CredHandle or CtxtHandle with its free function in the security package's table; `valid()`
// once the acquiring call succeeded.
template <SECURITY_STATUS(SEC_ENTRY* SecurityFunctionTableW::*Free)(PSecHandle)>
class UniqueSecHandle {
 public:
  UniqueSecHandle() = default;
  ~UniqueSecHandle() { reset(); }
  UniqueSecHandle(const UniqueSecHandle&) = delete;
  UniqueSecHandle& operator=(const UniqueSecHandle&) = delete;

  // The handle for the acquiring call; `markValid()` after it succeeded.
  SecHandle* out() {
    reset();
    return &handle_;
  }
  void markValid() { valid_ = true; }
  bool valid() const { return valid_; }
  SecHandle* get() { return valid_ ? &handle_ : nullptr; }
  void reset() {
    if (std::exchange(valid_, false)) (tlsFunctions().sspi->*Free)(&handle_);
    handle_ = {};
  }

 private:
  SecHandle handle_ = {};
  bool valid_ = false;
};

using CredentialsHandle = UniqueSecHandle<&SecurityFunctionTableW::FreeCredentialsHandle>;
using SecurityContext = UniqueSecHandle<&SecurityFunctionTableW::DeleteSecurityContext>;

// A token the package allocated (ISC_REQ_ALLOCATE_MEMORY).
class ContextBuffer {
 public:
  explicit ContextBuffer(void* data) : data_(data) {}
  ~ContextBuffer() {
    if (data_) tlsFunctions().sspi->FreeContextBuffer(data_);
  }
  ContextBuffer(const ContextBuffer&) = delete;
  ContextBuffer& operator=(const ContextBuffer&) = delete;

 private:
  void* data_;
};

class CertificateContext {
 public:
  CertificateContext() = default;
  ~CertificateContext() { reset(); }
  CertificateContext(const CertificateContext&) = delete;
  CertificateContext& operator=(const CertificateContext&) = delete;

  PCCERT_CONTEXT* out() {
    reset();
    return &context_;
  }
  PCCERT_CONTEXT get() const { return context_; }
  void reset() {
    if (context_) tlsFunctions().freeCertificateContext(std::exchange(context_, nullptr));
  }

 private:
  PCCERT_CONTEXT context_ = nullptr;
};

class CertificateChain {
 public:
  CertificateChain() = default;
  ~CertificateChain() {
    if (chain_) tlsFunctions().freeCertificateChain(chain_);
  }
  CertificateChain(const CertificateChain&) = delete;
  CertificateChain& operator=(const CertificateChain&) = delete;

  PCCERT_CHAIN_CONTEXT* out() { return &chain_; }
  PCCERT_CHAIN_CONTEXT get() const { return chain_; }

 private:
  PCCERT_CHAIN_CONTEXT chain_ = nullptr;
};

}  // namespace rp::net
