#include "engine/components_win32.h"

#include <windows.h>
#include <oleauto.h>

#include <cstdio>

#include "payload/language_tables.h"
#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "core/ole_win32.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "ui/background_window_win32.h"
#include "ui/progress_page_win32.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"

namespace rp::components {

// The code is printed as eight hexadecimal digits, so error 5 becomes "0x00000005". The signature
// sentence steps in only when the text is empty or is merely the code in words; a real system text
// is kept even for kNoSignatureCatalog.
std::string driverFailureText(uint32_t error, const std::string& systemText) {
  std::string text = systemText;
  char hex[16];
  std::snprintf(hex, sizeof hex, "%08X", static_cast<unsigned>(error));
  // systemErrorText words an error the system has no text for as "Error 0x...".
  if ((text.empty() || text == std::string("Error 0x") + hex) && error == kNoSignatureCatalog)
    text = "The INF does not contain digital signature information.";
  return std::string("FAILED!  Code 0x") + hex + ": " + text + "\r\n";
}

std::u16string componentStatusText(const std::u16string& file) {
  std::u16string text = languageString(77);
  const std::u16string placeholder = u"<file>";
  for (size_t at = text.find(placeholder); at != std::u16string::npos; at = text.find(placeholder, at + file.size()))
    text.replace(at, placeholder.size(), file);
  return text;
}

std::string fileNamePart(const std::string& narrowPath) {
  // Without a separator the whole text is the name; a path ending in a separator gives an empty
  // one.
  size_t slash = narrowPath.find_last_of("\\/");
  return slash == std::string::npos ? narrowPath : narrowPath.substr(slash + 1);
}

}  // namespace rp::components

