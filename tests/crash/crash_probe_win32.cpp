// crash_probe.exe: a test build of the runtime's crash handling. It installs the crash handler as
// the entry does, points "Install.log" at a folder and the submission at an endpoint, and then
// faults as asked:
//   crash_probe.exe MODE FOLDER [ENDPOINT [SENDER [NOTIFY-URL]]]
// MODE: write0, divide, overflow (on a thread of its own), library (inside a system library),
// oom (an allocation nothing can satisfy), oom-released (a release callback satisfies it, then
// write0), nested (a fault while the report is written), breakpoint, raise-XXXXXXXX (raises the
// exception of that hexadecimal code), in-firewall (a fault while the first notification request
// adds the firewall entry; needs NOTIFY-URL).
// With NOTIFY-URL a notification request is queued before the fault; its firewall entry is a
// stand-in that writes "firewall-removed.txt" into FOLDER when the exit removes it.
#include <windows.h>
#include <shellapi.h>

#include <cstdio>
#include <cstdlib>
#include <cwchar>
#include <string>
#include <vector>

#include "core/fatal.h"
#include "core/text.h"
#include "crash/crash_handler_win32.h"
#include "crash/crash_submission.h"
#include "net/notifications_win32.h"
#include "records/install_log.h"

namespace {

std::wstring gFolder;
std::vector<void*> gReserve;

void writeFile(const std::wstring& name, const std::string& text) {
  HANDLE f = CreateFileW((gFolder + L"\\" + name).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
  DWORD written = 0;
  WriteFile(f, text.data(), DWORD(text.size()), &written, nullptr);
  CloseHandle(f);
}

// The fatal-error box of the runtime, written to a file instead.
void fatalToFile(const std::string& message) {
  writeFile(L"fatal.txt", message);
  ExitProcess(1);
}

// The address comes through a volatile so the compiler cannot see the null pointer.
volatile int gZero = 0;
volatile int* volatile gNowhere = nullptr;
__attribute__((noinline)) void writeToAddressZero() { *gNowhere = 1; }

volatile int gQuotient = 0;
__attribute__((noinline)) void divideByZero() { gQuotient = 100 / gZero; }

// With a frame pointer of its own in every frame, so the walk of the overflowed stack goes
// through the recursion (a function without one is skipped by a frame-pointer walk).
__attribute__((noinline, optimize("no-omit-frame-pointer"))) int recurse(int depth) {
  volatile char room[4096];
  room[0] = char(depth);
  if (gZero == 0) return recurse(depth + 1) + room[0];
  return room[0];
}

DWORD WINAPI overflowThread(void*) { return DWORD(recurse(0)); }

bool releaseReserve() {
  if (gReserve.empty()) return false;
  for (void* block : gReserve) std::free(block);
  gReserve.clear();
  return true;
}

void fillAddressSpace() {
  for (std::size_t size = 256u << 20; size >= (1u << 20);) {
    if (void* block = std::malloc(size)) gReserve.push_back(block);
    else size /= 2;
  }
}

// Takes every block the heap still has, down to the smallest, into a table that needs no
// allocation of its own: after it no allocation of any size succeeds.
void exhaustMemory() {
  static void* volatile blocks[1 << 16];  // volatile: the blocks are kept although never read
  std::size_t count = 0;
  for (std::size_t size = 256u << 20; size >= 8 && count < std::size(blocks);) {
    if (void* block = std::malloc(size)) blocks[count++] = block;
    else size /= 2;
  }
}

LONG WINAPI endLikeTheSystem(EXCEPTION_POINTERS* pointers) {
  LONG result = rp::crashFilter(pointers);
  if (result == EXCEPTION_CONTINUE_SEARCH) TerminateProcess(GetCurrentProcess(), pointers->ExceptionRecord->ExceptionCode);
  return result;
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, LPWSTR, int) {
  int argc = 0;
  wchar_t** argv = CommandLineToArgvW(GetCommandLineW(), &argc);
  if (argc < 3) return 2;
  const std::wstring mode = argv[1];
  gFolder = argv[2];
  SetErrorMode(SEM_FAILCRITICALERRORS | SEM_NOGPFAULTERRORBOX);
  rp::installCrashHandler();
  // The system's own handling of what the crash handler leaves to it ("Exit", a breakpoint): end
  // the process with the exception code, as Windows does without a debugger (Wine would start its
  // debugger and wait).
  SetUnhandledExceptionFilter(endLikeTheSystem);
  rp::setFatalCallbacks(fatalToFile, nullptr);
  rp::installLogSettings().uninstallFolder = rp::fromWide(gFolder);
  rp::installLogSettings().productName = u"RpCrashProbe";
  if (argc > 3) rp::crashReportSettings().endpoint = rp::utf16ToNarrow(rp::fromWide(argv[3]), rp::kCodePageUtf8);
  rp::crashReportSettings().senderAddress = argc > 4 ? rp::utf16ToNarrow(rp::fromWide(argv[4]), rp::kCodePageUtf8) : "";
  if (argc > 5) {
    if (mode == L"in-firewall") {
      rp::notificationHooks().addFirewallEntry = [] {
        writeToAddressZero();
        return true;
      };
    } else {
      rp::notificationHooks().addFirewallEntry = [] { return true; };
    }
    rp::notificationHooks().removeFirewallEntry = [] { writeFile(L"firewall-removed.txt", "removed"); };
    rp::requestNotification(rp::utf16ToNarrow(rp::fromWide(argv[5]), rp::kCodePageUtf8), "1.0");
  }

  if (mode == L"write0") writeToAddressZero();
  if (mode == L"divide") divideByZero();
  if (mode == L"overflow") {
    HANDLE thread = CreateThread(nullptr, 256 * 1024, overflowThread, nullptr, STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    WaitForSingleObject(thread, INFINITE);
  }
  if (mode == L"library") {
    using Length = std::size_t(__cdecl*)(const char*);
    auto length = reinterpret_cast<Length>(reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "strlen")));
    const char* volatile nowhere = reinterpret_cast<const char*>(16);
    if (length) length(nowhere);
  }
  if (mode == L"oom") {
    volatile char* huge = new char[0x7FFFFFF0u];
    huge[0] = 1;
  }
  if (mode == L"oom-exhausted") {
    exhaustMemory();
    volatile char* block = new char[64u << 20];
    block[0] = 1;
  }
  if (mode == L"oom-released") {
    fillAddressSpace();
    rp::addMemoryReleaseCallback(releaseReserve);
    volatile char* block = new char[64u << 20];
    block[0] = 1;
    writeFile(L"allocated.txt", "yes");
    writeToAddressZero();
  }
  if (mode == L"nested") {
    rp::crashLogHooks().writeToInstallLog = [](const std::string&) { writeToAddressZero(); };
    writeToAddressZero();
  }
  if (mode == L"breakpoint") DebugBreak();
  if (mode.rfind(L"raise-", 0) == 0) RaiseException(DWORD(std::wcstoul(mode.c_str() + 6, nullptr, 16)), 0, 0, nullptr);
  return 3;
}
