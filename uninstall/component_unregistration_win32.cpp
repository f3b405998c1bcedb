#include "uninstall/component_unregistration_win32.h"

#include <windows.h>
#include <oleauto.h>

#include "core/crash_guard_win32.h"
#include "core/process_win32.h"
#include "core/text.h"

namespace rp {

bool unregisterComServer(const std::u16string& path, const std::u16string& systemFolder) {
  const std::u16string command = u"regsvr32.exe /s /u \"" + path + u"\"";
  if (LaunchProcess(command, LaunchWait | LaunchHidden, systemFolder) == 0) return true;
  HMODULE library = nullptr;
  if (runGuarded("COM server loading", [&] { library = LoadLibraryW(asWide(path)); }).crashed()) return false;
  if (!library) return true;
  const bool completed = runGuarded("COM unregistration", [&] {
                           using Unregister = HRESULT(STDAPICALLTYPE*)();
                           if (auto unregister = reinterpret_cast<Unregister>(
                                   reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer"))))
                             unregister();
                         }).completed;
  // Unloaded also after a fault, so that the file can be deleted next.
  runGuarded("COM server unloading", [&] { FreeLibrary(library); });
  return completed;
}

bool unregisterTypeLibrary(const std::u16string& path) {
  return runGuarded("type library unregistration", [&] {
           ITypeLib* library = nullptr;
           if (FAILED(LoadTypeLibEx(asWide(path), REGKIND_NONE, &library)) || !library) return;
           TLIBATTR* attributes = nullptr;
           if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes) {
             UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum, attributes->lcid,
                               attributes->syskind);
             library->ReleaseTLibAttr(attributes);
           }
           library->Release();
         })
      .completed;
}

}  // namespace rp
