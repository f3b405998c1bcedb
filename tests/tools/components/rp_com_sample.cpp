// A tiny in-process COM server for the component-registration tests. DllRegisterServer writes
// its class key (CLSID\{...}\InprocServer32 = this file, "ThreadingModel" = "Both") in the view
// of the calling process; DllUnregisterServer removes the class key again. Tests install copies
// under their own names, so that tests running at the same time do not share a class: the last
// four characters of the file's base name are the last four digits of the class identifier
// ("rpcom_c002.dll" registers {6B3E0C52-4D2A-4E0B-9C61-2F0A9D7Ec002}).
#include <windows.h>
#include <olectl.h>

namespace {

HMODULE self = nullptr;

// "Software\Classes\CLSID\{...}" for this file.
void classKey(wchar_t* key) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  wchar_t* dot = nullptr;
  for (wchar_t* p = path; *p; ++p)
    if (*p == L'.') dot = p;
  wchar_t digits[5] = L"5B21";
  if (dot && dot - path >= 4) {
    for (int i = 0; i < 4; ++i) digits[i] = dot[i - 4];
  }
  lstrcpyW(key, L"Software\\Classes\\CLSID\\{6B3E0C52-4D2A-4E0B-9C61-2F0A9D7E");
  lstrcatW(key, digits);
  lstrcatW(key, L"}");
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(self, path, MAX_PATH);
  wchar_t server[300];
  classKey(server);
  lstrcatW(server, L"\\InprocServer32");
  HKEY key = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, server, 0, nullptr, 0, KEY_WRITE, nullptr, &key, nullptr) != ERROR_SUCCESS)
    return SELFREG_E_CLASS;
  RegSetValueExW(key, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(path), (lstrlenW(path) + 1) * sizeof(wchar_t));
  RegSetValueExW(key, L"ThreadingModel", 0, REG_SZ, reinterpret_cast<const BYTE*>(L"Both"), 5 * sizeof(wchar_t));
  RegCloseKey(key);
  return S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  wchar_t key[300];
  classKey(key);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
  return S_OK;
}
