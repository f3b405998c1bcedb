#include "crash/crash_handler_win32.h"

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <new>
#include <vector>

#include "core/fatal.h"

namespace rp {
namespace {

constexpr DWORD kStackOverflowReportStack = 1024 * 1024;  // the report's own stack (128 KiB at least)
constexpr unsigned kOutOfMemoryCallLimit = 50000;
constexpr int kOutOfMemoryStackWords = 80;
// Held back from the start and given back once memory has run out, so that the handler's own
// allocations (its release list, the report text, the fatal message) can still be made. Blocks
// small enough to stay inside the heap: a large block would go back to the system when freed and
// leave the heap itself with nothing to hand out.
constexpr std::size_t kOutOfMemoryReserveBlocks = 16;
constexpr std::size_t kOutOfMemoryReserveBlockSize = 32u << 10;

std::atomic<CrashCallback> gCallback{nullptr};
std::atomic<bool> gReporting{false};
std::atomic<DWORD> gReportingThread{0};
thread_local bool tDiscardFaults = false;

struct OutOfMemoryState {
  std::mutex lock;
  std::vector<MemoryReleaseCallback> releasers;
  std::string advice;
  std::atomic<unsigned> calls{0};
  std::size_t lastRequest = 0;
};
OutOfMemoryState& oom() {
  // Never deleted, so the handler can still use it for allocations made while static objects are
  // being destroyed.
  static OutOfMemoryState* state = new OutOfMemoryState;
  return *state;
}

struct StackOverflowReport {
  CrashRecord record;
  bool result = false;
};

DWORD WINAPI reportOnOwnStack(void* parameter) {
  auto* job = static_cast<StackOverflowReport*>(parameter);
  CrashCallback callback = gCallback.load();
  job->result = callback && callback(job->record);
  return 0;
}

}  // namespace

void setCrashCallback(CrashCallback callback) {
  // Stored before the filter is registered, so the filter finds it from the first fault on.
  gCallback = callback;
  SetUnhandledExceptionFilter(crashFilter);
}

void discardFaultsOnThisThread() { tDiscardFaults = true; }

LONG WINAPI crashFilter(EXCEPTION_POINTERS* pointers) {
  const DWORD code = pointers->ExceptionRecord->ExceptionCode;
  if (code == EXCEPTION_BREAKPOINT || code == EXCEPTION_SINGLE_STEP || code == EXCEPTION_NONCONTINUABLE_EXCEPTION ||
      code == 0xE06D7363)
    return EXCEPTION_CONTINUE_SEARCH;
  // Tested before the report guard is taken, so a discarded fault does not block a report from
  // another thread.
  if (tDiscardFaults) return EXCEPTION_EXECUTE_HANDLER;
  CrashCallback callback = gCallback.load();
  if (!callback) return EXCEPTION_CONTINUE_SEARCH;
  bool expected = false;
  if (!gReporting.compare_exchange_strong(expected, true)) {
    // A fault inside the report itself ends the process without a second report; a fault on
    // another thread meanwhile goes to the system.
    if (gReportingThread.load() == GetCurrentThreadId()) TerminateProcess(GetCurrentProcess(), code);
    return EXCEPTION_CONTINUE_SEARCH;
  }
  gReportingThread = GetCurrentThreadId();
  CrashRecord record = crashRecordOf(*pointers);
  bool endNow = false;
  if (code == EXCEPTION_STACK_OVERFLOW) {
    // No stack is left here: the report is made on a thread with a stack of its own, and the
    // process ends when it is done.
    StackOverflowReport job{record, false};
    HANDLE faulting = nullptr;
    // GetCurrentThread returns a pseudo handle that means whichever thread uses it. The reporter
    // needs a real handle to reach the faulting thread.
    DuplicateHandle(GetCurrentProcess(), GetCurrentThread(), GetCurrentProcess(), &faulting, 0, FALSE,
                    DUPLICATE_SAME_ACCESS);
    job.record.thread = faulting;
    gReportingThread = 0;
    HANDLE reporter = CreateThread(nullptr, kStackOverflowReportStack, reportOnOwnStack, &job,
                                   STACK_SIZE_PARAM_IS_A_RESERVATION, nullptr);
    // job lives on this thread's stack, so it must wait until the reporter has finished. If no
    // thread can be created, the process ends without a report.
    if (reporter) {
      WaitForSingleObject(reporter, INFINITE);
      CloseHandle(reporter);
    }
    TerminateProcess(GetCurrentProcess(), code);
  }
  endNow = callback(record);
  // The ID is cleared before the guard is released. In the other order, another thread could take
  // the guard and store its ID, only to have it overwritten with 0.
  gReportingThread = 0;
  gReporting = false;
  return endNow ? EXCEPTION_EXECUTE_HANDLER : EXCEPTION_CONTINUE_SEARCH;
}

void addMemoryReleaseCallback(MemoryReleaseCallback callback) {
  std::lock_guard<std::mutex> guard(oom().lock);
  oom().releasers.push_back(callback);
}

void setOutOfMemoryAdvice(std::string advice) {
  std::lock_guard<std::mutex> guard(oom().lock);
  oom().advice = std::move(advice);
}

std::string outOfMemoryText(std::size_t size, const std::uint32_t* stack) {
  std::string advice;
  {
    std::lock_guard<std::mutex> guard(oom().lock);
    advice = oom().advice;
  }
  char head[256];
  std::snprintf(head, sizeof head, "%s.\r\nAdvice: %s\r\nRequested size = %zu (0x%08zX)\r\n\r\nStack contents:",
                "Out Of Memory", advice.c_str(), size, size);
  std::string text = head;
  // stack must point to at least 80 readable words. Every eighth word starts a row with '\r',
  // which gives ten rows of eight.
  for (int i = 0; i < kOutOfMemoryStackWords; ++i) {
    char word[16];
    std::snprintf(word, sizeof word, "%c%08X", i % 8 == 0 ? '\r' : ' ', unsigned(stack[i]));
    text += word;
  }
  return text;
}

namespace {
// The allocator does not tell its handler the size it was asked for; operator new below records it.
// Neither this nor the handler's own mark is thread-local: the first use of a thread-local variable
// on a thread allocates, which fails when memory has run out.
std::atomic<std::size_t> gRequestedSize{0};
std::atomic<DWORD> gThreadInsideHandler{0};
std::atomic<void*> gReserve[kOutOfMemoryReserveBlocks];

bool releaseReserve() {
  bool released = false;
  for (std::atomic<void*>& block : gReserve) {
    void* reserve = block.exchange(nullptr);
    std::free(reserve);
    released |= reserve != nullptr;
  }
  return released;
}

struct InsideHandler {
  InsideHandler() { gThreadInsideHandler = GetCurrentThreadId(); }
  ~InsideHandler() { gThreadInsideHandler = 0; }
};

void outOfMemoryHandler() {
  noteOutOfMemory();
  if (gThreadInsideHandler == GetCurrentThreadId()) {
    // An allocation of the handler itself failed: it gets the reserve, or it fails.
    if (releaseReserve()) return;
    throw std::bad_alloc();
  }
  InsideHandler inside;
  OutOfMemoryState& state = oom();
  if (++state.calls <= kOutOfMemoryCallLimit) {
    std::vector<MemoryReleaseCallback> releasers;
    try {
      std::lock_guard<std::mutex> guard(state.lock);
      releasers = state.releasers;
    } catch (const std::bad_alloc&) {
      releasers.clear();
    }
    bool released = false;
    for (MemoryReleaseCallback release : releasers) released |= release();
    if (released) return;  // the allocator tries again
  }
  releaseReserve();
  std::uint32_t words[kOutOfMemoryStackWords];
  const auto* frame = static_cast<const std::uint32_t*>(__builtin_frame_address(0));
  for (int i = 0; i < kOutOfMemoryStackWords; ++i) words[i] = frame[i];
  fatalError(std::string_view(outOfMemoryText(gRequestedSize.load(), words)));
}
}  // namespace

void installOutOfMemoryHandler() {
  for (std::atomic<void*>& block : gReserve) {
    if (!block.load()) block = std::malloc(kOutOfMemoryReserveBlockSize);
  }
  std::set_new_handler(outOfMemoryHandler);
}

}  // namespace rp

// Every allocation of the program goes through here, so the handler can name the size.
void* operator new(std::size_t size) {
  if (size == 0) size = 1;
  for (;;) {
    if (void* p = std::malloc(size)) return p;
    rp::gRequestedSize = size;
    std::new_handler handler = std::get_new_handler();
    if (!handler) throw std::bad_alloc();
    handler();
  }
}
void* operator new[](std::size_t size) { return ::operator new(size); }
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }
