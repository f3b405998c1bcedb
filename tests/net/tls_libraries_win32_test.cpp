// The TLS client's system libraries: loaded by full path from the folder given, every function
// found, and a folder without them a failure that keeps the system's error and holds nothing.
#include <gtest/gtest.h>

#include <string>

#include "core/file.h"
#include "net/tls_handles_win32.h"

namespace rp::net {
namespace {

std::u16string systemFolder() {
  wchar_t path[MAX_PATH + 1] = {};
  const UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
  return std::u16string(reinterpret_cast<const char16_t*>(path), length);
}

bool holdsNothing(const TlsFunctions& f) {
  return !f.sspi && !f.getCertificateChain && !f.verifyCertificateChainPolicy && !f.freeCertificateChain &&
         !f.freeCertificateContext;
}

TEST(TlsLibraries, FromTheSystemFolderEveryFunctionIsThere) {
  for (const std::u16string& folder : {systemFolder(), systemFolder() + u"\\"}) {
    TlsLibraries libraries(folder);
    ASSERT_TRUE(libraries.loaded()) << libraries.error();
    const TlsFunctions& f = libraries.functions();
    ASSERT_NE(f.sspi, nullptr);
    EXPECT_NE(f.sspi->AcquireCredentialsHandleW, nullptr);
    EXPECT_NE(f.sspi->InitializeSecurityContextW, nullptr);
    EXPECT_NE(f.sspi->DecryptMessage, nullptr);
    EXPECT_NE(f.getCertificateChain, nullptr);
    EXPECT_NE(f.verifyCertificateChainPolicy, nullptr);
    EXPECT_NE(f.freeCertificateChain, nullptr);
    EXPECT_NE(f.freeCertificateContext, nullptr);
  }
  EXPECT_TRUE(TlsLibraries::process().loaded());
  EXPECT_EQ(&TlsLibraries::process(), &TlsLibraries::process());
}

TEST(TlsLibraries, AFolderWithoutThemIsAFailureWithTheSystemError) {
  // Never the search path: the libraries are in the system folder, but not in these.
  const struct {
    std::u16string folder;
    int error;
  } cases[] = {
      {tempFolder(), ERROR_MOD_NOT_FOUND},
      {u"C:\\no such folder\\of the tls test", ERROR_MOD_NOT_FOUND},
      {u"", ERROR_PATH_NOT_FOUND},
  };
  for (const auto& c : cases) {
    TlsLibraries libraries(c.folder);
    EXPECT_FALSE(libraries.loaded());
    EXPECT_EQ(libraries.error(), c.error) << &c - cases;
    EXPECT_TRUE(holdsNothing(libraries.functions()));
  }
}

}  // namespace
}  // namespace rp::net
