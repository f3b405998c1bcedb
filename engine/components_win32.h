#pragma once
// Component registration after the file copy: COM servers (regsvr32, else their own
// DllRegisterServer), then type libraries, then INF driver packages; and, right after their file
// is written, Windows Installer packages and control-panel applets. Every system call that runs a
// component's own code is guarded: a component that faults is reported and the next one goes on.
#include <string>

#include "payload/archive.h"

namespace rp {

// The COM servers, then the type libraries the file step collected in InstallState.
void registerComponents();
// Makes the installer's window (the progress page, else the background window) active again
// after the registrations, which may have given the focus to another program.
void reactivateInstallerWindow();
// The drivers (INF packages) the file step collected in InstallState.
void installDrivers();
// Kind 11, right after the package file is written: runs the package engine on it.
void installPackage(const FileRecord& record, const std::u16string& destination);
// Kind 12, after the applet file is written (or its replacement deferred): its class and
// name-space keys in the 64-bit view.
void registerControlPanelApplet(const FileRecord& record, const std::u16string& destination);

}  // namespace rp

namespace rp::components {

// Results of one component, as the install log words them.
inline constexpr uint32_t kPackageCrashed = 0x8000FFFFu;   // a package engine call that faulted
inline constexpr uint32_t kNoPackageEngine = 120;          // "MSI.DLL" or its functions missing
inline constexpr uint32_t kNoSignatureCatalog = 0xE000022Fu;

// The log text of a driver installation failure: "FAILED!  Code 0x%08X: %s\r\n"; a missing
// signature catalog without a system text gets the digital-signature sentence.
std::string driverFailureText(uint32_t error, const std::string& systemText);

// "<file>" in language string 77 replaced by `file` (the status line of each component).
std::u16string componentStatusText(const std::u16string& file);

// The file-name part of a narrow path (the COM and type-library crash lines name it).
std::string fileNamePart(const std::string& narrowPath);

}  // namespace rp::components
