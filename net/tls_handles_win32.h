#pragma once
// Owners of the SSPI and certificate handles of the TLS client: the credentials handle
// (FreeCredentialsHandle), the security context (DeleteSecurityContext), a buffer the security
// package allocated (FreeContextBuffer), a certificate context (CertFreeCertificateContext) and a
// certificate chain (CertFreeCertificateChain). Each frees once, on destruction or reset(), and
// neither copies nor moves (the objects that hold them stay in place).
#ifndef SECURITY_WIN32
#define SECURITY_WIN32
#endif
#include <winsock2.h>
#include <windows.h>
#include <wincrypt.h>
#include <security.h>
#include <schannel.h>

#include <utility>

namespace rp::net {

// A CredHandle or CtxtHandle with its free function; `valid()` once the acquiring call succeeded.
template <SECURITY_STATUS(SEC_ENTRY* Free)(PSecHandle)>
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
    if (std::exchange(valid_, false)) Free(&handle_);
    handle_ = {};
  }

 private:
  SecHandle handle_ = {};
  bool valid_ = false;
};

using CredentialsHandle = UniqueSecHandle<FreeCredentialsHandle>;
using SecurityContext = UniqueSecHandle<DeleteSecurityContext>;

// A token the package allocated (ISC_REQ_ALLOCATE_MEMORY).
class ContextBuffer {
 public:
  explicit ContextBuffer(void* data) : data_(data) {}
  ~ContextBuffer() {
    if (data_) FreeContextBuffer(data_);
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
    if (context_) CertFreeCertificateContext(std::exchange(context_, nullptr));
  }

 private:
  PCCERT_CONTEXT context_ = nullptr;
};

class CertificateChain {
 public:
  CertificateChain() = default;
  ~CertificateChain() {
    if (chain_) CertFreeCertificateChain(chain_);
  }
  CertificateChain(const CertificateChain&) = delete;
  CertificateChain& operator=(const CertificateChain&) = delete;

  PCCERT_CHAIN_CONTEXT* out() { return &chain_; }
  PCCERT_CHAIN_CONTEXT get() const { return chain_; }

 private:
  PCCERT_CHAIN_CONTEXT chain_ = nullptr;
};

}  // namespace rp::net
