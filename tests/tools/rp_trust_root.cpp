// Test program for the HTTP client's TLS tests: "rp_trust_root add FILE" puts the DER certificate
// in FILE into the machine's trusted root store, "rp_trust_root remove FILE" takes it out again.
// A FILE beginning with "/" is a path of the Unix side (drive Z: under Wine). Exit code 0 on
// success, 2 for a wrong command line, 3 when the file cannot be read, 4 when the store cannot be
// opened, 5 when the store refuses the change.
#include <windows.h>
#include <wincrypt.h>

#include <cwchar>
#include <string>
#include <vector>

namespace {

bool readWhole(std::wstring path, std::vector<BYTE>& bytes) {
  if (!path.empty() && path[0] == L'/') path = L"Z:" + path;
  HANDLE file = CreateFileW(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
  if (file == INVALID_HANDLE_VALUE) return false;
  bytes.resize(GetFileSize(file, nullptr));
  DWORD read = 0;
  const bool ok = ReadFile(file, bytes.data(), DWORD(bytes.size()), &read, nullptr) && read == bytes.size();
  CloseHandle(file);
  return ok && !bytes.empty();
}

bool remove(HCERTSTORE store, const std::vector<BYTE>& bytes) {
  PCCERT_CONTEXT wanted = CertCreateCertificateContext(X509_ASN_ENCODING, bytes.data(), DWORD(bytes.size()));
  if (!wanted) return false;
  bool ok = true;
  while (PCCERT_CONTEXT found = CertFindCertificateInStore(store, X509_ASN_ENCODING, 0, CERT_FIND_EXISTING, wanted, nullptr))
    ok = CertDeleteCertificateFromStore(found) && ok;  // frees `found`
  CertFreeCertificateContext(wanted);
  return ok;
}

}  // namespace

int wmain(int argc, wchar_t** argv) {
  if (argc != 3 || (wcscmp(argv[1], L"add") != 0 && wcscmp(argv[1], L"remove") != 0)) return 2;
  std::vector<BYTE> bytes;
  if (!readWhole(argv[2], bytes)) return 3;
  HCERTSTORE store = CertOpenStore(CERT_STORE_PROV_SYSTEM_W, 0, 0, CERT_SYSTEM_STORE_LOCAL_MACHINE, L"Root");
  if (!store) return 4;
  const bool ok = wcscmp(argv[1], L"add") == 0
                      ? CertAddEncodedCertificateToStore(store, X509_ASN_ENCODING, bytes.data(), DWORD(bytes.size()),
                                                         CERT_STORE_ADD_REPLACE_EXISTING, nullptr) != FALSE
                      : remove(store, bytes);
  CertCloseStore(store, 0);
  return ok ? 0 : 5;
}
