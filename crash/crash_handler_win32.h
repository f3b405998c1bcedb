#pragma once
// The crash handler: the process-wide unhandled-exception filter with its re-entry guard, the
// installer's crash callback (report into "Install.log", exception dialog, submission), and the
// allocator's out-of-memory handler.
#include <windows.h>

#include <functional>
#include <string>
#include <string_view>

#include "crash/crash_report_win32.h"

namespace rp {

// Installs the installer's crash callback as the process's unhandled-exception filter and the
// out-of-memory handler; called first by the entry (crash_callback_win32.cpp).
void installCrashHandler();

// Where the crash callback writes the crash: `crashText` ("\r\n\r\nINSTALLER CRASHED!\r\n" and the
// report) belongs at the end of the run's failure summary, which then goes into "Install.log".
// Default: FinishInstallLog with the crash text alone; the installer path sets one that adds it to
// the failure summary of the run.
struct CrashLogHooks {
  std::function<void(const std::string& crashText)> writeToInstallLog;
};
CrashLogHooks& crashLogHooks();

// Called with the record of an unhandled fault; true ends the process at once (the filter returns
// "execute handler"), false leaves the fault to the system's own crash handling.
using CrashCallback = bool (*)(const CrashRecord& record);

// Stores the callback and registers the filter with the system.
void setCrashCallback(CrashCallback callback);

// The filter itself (the system calls it for a fault no handler took).
LONG WINAPI crashFilter(EXCEPTION_POINTERS* pointers);

// Marks the calling thread so that its faults are swallowed without a report.
void discardFaultsOnThisThread();

// Out of memory: the allocator's new-handler asks these callbacks to release memory (true: some
// was released, try again) and otherwise ends the process with the out-of-memory report.
using MemoryReleaseCallback = bool (*)();
void addMemoryReleaseCallback(MemoryReleaseCallback callback);
void setOutOfMemoryAdvice(std::string advice);
void installOutOfMemoryHandler();
// The fatal text of the out-of-memory report for a request of `size` bytes (stack words below it).
std::string outOfMemoryText(std::size_t size, const std::uint32_t* stack);

}  // namespace rp
