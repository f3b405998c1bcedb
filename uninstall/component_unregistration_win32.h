#pragma once
// Undoing a component registration once its shared count reached zero: a COM server through
// "regsvr32 /s /u" (its own DllUnregisterServer when that fails), a type library through the
// system's unregistration. Both run the component's or the system's code under the crash guard:
// a component that faults is left registered and the uninstallation goes on.
#include <string>

namespace rp {

// True when the call completed (whatever the server answered); false when it crashed.
bool unregisterComServer(const std::u16string& path, const std::u16string& systemFolder);
bool unregisterTypeLibrary(const std::u16string& path);

}  // namespace rp
