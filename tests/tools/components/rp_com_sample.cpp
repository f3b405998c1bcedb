// A tiny in-process COM server for the component-registration tests. DllRegisterServer writes
// its class key (CLSID\{...}\InprocServer32 = this file, "ThreadingModel" = "Both") in the view
// of the calling process; DllUnregisterServer removes the class key again. Tests install copies
// under their own names, so that tests running at the same time do not share a class: the last
// four characters of the file's base name are the last four digits of the class identifier
// ("rpcom_c002.dll" registers {6B3E0C52-4D2A-4E0B-9C61-2F0A9D7Ec002}).
// A copy whose name starts with "rpself" refuses both calls under regsvr32 (which then reports
// failure) and, called in the installer's or uninstaller's own process, does the work but still
// answers with a failure code: the caller's fall-back is then the only way the class comes and goes.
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

// The file name of a module (this file, or the program when `module` is null).
void moduleName(HMODULE module, wchar_t* name) {
  wchar_t path[MAX_PATH] = {};
  GetModuleFileNameW(module, path, MAX_PATH);
  const wchar_t* last = path;
  for (const wchar_t* p = path; *p; ++p)
    if (*p == L'\\' || *p == L'/') last = p + 1;
  lstrcpyW(name, last);
}

bool selfRegistering() {
  wchar_t name[MAX_PATH];
  moduleName(self, name);
  name[6] = 0;
  return lstrcmpiW(name, L"rpself") == 0;
}

bool underRegsvr32() {
  wchar_t name[MAX_PATH];
  moduleName(nullptr, name);
  return lstrcmpiW(name, L"regsvr32.exe") == 0;
}

}  // namespace

extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID) {
  if (reason == DLL_PROCESS_ATTACH) self = instance;
  return TRUE;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllRegisterServer() {
  if (selfRegistering() && underRegsvr32()) return SELFREG_E_CLASS;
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
  return selfRegistering() ? E_FAIL : S_OK;
}

extern "C" __declspec(dllexport) HRESULT WINAPI DllUnregisterServer() {
  if (selfRegistering() && underRegsvr32()) return SELFREG_E_CLASS;
  wchar_t key[300];
  classKey(key);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, key);
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, key);
  return selfRegistering() ? E_FAIL : S_OK;
}
