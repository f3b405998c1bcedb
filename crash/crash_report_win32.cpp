/*
 * Turns one fault into a plain-text report. crashRecordOf copies what the system hands to the
 * filter into a CrashRecord, and buildCrashReport renders that record together with facts it
 * gathers at that moment, such as modules, process times, registry values and the call stack.
 * Lookups that fail give an empty value, so the rest of the report is still written. Addresses are
 * held as 32-bit values throughout, and the main thread id and the out-of-memory flag are
 * process-wide state set from outside.
 */
#include "crash/crash_report_win32.h"

#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
#include <cstdio>

#include "config/system_facts.h"
#include "core/datetime.h"
#include "core/registry_win32.h"

namespace rp {
namespace {

// Atomic because the thread that builds a report need not be the one that set these. Zero means
// that no main thread id has been set yet.
std::atomic<std::uint32_t> gMainThreadId{0};
std::atomic<bool> gOutOfMemory{false};

// Looks up an export and casts it to the wanted function type. A null module gives a null pointer,
// so callers can load a library, look up all its functions and check just the results.
template <typename F>
F symbol(HMODULE module, const char* name) {
  return module ? reinterpret_cast<F>(reinterpret_cast<void*>(GetProcAddress(module, name))) : nullptr;
}

// Lists the modules through the toolhelp functions, which are looked up at run time so that the
// program starts even where they do not exist. An empty result, whatever its cause, makes
// loadedModules try psapi instead.
std::vector<CrashModule> toolhelpModules() {
  using Snapshot = HANDLE(WINAPI*)(DWORD, DWORD);
  using Walk = BOOL(WINAPI*)(HANDLE, tagMODULEENTRY32*);
  HMODULE kernel = GetModuleHandleW(L"kernel32.dll");
  auto snapshot = symbol<Snapshot>(kernel, "CreateToolhelp32Snapshot");
  auto first = symbol<Walk>(kernel, "Module32First");
  auto next = symbol<Walk>(kernel, "Module32Next");
  // The three functions are used as a set: if one is missing from kernel32, all are taken again
  // from the separate library.
  if (!snapshot || !first || !next) {
    HMODULE tlhelp = LoadLibraryW(L"tlhelp32.dll");
    snapshot = symbol<Snapshot>(tlhelp, "CreateToolhelp32Snapshot");
    first = symbol<Walk>(tlhelp, "Module32First");
    next = symbol<Walk>(tlhelp, "Module32Next");
  }
  std::vector<CrashModule> modules;
  if (!snapshot || !first || !next) return modules;
  HANDLE handle = snapshot(TH32CS_SNAPMODULE, GetCurrentProcessId());
  if (handle == INVALID_HANDLE_VALUE) return modules;
  tagMODULEENTRY32 entry = {};
  // Module32First fails unless the caller has filled in the structure size.
  entry.dwSize = sizeof entry;
  for (BOOL more = first(handle, &entry); more; more = next(handle, &entry)) {
    CrashModule m;
    m.base = std::uint32_t(reinterpret_cast<std::uintptr_t>(entry.modBaseAddr));
    m.size = entry.modBaseSize;
    m.name = entry.szModule;
    m.path = entry.szExePath;
    modules.push_back(std::move(m));
  }
  CloseHandle(handle);
  return modules;
}

// The fallback for toolhelpModules, with the same kind of result. It needs all four psapi
// functions and returns an empty list if one is missing.
std::vector<CrashModule> psapiModules() {
  // GetModuleInformation writes straight into this struct, so the order and types of its fields
  // must stay those of the system's MODULEINFO.
  struct ModuleInfo {
    void* base;
    DWORD size;
    void* entry;
  };
  using Enum = BOOL(WINAPI*)(HANDLE, HMODULE*, DWORD, DWORD*);
  using Name = DWORD(WINAPI*)(HANDLE, HMODULE, char*, DWORD);
  using Info = BOOL(WINAPI*)(HANDLE, HMODULE, ModuleInfo*, DWORD);
  HMODULE psapi = LoadLibraryW(L"psapi.dll");
  auto enumerate = symbol<Enum>(psapi, "EnumProcessModules");
  auto fileName = symbol<Name>(psapi, "GetModuleFileNameExA");
  auto baseName = symbol<Name>(psapi, "GetModuleBaseNameA");
  auto information = symbol<Info>(psapi, "GetModuleInformation");
  std::vector<CrashModule> modules;
  if (!enumerate || !fileName || !baseName || !information) return modules;
  HANDLE process = GetCurrentProcess();
  HMODULE handles[1024];
  DWORD needed = 0;
  if (!enumerate(process, handles, sizeof handles, &needed)) return modules;
  // `needed` is the size in bytes for all modules, which can be more than the array holds. With
  // 1500 modules and 4-byte handles it is 6000, and the second condition stops the loop at entry
  // 1024.
  for (DWORD i = 0; i < needed / sizeof(HMODULE) && i < 1024; ++i) {
    ModuleInfo info = {};
    char path[MAX_PATH] = {}, name[MAX_PATH] = {};
    // A module without base and size is skipped, since it could not be matched to an address. A
    // failed name lookup below only leaves that text empty.
    if (!information(process, handles[i], &info, sizeof info)) continue;
    fileName(process, handles[i], path, MAX_PATH);
    baseName(process, handles[i], name, MAX_PATH);
    modules.push_back({std::uint32_t(reinterpret_cast<std::uintptr_t>(info.base)), info.size, name, path});
  }
  return modules;
}

// Finds the module that contains an address, or nullptr. The result points into `modules`, so it
// is valid only as long as that vector is unchanged.
const CrashModule* moduleAt(const std::vector<CrashModule>& modules, std::uint32_t address) {
  // Comparing the offset with the size avoids computing base + size, which can wrap. For base
  // FFFF0000 and size 00010000 that sum would be 0, while address FFFF1234 gives offset 1234 and
  // matches.
  for (const CrashModule& m : modules)
    if (address >= m.base && address - m.base < m.size) return &m;
  return nullptr;
}

// Reads one value as text. A missing key and a missing value both give an empty string, so callers
// need no error handling.
std::string registryText(HKEY root, const char* key, const char* value) {
  RegistryKey k;
  if (!k.openKey(root, std::string_view(key), kRegOpenExisting | kRegOpenNoPush, kRegistryRead)) return {};
  RegistryValue v;
  return k.read(std::string_view(value), v) ? v.text() : std::string();
}

std::string browserVersion() {
  // Internet Explorer 10 and later keep their real version in svcVersion and leave a 9.x number in
  // Version, so the order of the two reads matters.
  std::string version = registryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", "svcVersion");
  if (version.empty()) version = registryText(HKEY_LOCAL_MACHINE, "SOFTWARE\\Microsoft\\Internet Explorer", "Version");
  return version;
}

// Derives the Office version from Word's current programmatic identifier. "Word.Application.16" is
// cut after its last dot to "16", which gives "Office: 16 (2016)". Without Word, or with nothing
// after the dot, the whole line is left out.
std::string officeLine() {
  std::string current = registryText(HKEY_CLASSES_ROOT, "Word.Application\\CurVer", "");
  std::size_t dot = current.rfind('.');
  if (current.empty() || dot == std::string::npos || dot + 1 >= current.size()) return {};
  std::string number = current.substr(dot + 1);
  static const struct {
    const char* number;
    const char* name;
  } kNames[] = {{"7", "97"}, {"8", "98"}, {"9", "2000"}, {"10", "XP"}, {"11", "2003"},
                {"12", "2007"}, {"14", "2010"}, {"15", "2013"}, {"16", "2016"}};
  // Stays empty for a number that is not in the table; the line then shows the number with empty
  // parentheses.
  std::string name;
  for (const auto& n : kNames)
    if (number == n.number) name = n.name;
  return "Office: " + number + " (" + name + ")\r\n";
}

// The English name of the user's interface language. The report's "Locale" line comes from the
// regional settings instead, so the two can differ.
std::string languageName() {
  char name[128] = {};
  LCID locale = MAKELCID(GetUserDefaultUILanguage(), SORT_DEFAULT);
  if (!GetLocaleInfoA(locale, LOCALE_SENGLANGUAGE, name, sizeof name)) return {};
  return name;
}

std::string processTimesLine() {
  FILETIME created, exited, kernel, user;
  if (!GetProcessTimes(GetCurrentProcess(), &created, &exited, &kernel, &user)) return {};
  // Joins the two halves of a FILETIME into one count of 100-nanosecond units. Dividing by
  // 10000000 gives seconds and by 10000 milliseconds. Since both clock values are cut to seconds
  // before subtracting, a start at 10.9 s and a present of 12.1 s give 2 seconds, not 1.
  auto ticks = [](const FILETIME& t) { return (std::uint64_t(t.dwHighDateTime) << 32) | t.dwLowDateTime; };
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  // Whole seconds of the clock now minus whole seconds of the start, as two dates compare.
  const std::int64_t running = std::int64_t(ticks(now) / 10000000) - std::int64_t(ticks(created) / 10000000);
  return "Process/kernel/user time: " + formatDuration(running, false) + " / " +
         formatMilliseconds(std::int64_t(ticks(kernel) / 10000)) + " / " +
         formatMilliseconds(std::int64_t(ticks(user) / 10000)) + "\r\n";
}

// Uses the register fields of the 32-bit x86 CONTEXT, so it compiles only for that target. Each
// label carries its own line break in front, and the text therefore ends without one.
std::string registerLines(const CONTEXT& c) {
  std::string t = "\r\nCPU Registers:\r\nFlags: " + hex8(c.EFlags);
  const std::pair<const char*, DWORD> registers[] = {
      {"\r\n  EAX: ", c.Eax}, {"\r\n  EBX: ", c.Ebx}, {"\r\n  ECX: ", c.Ecx}, {"\r\n  EDX: ", c.Edx},
      {"\r\n  EDI: ", c.Edi}, {"\r\n  ESI: ", c.Esi}, {"\r\n  EIP: ", c.Eip}, {"\r\n  EBP: ", c.Ebp},
      {"\r\n  ESP: ", c.Esp}, {"\r\n   CS: ", c.SegCs}, {"\r\n   DS: ", c.SegDs}, {"\r\n   ES: ", c.SegEs},
      {"\r\n   FS: ", c.SegFs}, {"\r\n   GS: ", c.SegGs}, {"\r\n   SS: ", c.SegSs}};
  for (const auto& [label, value] : registers) t += label + hex8(value);
  return t;
}

}  // namespace

std::string hex8(std::uint32_t value) {
  char text[12];
  std::snprintf(text, sizeof text, "%08X", unsigned(value));
  return text;
}

// Must run on the faulting thread, because the thread id is that of the caller. The exception
// record must be present; the context may be null, and the registers then stay zero. `thread` is
// left at nullptr.
CrashRecord crashRecordOf(const EXCEPTION_POINTERS& pointers) {
  CrashRecord r;
  const EXCEPTION_RECORD& e = *pointers.ExceptionRecord;
  r.code = e.ExceptionCode;
  r.address = std::uint32_t(reinterpret_cast<std::uintptr_t>(e.ExceptionAddress));
  r.continuable = !(e.ExceptionFlags & EXCEPTION_NONCONTINUABLE);
  // Only access violations carry these parameters: the first is the kind of access, with 0 for a
  // read, and the second is the address. Their number is checked before each is read.
  if (e.ExceptionCode == EXCEPTION_ACCESS_VIOLATION && e.NumberParameters >= 1) {
    r.write = e.ExceptionInformation[0] != 0;
    if (e.NumberParameters >= 2) {
      r.hasMemoryAddress = true;
      r.memoryAddress = std::uint32_t(e.ExceptionInformation[1]);
    }
  }
  if (pointers.ContextRecord) r.context = *pointers.ContextRecord;
  r.threadId = GetCurrentThreadId();
  return r;
}

// The returned texts are string literals, so callers may keep the pointer and must not free it.
const char* exceptionCodeText(std::uint32_t code) {
  switch (code) {
    case 0xC0000005: return "Illegal memory access.";
    case 0xC000008C: return "Array element is out of bounds.";
    case 0x80000003: return "Breakpoint encountered.";
    case 0x80000002: return "Misaligned memory access.";
    case 0xC000008D: return "One of the operands in a floating-point operation is denormal (too small to represent).";
    case 0xC000008E: return "Floating-point division by zero.";
    case 0xC000008F: return "Floating-point operation cannot be represented exactly as a decimal fraction.";
    case 0xC0000090: return "Invalid floating point operation.";
    case 0xC0000091: return "The exponent of a floating-point operation is greater than the magnitude allowed by the corresponding type.";
    case 0xC0000092: return "The stack overflowed or underflowed as the result of a floating-point operation.";
    case 0xC0000093: return "The exponent of a floating-point operation is less than the magnitude allowed by the corresponding type.";
    case 0xC000001D: return "Invalid instruction executed.";
    case 0xC0000006: return "Failed to load page into physical memory.";
    case 0xC0000094: return "Integer divide by zero.";
    case 0xC0000095: return "Integer overflow.";
    case 0xC0000026: return "An exception handler returned an invalid disposition.";
    case 0xC0000025: return "Cannot continue after a noncontinuable exception occurred.";
    case 0xC0000096: return "Attempt to execute a privileged instruction.";
    case 0x80000004: return "Single step.";
    case 0xC00000FD: return "Stack overflow.";
    case 0xC000013A: return "Ctrl+C pressed.";
    case 0x80000001: return "Memory Allocated as PAGE_GUARD by VirtualAlloc() was accessed.";
    case 0xC0000017: return "Called by HeapAlloc() if you specify HEAP_GENERATE_EXCEPTIONS and there is no memory or heap corruption.";
    case 0xC015000F: return "The activation context being deactivated is not the most recently activated one.";
    case 0xE06D7363: return "Visual C++ structured exception handling.";
    default: return nullptr;
  }
}

std::vector<CrashModule> loadedModules() {
  std::vector<CrashModule> modules = toolhelpModules();
  if (modules.empty()) modules = psapiModules();
  // Both sources list modules in their own order; sorting gives the report one order by address.
  std::sort(modules.begin(), modules.end(), [](const CrashModule& a, const CrashModule& b) { return a.base < b.base; });
  return modules;
}

// One shared instance, created on first use. Changes made through the reference appear in reports
// built afterwards.
CrashProduct& crashProduct() {
  static CrashProduct product;
  return product;
}

void setMainThreadId(std::uint32_t id) { gMainThreadId = id; }
// The flag is never cleared here, so one failed allocation marks every later report of the
// process.
void noteOutOfMemory() { gOutOfMemory = true; }
bool outOfMemoryOccurred() { return gOutOfMemory; }

std::string buildCrashReport(const CrashRecord& record) {
  // Collected once, so that the fault's module, the printed list and the call stack all rest on
  // the same snapshot.
  const std::vector<CrashModule> modules = loadedModules();
  const char* codeText = exceptionCodeText(record.code);
  std::string t = "Exception: ";
  // A code without a text gives nullptr, which must not be appended to a std::string. The
  // hexadecimal code further down still identifies the fault.
  t += codeText ? codeText : "";
  t += "\r\n";
  const CrashProduct& product = crashProduct();
  t += "\r\nProduct: " + product.name + " " + product.version + " " + product.edition + "\r\n";
  t += "Exception code: " + hex8(record.code) + "\r\nAddress: " + hex8(record.address) + "\r\n";
  // An address outside every module, such as a jump through a bad pointer, simply has no "Module"
  // line.
  if (const CrashModule* m = moduleAt(modules, record.address)) t += "Module: " + m->name + "\r\n";
  if (record.code == EXCEPTION_ACCESS_VIOLATION)
    t += std::string("Read/write: ") + (record.write ? "write" : "read") + "\r\nMemory address: " +
         hex8(record.memoryAddress) + "\r\n";
  // A record without a thread id, that is with 0, is reported under the thread that builds the
  // report.
  t += "Thread ID: " + std::to_string(record.threadId ? record.threadId : GetCurrentThreadId()) + "  Main Thread: " + std::to_string(gMainThreadId.load()) +
       "\r\n";
  t += processTimesLine();
  t += "OS: " + systemName(0) + "\r\n";
  t += "IE: " + browserVersion() + "\r\n";
  t += officeLine();
  t += "Language: " + languageName() + "\r\n";
  char locale[64];
  std::snprintf(locale, sizeof locale, "Locale: 0x%lX  Codepage: %u\r\n", static_cast<unsigned long>(GetUserDefaultLCID()),
                GetACP());
  t += locale;
  if (outOfMemoryOccurred()) t += "A previous out-of-memory condition occurred.\r\n";
  if (const char* commandLine = GetCommandLineA(); commandLine && *commandLine)
    t += std::string("Command line: ") + commandLine + "\r\n";
  t += registerLines(record.context);
  t += "\r\n\r\nModules:\r\n";
  // The second column is the last address that belongs to the module: base 00400000 with size
  // 00001000 prints "00400000 00400FFF".
  for (const CrashModule& m : modules) t += hex8(m.base) + " " + hex8(m.base + m.size - 1) + " " + m.path + "\r\n";
  t += "\r\nCall Stack:\r\n";
  t += callStackText(record, modules);
  return t;
}

}  // namespace rp
