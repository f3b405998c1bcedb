#pragma once
// The crash report: the record the filter fills for one fault, and the plain-text report built
// from it (fault, process, machine, registers, modules, call stack).
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace rp {

struct CrashRecord {
  std::uint32_t code = 0;
  std::uint32_t address = 0;
  bool continuable = true;
  bool write = false;                // access violations: the access was a write
  bool hasMemoryAddress = false;     // access violations: the address accessed is known
  std::uint32_t memoryAddress = 0;
  CONTEXT context = {};              // the faulting thread's registers
  HANDLE thread = nullptr;           // the faulting thread (for the call stack), or none
  std::uint32_t threadId = 0;        // the faulting thread's id
};

CrashRecord crashRecordOf(const EXCEPTION_POINTERS& pointers);

// The text of an exception code; nullptr for codes without one.
const char* exceptionCodeText(std::uint32_t code);

struct CrashModule {
  std::uint32_t base = 0, size = 0;
  std::string name, path;
};
// The modules of the process sorted by base address (toolhelp, else psapi); empty when neither
// is available.
std::vector<CrashModule> loadedModules();

// What the report says about the product: the product label, no version (the installer sets
// none), and the edition, the same word that names the program in the submission's subject.
struct CrashProduct {
  std::string name = "Ramparton Setup";
  std::string version;
  std::string edition = "Installer";
};
CrashProduct& crashProduct();

// The whole report.
std::string buildCrashReport(const CrashRecord& record);

// The call-stack lines (up to 100 frames), empty without the debug-help library.
std::string callStackText(const CrashRecord& record, const std::vector<CrashModule>& modules);

// Process-wide facts the report shows: the main thread (set when the handler is installed) and
// whether an allocation has failed before.
void setMainThreadId(std::uint32_t id);
void noteOutOfMemory();
bool outOfMemoryOccurred();

// "%08X".
std::string hex8(std::uint32_t value);

}  // namespace rp