namespace rp {
namespace {

using namespace rp::components;

using EntryPoint = HRESULT(STDAPICALLTYPE*)();

// regsvr32 first; when it fails, the server's own DllRegisterServer, whose result does not count.
// The library is loaded into `library` so that the caller can unload it even after a fault.
uint32_t registerComServer(const std::u16string& path, HMODULE& library) {
  // The quotes keep a path with spaces together as one argument.
  uint32_t code = LaunchProcess(u"regsvr32.exe /s \"" + path + u"\"", LaunchWait | LaunchHidden,
                                installState().systemFolder.wide);
  if (code == 0) return 0;
  library = LoadLibraryW(asWide(path));
  // If the library cannot be loaded, or lacks the entry point, the code from regsvr32 is what the
  // caller reports.
  if (!library) return code;
  if (auto entry = reinterpret_cast<EntryPoint>(reinterpret_cast<void*>(GetProcAddress(library, "DllRegisterServer")))) {
    entry();
    // Reached only when the entry point returned. A fault inside it leaves this function early,
    // and the caller goes by the crash flag instead of the code.
    code = 0;
  }
  return code;
}

// The library is loaded into `library` so that the caller releases it even after a fault.
HRESULT registerTypeLibrary(const std::u16string& path, ITypeLib*& library) {
  // REGKIND_NONE only loads the library, which leaves the registration to the explicit call below
  // and its result.
  HRESULT hr = LoadTypeLibEx(asWide(path), REGKIND_NONE, &library);
  // A success code without a library pointer is turned into E_FAIL, so the caller never takes it
  // for a registration.
  if (FAILED(hr) || !library) return FAILED(hr) ? hr : E_FAIL;
  return RegisterTypeLib(library, const_cast<wchar_t*>(asWide(path)), nullptr);
}

// Error numbers of the system's own facility come back as plain numbers, so the text is found.
uint32_t errorNumber(HRESULT hr) {
  // 0x80070005 has the Win32 facility and becomes 5, while 0x80004005 has another facility and
  // stays whole.
  return HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : static_cast<uint32_t>(hr);
}

void crashed(const char* what, const std::string& narrowPath) {
  logText("CRASHED!\r\n");
  // The file name is taken from the decoded path: a name in the "|" form has its marker only in
  // front of the whole path.
  const std::u16string path = fromNarrowPath(narrowPath);
  const size_t slash = path.find_last_of(u"\\/");
  failureSummary().append(std::string("Crashed while registering ") + what + " file ");
  failureSummary().append(path.substr(slash == std::u16string::npos ? 0 : slash + 1) + u"\r\n");
}

}  // namespace

void registerComponents() {
  ensureOle();
  const InstallState& state = installState();
  for (const std::string& narrow : state.comServers) {
    const std::u16string path = fromNarrowPath(narrow);
    logText(u"Registering COM File \"" + path + u"\"...");
    setStatusLine(componentStatusText(path));
    uint32_t code = LaunchNotStarted;
    HMODULE library = nullptr;
    const bool crash = runGuarded("COM registration", [&] { code = registerComServer(path, library); }).crashed();
    // Unloaded also after a fault, so that the file is not held until the process ends.
    if (library) runGuarded("COM server unloading", [&] { FreeLibrary(library); });
    if (crash) {
      crashed("COM", narrow);
      continue;
    }
    if (code == 0) {
      logText("OK\r\n");
    } else {
      logText("FAILED, code " + std::to_string(static_cast<int32_t>(code)) + "\r\n");
    }
  }
  for (const std::string& narrow : state.typeLibraries) {
    const std::u16string path = fromNarrowPath(narrow);
    logText(u"Registering Type Library \"" + path + u"\"...");
    setStatusLine(componentStatusText(path));
    HRESULT hr = E_FAIL;
    ITypeLib* library = nullptr;
    const bool crash = runGuarded("type library registration", [&] { hr = registerTypeLibrary(path, library); }).crashed();
    if (library) runGuarded("type library release", [&] { library->Release(); });
    if (crash) {
      crashed("TLB", narrow);
      continue;
    }
    if (SUCCEEDED(hr)) {
      logText("OK\r\n");
    } else {
      logText("FAILED\r\n" + systemErrorText(errorNumber(hr)) + "\r\n");
    }
  }
}

void reactivateInstallerWindow() {
  HWND window = ui::progressPage();
  if (!window) window = ui::backgroundWindow();
  if (window) SetForegroundWindow(window);
}

void installDrivers() {
  ensureOle();
  HMODULE setupapi = LoadLibraryW(L"Setupapi.dll");
  if (!setupapi) {
    logText("Cannot install INF files...unable to open Setupapi.dll\r\n");
    return;
  }
  using CopyOemInf = BOOL(WINAPI*)(PCWSTR, PCWSTR, DWORD, DWORD, PWSTR, DWORD, PDWORD, PWSTR*);
  auto copyOemInf = reinterpret_cast<CopyOemInf>(reinterpret_cast<void*>(GetProcAddress(setupapi, "SetupCopyOEMInfW")));
  if (!copyOemInf) {
    logText("Cannot install INF files...unable to link to SetupCopyOEMInf()\r\n");
    FreeLibrary(setupapi);
    return;
  }
  logText("\r\n");
  constexpr DWORD kMediaTypePath = 1;  // SPOST_PATH
  for (const std::string& narrow : installState().drivers) {
    const std::u16string path = fromNarrowPath(narrow);
    setStatusLine(componentStatusText(path));
    logText(u"Installing driver \"" + path + u"\"...");
    GuardOutcome outcome = runGuarded("driver installation", [&] {
      wchar_t destination[260] = {};
      if (!copyOemInf(asWide(path), nullptr, kMediaTypePath, 0, destination, 260, nullptr, nullptr)) {
        const DWORD error = GetLastError();
        logText(driverFailureText(error, systemErrorText(error)));
        return;
      }
      if (destination[0] == 0) {
        logText("OK, but resulting filepath is unknown\r\n");
        return;
      }
      const std::u16string location = fromWide(destination);
      logText(u"OK\r\nFinal driver location: " + location + u"\r\n");
      uninstallRecords().addInf(toNarrowPath(location));
    });
    if (outcome.crashed()) logText("CRASHED!\r\n");
  }
  FreeLibrary(setupapi);
}

}  // namespace rp
