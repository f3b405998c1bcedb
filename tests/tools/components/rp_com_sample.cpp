// A tiny in-process COM server for the component-registration tests: DllRegisterServer writes
// its class key (CLSID\{...}\InprocServer32 = this file, "ThreadingModel" = "Both") in the view
// of the calling process, DllUnregisterServer removes the class key again.
#include <windows.h>
#include <olectl.h>

namespace {

HMODULE self = nullptr;
const wchar_t* const kClassKey = L"Software\\Classes\\CLSID\\{6B3E0C52-4D2A-4E0B-9C61-2F0A9D7E5B21}";

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  HKEY key = nullptr;
  wchar_t server[300];
  lstrcpyW(server, kClassKey);
  lstrcatW(server, L"\\InprocServer32");
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, server, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), (lstrlenW(path) + 1) * sizeof(wchar_t));
  RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Both"), 5 * sizeof(wchar_t));
  RegCloseKey(key);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, kClassKey);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, kClassKey);
  return S_OK;
}
