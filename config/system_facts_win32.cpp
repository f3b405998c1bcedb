// The running system's facts, gathered once, and the accessors over them.
#include <windows.h>

#include <lmcons.h>

#include "config/system_facts.h"
#include "core/fatal.h"
#include "core/file.h"
#include "core/text.h"
#include "core/registry_win32.h"

namespace rp {
namespace {

using WineGetVersionFn = const char*(__cdecl*)();
using RtlGetVersionFn = LONG(WINAPI*)(OSVERSIONINFOEXW*);
using GetProductInfoFn = BOOL(WINAPI*)(DWORD, DWORD, DWORD, DWORD, DWORD*);
using GetNativeSystemInfoFn = void(WINAPI*)(SYSTEM_INFO*);
using Wow64DisableFn = BOOL(WINAPI*)(PVOID*);
using Wow64RevertFn = BOOL(WINAPI*)(PVOID);

// Prefers a module already mapped into the process and loads it only when there is none. The
// result is null when the module or the export is missing, so callers must test it before calling.
// No handle is released here, so a module loaded by this call stays mapped.
template <typename Fn>
Fn entryPoint(const wchar_t* module, const char* name) {
  HMODULE handle = GetModuleHandleW(module);
  if (!handle) handle = LoadLibraryW(module);
  return handle ? reinterpret_cast<Fn>(reinterpret_cast<void*>(GetProcAddress(handle, name))) : nullptr;
}

// The two optional ntdll entry points, looked up once when the program starts (and at the latest
// before the record is filled, whatever the order of static initialisation).
struct NtdllEntryPoints {
  // Wine's ntdll exports this name and Windows' own does not, so a null pointer is taken to mean
  // that the program is not running under Wine.
  WineGetVersionFn wineGetVersion = entryPoint<WineGetVersionFn>(L"ntdll.dll", "wine_get_version");
  RtlGetVersionFn rtlGetVersion = entryPoint<RtlGetVersionFn>(L"ntdll.dll", "RtlGetVersion");
};
const NtdllEntryPoints& ntdll() {
  static const NtdllEntryPoints entryPoints;
  return entryPoints;
}
[[maybe_unused]] const NtdllEntryPoints& g_ntdllAtStart = ntdll();

void fill(SystemFacts& facts) {
  OSVERSIONINFOEXW record;
  ZeroMemory(&record, sizeof record);
  record.dwOSVersionInfoSize = sizeof record;
  facts.wineVersion = ntdll().wineGetVersion ? ntdll().wineGetVersion() : nullptr;

  // RtlGetVersion answers 0 on success. It is asked first because GetVersionExW may report an
  // older version to a program whose manifest does not name the running system.
  bool have = ntdll().rtlGetVersion && ntdll().rtlGetVersion(&record) == 0;
  if (!have) {
    // Start again from a zeroed record, since the failed call may have written part of it.
    ZeroMemory(&record, sizeof record);
    record.dwOSVersionInfoSize = sizeof record;
    have = GetVersionExW(reinterpret_cast<OSVERSIONINFOW*>(&record)) != FALSE;
  }
  // With neither source only the size is set, and the other version fields and the bitness keep
  // the values SystemFacts was constructed with.
  if (!have) {
    facts.version.size = sizeof record;
    return;
  }
  SystemVersionRecord& v = facts.version;
  v.size = record.dwOSVersionInfoSize;
  v.majorVersion = record.dwMajorVersion;
  v.minorVersion = record.dwMinorVersion;
  v.buildNumber = record.dwBuildNumber;
  v.platformId = record.dwPlatformId;
  // szCSDVersion is an array of 128 characters; the bound stops the scan there even without a
  // terminator.
  v.servicePack = fromWide(record.szCSDVersion, wcsnlen(record.szCSDVersion, 128));
  v.servicePackMajor = record.wServicePackMajor;
  v.servicePackMinor = record.wServicePackMinor;
  v.suiteMask = record.wSuiteMask;
  v.productType = record.wProductType;
  facts.servicePackText = utf16ToNarrow(v.servicePack);

  // GetProductInfo first appeared in NT 6.0, so it is looked up at run time. If it is missing or
  // fails, productInfoType is left as it was; the naming code reads 0 there as no type.
  if (v.majorVersion >= 6) {
    if (auto getProductInfo = entryPoint<GetProductInfoFn>(L"kernel32.dll", "GetProductInfo")) {
      DWORD type = 0;
      if (getProductInfo(v.majorVersion, v.minorVersion, v.servicePackMajor, v.servicePackMinor, &type))
        facts.productInfoType = type;
    }
  }
  if (v.majorVersion >= 5) {
    // GetSystemInfo would tell a 32-bit process on x64 Windows that the processor is x86; the
    // native call reports AMD64, so is64Bit becomes true.
    if (auto getNativeSystemInfo = entryPoint<GetNativeSystemInfoFn>(L"kernel32.dll", "GetNativeSystemInfo")) {
      SYSTEM_INFO info = {};
      getNativeSystemInfo(&info);
      facts.is64Bit = info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_AMD64 ||
                      info.wProcessorArchitecture == PROCESSOR_ARCHITECTURE_IA64;
    }
  }
}

}  // namespace

const SystemFacts& systemFacts() {
  // Filled on the first call and not refreshed later; concurrent first callers wait until fill is
  // done.
  static const SystemFacts facts = [] {
    SystemFacts f;
    fill(f);
    return f;
  }();
  return facts;
}

SystemNameQueries currentSystemNameQueries(const SystemFacts& f) {
  SystemNameQueries q;
  q.tabletPc = GetSystemMetrics(SM_TABLETPC) != 0;
  q.mediaCenter = GetSystemMetrics(SM_MEDIACENTER) != 0;
  q.starter = GetSystemMetrics(SM_STARTER) != 0;
  q.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
  // The registry is read only for an NT 10.0 workstation. If the key cannot be opened, releaseId
  // stays as constructed, and systemName adds nothing for an empty one.
  if (needsReleaseId(f)) {
    RegistryKey key;
    if (key.openKey(HKEY_LOCAL_MACHINE, std::string_view("Software\\Microsoft\\Windows NT\\CurrentVersion"),
                    kRegOpenExisting, kRegistryRead))
      q.releaseId = key.readNarrowText(std::string_view("ReleaseId"));
  }
  return q;
}

const char* wineVersion() { return systemFacts().wineVersion; }
bool is64BitSystem() { return systemFacts().is64Bit; }
std::u16string bitsText() { return is64BitSystem() ? u"64" : u"32"; }
bool isWorkstation() { return isWorkstation(systemFacts()); }
bool isNTFamily() { return isNTFamily(systemFacts()); }
bool is9xFamily() { return is9xFamily(systemFacts()); }
bool isWindows95Or98() { return isWindows95Or98(systemFacts()); }
bool isWindows7OrLater() { return isWindows7OrLater(systemFacts()); }
bool isWindows10OrLater() { return isWindows10OrLater(systemFacts()); }
bool isWindows7Workstation() { return isWindows7Workstation(systemFacts()); }
bool isNT52ServerOrNewer() { return isNT52ServerOrNewer(systemFacts()); }
uint32_t systemVersionBit() { return systemVersionBit(systemFacts()); }
uint32_t systemCode() {
  const SystemFacts& f = systemFacts();
  SystemNameQueries q;
  // systemCode consults no other query, so the registry read in currentSystemNameQueries is
  // skipped.
  q.serverR2 = GetSystemMetrics(SM_SERVERR2) != 0;
  return systemCode(f, q);
}
std::string systemName(uint32_t options) {
  const SystemFacts& f = systemFacts();
  return systemName(f, currentSystemNameQueries(f), options);
}
std::u16string systemNameWide(uint32_t options) {
  std::string name = systemName(options);
  std::u16string wide;
  // The cast through unsigned char prevents sign extension: byte 0xE9 becomes U+00E9, not U+FFE9.
  for (char c : name) wide += char16_t(static_cast<unsigned char>(c));
  return wide;
}

// On success slot receives the old state, which must go to revertFsRedirection on the same thread,
// because Windows keeps this setting per thread. False also covers a kernel32 without the export.
bool disableFsRedirection(void** slot) {
  auto disable = entryPoint<Wow64DisableFn>(L"kernel32.dll", "Wow64DisableWow64FsRedirection");
  return disable && disable(slot);
}

bool revertFsRedirection(void* slot) {
  auto revert = entryPoint<Wow64RevertFn>(L"kernel32.dll", "Wow64RevertWow64FsRedirection");
  return revert && revert(slot);
}

std::u16string userName() {
  wchar_t name[UNLEN + 1] = {};
  DWORD length = UNLEN + 1;
  if (!GetUserNameW(name, &length)) return {};
  std::u16string text = fromWide(name);
  if (text.size() > 255) text.resize(255);
  return text;
}

}  // namespace rp
