/*
 * Unregisters a COM server with a hidden regsvr32 process first and a call inside this process
 * second, and a type library by the identity read from its file. Loading, calling and releasing go
 * through runGuarded(), which turns a crash into a result. Handles and interfaces are declared
 * outside the guarded blocks, so the clean-up can still reach them after a fault.
 */
#include "uninstall/component_unregistration_win32.h"

#include <windows.h>
#include <oleauto.h>

#include "core/crash_guard_win32.h"
#include "core/process_win32.h"
#include "core/text.h"

namespace rp {

bool unregisterComServer(const std::u16string& path, const std::u16string& systemFolder) {
  const std::u16string command = u"regsvr32.exe /s /u \"" + path + u"\"";
  // Any result other than 0 leads to the attempt inside this process.
  if (LaunchProcess(command, LaunchWait | LaunchHidden, systemFolder) == 0) return true;
  HMODULE library = nullptr;
  if (runGuarded("COM server loading", [&] { library = LoadLibraryW(asWide(path)); }).crashed()) return false;
  // A file that can't be loaded without crashing counts as completed.
  if (!library) return true;
  const bool completed = runGuarded("COM unregistration", [&] {
                           using Unregister = HRESULT(STDAPICALLTYPE*)();
                           // A missing export is skipped and the returned HRESULT is ignored, so
                           // both cases still count as completed.
                           if (auto unregister = reinterpret_cast<Unregister>(
                                   reinterpret_cast<void*>(GetProcAddress(library, "DllUnregisterServer"))))
                             unregister();
                         }).completed;
  // Unloaded also after a fault, so that the file can be deleted next.
  runGuarded("COM server unloading", [&] { FreeLibrary(library); });
  return completed;
}

bool unregisterTypeLibrary(const std::u16string& path) {
  // The library and its attributes are held out here, so that they are released after a fault too.
  ITypeLib* library = nullptr;
  TLIBATTR* attributes = nullptr;
  const bool completed = runGuarded("type library unregistration", [&] {
                           // REGKIND_NONE loads the library without registering it. The return
                           // leaves only the guarded block, so a failed load counts as completed.
                           if (FAILED(LoadTypeLibEx(asWide(path), REGKIND_NONE, &library)) || !library) return;
                           if (SUCCEEDED(library->GetLibAttr(&attributes)) && attributes)
                             UnRegisterTypeLib(attributes->guid, attributes->wMajorVerNum, attributes->wMinorVerNum,
                                               attributes->lcid, attributes->syskind);
                         }).completed;
  if (library) {
    runGuarded("type library release", [&] {
      // The attributes go first, because they are released through the library that the next line
      // gives up.
      if (attributes) library->ReleaseTLibAttr(attributes);
      library->Release();
    });
  }
  return completed;
}

}  // namespace rp
