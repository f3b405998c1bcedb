// A COM server whose DllRegisterServer faults (writes through a null pointer) when the installer
// calls it in its own process. Under regsvr32 it only reports failure, so the test does not
// depend on how the system treats a crashing helper program; the installer then loads the file
// itself, as it does after any regsvr32 failure, and meets the fault.
#include <windows.h>
#include <olectl.h>

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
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

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() { return S_OK; }
