// The running Windows system behind the path variables: shell folders, registry values,
// environment, system folders and system facts.
#include <windows.h>
#include <knownfolders.h>
#include <shlobj.h>

#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/registry_win32.h"
#include "core/text.h"

namespace rp {

namespace {

// Counts characters without the terminating null, so the expansion buffer below holds 32,000.
constexpr DWORD kExpansionLimit = 31999;

using SpecialFolderFunction = BOOL(WINAPI*)(HWND, LPWSTR, int, BOOL);
using KnownFolderFunction = HRESULT(WINAPI*)(REFKNOWNFOLDERID, DWORD, HANDLE, PWSTR*);

// The shell's folder queries are taken at run time: older systems lack them.
HMODULE shellLibrary() {
  // Loaded once, on the first call; nothing here frees the library, so the entry pointers cached
  // by the callers stay valid.
  static HMODULE library = LoadLibraryW(L"shell32.dll");
  return library;
}

// Null when the library or the entry is missing. Callers keep the result in a static, so a failed
// lookup is remembered too and each later query returns an empty text at once.
template <class Function>
Function shellEntry(const char* name) {
  HMODULE library = shellLibrary();
  return library ? reinterpret_cast<Function>(reinterpret_cast<void*>(GetProcAddress(library, name)))
                 : nullptr;
}

std::u16string fromBuffer(const wchar_t* buffer, DWORD length) {
  return fromWide(buffer, length);
}

class WindowsSystem final : public PathVariableSystem {
 public:
  std::u16string specialFolder(int folder) override {
    static SpecialFolderFunction query = shellEntry<SpecialFolderFunction>("SHGetSpecialFolderPathW");
    if (!query) return {};
    wchar_t path[MAX_PATH + 1] = {};
    if (!query(nullptr, path, folder, FALSE)) return {};
    return fromWide(path);
  }

  std::u16string knownFolder(KnownFolder folder) override {
    static KnownFolderFunction query = shellEntry<KnownFolderFunction>("SHGetKnownFolderPath");
    if (!query) return {};
    const KNOWNFOLDERID* id = &FOLDERID_ProgramFiles;
    switch (folder) {
      case KnownFolder::ProgramFiles: id = &FOLDERID_ProgramFiles; break;
      case KnownFolder::ProgramFilesX64: id = &FOLDERID_ProgramFilesX64; break;
      case KnownFolder::ProgramFilesCommon: id = &FOLDERID_ProgramFilesCommon; break;
      case KnownFolder::ProgramFilesCommonX64: id = &FOLDERID_ProgramFilesCommonX64; break;
    }
    // The shell allocates the path and leaves freeing it to the caller. The text is copied into
    // result first, and the free stands outside the success test so that it also covers a failing
    // call.
    PWSTR path = nullptr;
    std::u16string result;
    if (SUCCEEDED(query(*id, 0, nullptr, &path)) && path) result = fromWide(path);
    if (path) CoTaskMemFree(path);
    return result;
  }

  std::u16string registryText(bool localMachine, std::u16string_view key,
                              std::u16string_view name) override {
    RegistryKey registry;
    // Opens an existing key only, so asking for a missing one creates nothing and gives an empty
    // text.
    if (registry.openKey(localMachine ? HKEY_LOCAL_MACHINE : HKEY_CURRENT_USER, key,
                         kRegOpenExisting | kRegOpenNoPush, kRegistryRead) == kRegOpenFailed)
      return {};
    return registry.readText(name);
  }

  std::u16string registryAnsiText(std::u16string_view key, std::u16string_view name) override {
    RegistryKey registry;
    if (registry.openKey(HKEY_LOCAL_MACHINE, key, kRegOpenExisting | kRegOpenNoPush,
                         kRegistryRead) == kRegOpenFailed)
      return {};
    return narrowToUtf16(registry.readNarrowText(utf16ToNarrow(name, kAnsiCodePage)),
                         kAnsiCodePage);
  }

  std::u16string environmentVariable(std::u16string_view name) override {
    // The copy supplies the terminating null that a string_view does not guarantee.
    std::u16string key(name);
    // Called without a buffer, the function returns the size including the null; the second call
    // returns the length without it. For "C:\Temp" needed is 8 and length is 7. A length of needed
    // or more means the value grew between the calls, and the answer is then empty.
    DWORD needed = GetEnvironmentVariableW(asWide(key), nullptr, 0);
    if (needed == 0) return {};
    std::wstring buffer(needed, L'\0');
    DWORD length = GetEnvironmentVariableW(asWide(key), buffer.data(), needed);
    if (length == 0 || length >= needed) return {};
    return fromBuffer(buffer.data(), length);
  }

  bool expandEnvironment(const std::u16string& text, std::u16string& out) override {
    std::wstring buffer(kExpansionLimit + 1, L'\0');
    DWORD length = ExpandEnvironmentStringsW(asWide(text), buffer.data(), kExpansionLimit + 1);
    // The returned length includes the null: a result of 31,999 characters gives 32,000 and
    // passes, and length - 1 drops the null. A longer result makes the function return the size it
    // needs, which fails here and leaves out untouched.
    if (length == 0 || length > kExpansionLimit + 1) return false;
    out = fromBuffer(buffer.data(), length - 1);
    return true;
  }

  std::u16string windowsFolder() override {
    wchar_t path[MAX_PATH + 1] = {};
    UINT length = GetWindowsDirectoryW(path, MAX_PATH + 1);
    // On success the length excludes the null, so at most MAX_PATH characters fit; a larger number
    // is the required size, not a path.
    return length == 0 || length > MAX_PATH ? std::u16string() : fromBuffer(path, length);
  }

  std::u16string systemFolder() override {
    wchar_t path[MAX_PATH + 1] = {};
    UINT length = GetSystemDirectoryW(path, MAX_PATH + 1);
    return length == 0 || length > MAX_PATH ? std::u16string() : fromBuffer(path, length);
  }

  // The rp:: qualifier is needed here and on the system facts below: the bare name would find this
  // member and call itself without end.
  std::u16string tempFolder() override { return rp::tempFolder(); }

  std::u16string executablePath() override { return ownProgramPath(); }

  bool is64BitSystem() override { return rp::is64BitSystem(); }
  bool isNTFamily() override { return rp::isNTFamily(); }
  uint32_t systemCode() override { return rp::systemCode(); }
  uint32_t majorVersion() override { return systemFacts().version.majorVersion; }
  uint32_t minorVersion() override { return systemFacts().version.minorVersion; }
  std::u16string shortSystemName() override { return systemNameWide(kSystemNameShort); }
  std::u16string userName() override { return rp::userName(); }
};

}  // namespace

PathVariableSystem& runningSystem() {
  // Built on the first call, so it can also be used while other static objects are being
  // initialised.
  static WindowsSystem system;
  return system;
}

}  // namespace rp
