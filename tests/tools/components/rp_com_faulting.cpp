// A COM server whose DllRegisterServer and DllUnregisterServer fault (write through a null
// pointer) when the installer or the uninstaller calls them in its own process. Under regsvr32 it only reports failure, so the test does not
// depend on how the system treats a crashing helper program; the installer then loads the file
// itself, as it does after any regsvr32 failure, and meets the fault.
#include <windows.h>
#include <olectl.h>

namespace {

HRESULT failOrFault() {
  wchar_t host[MAX_PATH] = {};
  GetModuleFileNameW(nullptr, host, MAX_PATH);
  const wchar_t* name = host;
  for (const wchar_t* p = host; *p; ++p)
    if (*p == L'\\' || *p == L'/') name = p + 1;
  if (lstrcmpiW(name, L"regsvr32.exe") == 0) return SELFREG_E_CLASS;
  volatile int* volatile nowhere = nullptr;
  *nowhere = 0x5EED;
  return S_OK;
}

}  // namespace

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() { return failOrFault(); }
extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() { return failOrFault(); }
