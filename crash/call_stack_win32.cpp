// The call stack of a crash report, walked by the system's debug-help library when it is present.
#include <windows.h>
#include <dbghelp.h>

#include <cctype>

#include "crash/crash_report_win32.h"

namespace rp {
namespace {

constexpr int kMaxFrames = 100;
constexpr std::size_t kMaxSymbolName = 2000;

// Entry points of the debug-help library, looked up at run time so that the program does not
// depend on the DLL to start. load() succeeds only when all five are found; it does not free the
// DLL, so the pointers stay valid.
struct DebugHelp {
  using Initialize = BOOL(WINAPI*)(HANDLE, PCSTR, BOOL);
  using Walk = BOOL(WINAPI*)(DWORD, HANDLE, HANDLE, LPSTACKFRAME64, PVOID, PREAD_PROCESS_MEMORY_ROUTINE64,
                             PFUNCTION_TABLE_ACCESS_ROUTINE64, PGET_MODULE_BASE_ROUTINE64,
                             PTRANSLATE_ADDRESS_ROUTINE64);
  using FromAddr = BOOL(WINAPI*)(HANDLE, DWORD64, PDWORD64, PSYMBOL_INFO);
  Initialize initialize = nullptr;
  Walk walk = nullptr;
  PFUNCTION_TABLE_ACCESS_ROUTINE64 tableAccess = nullptr;
  PGET_MODULE_BASE_ROUTINE64 moduleBase = nullptr;
  FromAddr fromAddr = nullptr;

  bool load() {
    HMODULE dll = LoadLibraryW(L"DBGHELP.DLL");
    if (!dll) return false;
    auto get = [&](const char* name) { return reinterpret_cast<void*>(GetProcAddress(dll, name)); };
    initialize = reinterpret_cast<Initialize>(get("SymInitialize"));
    walk = reinterpret_cast<Walk>(get("StackWalk64"));
    tableAccess = reinterpret_cast<PFUNCTION_TABLE_ACCESS_ROUTINE64>(get("SymFunctionTableAccess64"));
    moduleBase = reinterpret_cast<PGET_MODULE_BASE_ROUTINE64>(get("SymGetModuleBase64"));
    fromAddr = reinterpret_cast<FromAddr>(get("SymFromAddr"));
    return initialize && walk && tableAccess && moduleBase && fromAddr;
  }
};

// True when the whole range lies in one committed region that is neither no-access nor guarded. A
// range that runs on into the next region is refused, even if that one is readable too.
bool readable(const void* address, std::size_t size) {
  MEMORY_BASIC_INFORMATION info;
  if (!VirtualQuery(address, &info, sizeof info) || info.State != MEM_COMMIT) return false;
  if (info.Protect & (PAGE_NOACCESS | PAGE_GUARD)) return false;
  const char* end = static_cast<const char*>(info.BaseAddress) + info.RegionSize;
  return static_cast<const char*>(address) + size <= end;
}

std::string upper(std::string text) {
  // The cast matters: toupper is undefined for negative char values other than EOF.
  for (char& c : text) c = char(std::toupper(static_cast<unsigned char>(c)));
  return text;
}

}  // namespace

std::string callStackText(const CrashRecord& record, const std::vector<CrashModule>& modules) {
#if defined(__i386__) || defined(_M_IX86)
  static DebugHelp help;
  static const bool loaded = help.load();
  if (!loaded) return {};
  HANDLE process = GetCurrentProcess();
  static const bool initialised = help.initialize(process, nullptr, TRUE);
  (void)initialised;
  CONTEXT context = record.context;
  STACKFRAME64 frame = {};
  frame.AddrPC.Offset = context.Eip;
  frame.AddrFrame.Offset = context.Ebp;
  frame.AddrStack.Offset = context.Esp;
  if (context.Eip == 0 && context.Ebp && readable(reinterpret_cast<void*>(context.Ebp), 8)) {
    const DWORD* ebp = reinterpret_cast<const DWORD*>(context.Ebp);
    frame.AddrPC.Offset = ebp[1];
    frame.AddrFrame.Offset = ebp[0];
  }
  frame.AddrPC.Mode = frame.AddrFrame.Mode = frame.AddrStack.Mode = AddrModeFlat;
  HANDLE thread = record.thread ? record.thread : GetCurrentThread();
  alignas(SYMBOL_INFO) char symbolBuffer[sizeof(SYMBOL_INFO) + kMaxSymbolName + 1];
  std::string lines;
  for (int i = 0; i < kMaxFrames; ++i) {
    if (!help.walk(IMAGE_FILE_MACHINE_I386, process, thread, &frame, &context, nullptr, help.tableAccess,
                   help.moduleBase, nullptr))
      break;
    // Each line: the frame, the address its function returns to, and what holds that address.
    const std::uint32_t returnAddress = std::uint32_t(frame.AddrReturn.Offset),
                        framePointer = std::uint32_t(frame.AddrFrame.Offset);
    if (returnAddress == 0 || framePointer == 0) break;
    std::string line = hex8(framePointer) + " " + hex8(returnAddress) + " ";
    for (const CrashModule& m : modules)
      if (returnAddress >= m.base && returnAddress - m.base < m.size) line += upper(m.name);
    SYMBOL_INFO* symbol = reinterpret_cast<SYMBOL_INFO*>(symbolBuffer);
    ZeroMemory(symbolBuffer, sizeof symbolBuffer);
    symbol->SizeOfStruct = sizeof(SYMBOL_INFO);
    symbol->MaxNameLen = kMaxSymbolName;
    DWORD64 displacement = 0;
    if (help.fromAddr(process, returnAddress, &displacement, symbol) && symbol->Name[0])
      line += " " + std::string(symbol->Name, strnlen(symbol->Name, kMaxSymbolName));
    lines += line + "\r\n";
  }
  return lines;
#else
  return {};
#endif
}

}  // namespace rp
