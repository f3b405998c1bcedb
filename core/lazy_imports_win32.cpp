#include "core/lazy_imports_win32.h"

#include <string>

#include "core/handle_win32.h"

namespace rp {

namespace {

// The system folder only: a library of the same name beside the installer (a download folder,
// say) is never loaded in its place. Systems without the search flags get the plain search.
HMODULE loadSystemLibrary(const wchar_t* fileName) {
  HMODULE module = LoadLibraryExW(fileName, nullptr, LOAD_LIBRARY_SEARCH_SYSTEM32);
  if (!module && GetLastError() == ERROR_INVALID_PARAMETER) module = LoadLibraryW(fileName);
  return module;
}

// Loaded for good: nothing frees it, and a bind pins what it finds loaded.
DWORD WINAPI loadForGood(void* fileName) {
  return loadSystemLibrary(static_cast<const wchar_t*>(fileName)) != nullptr;
}

// A library that could not be loaded here is loaded once more on a thread of its own: this one may
// have the file-system redirection of a 64-bit product's run turned off, which makes the loader
// look for the 32-bit library among the 64-bit ones. New threads start with it on.
HMODULE loadOnOwnThread(const wchar_t* fileName) {
  const UniqueHandle thread(CreateThread(nullptr, 0, &loadForGood, const_cast<wchar_t*>(fileName), 0, nullptr));
  if (!thread) return nullptr;
  WaitForSingleObject(thread.get(), INFINITE);
  HMODULE module = nullptr;
  GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, fileName, &module);
  return module;
}

// The library's handle: the one already loaded (kept for the rest of the run), or a new load.
HMODULE libraryFor(const wchar_t* fileName) {
  HMODULE module = nullptr;
  if (GetModuleHandleExW(GET_MODULE_HANDLE_EX_FLAG_PIN, fileName, &module)) return module;
  module = loadSystemLibrary(fileName);
  return module ? module : loadOnOwnThread(fileName);
}

// Ends the program as the loader would have refused to start it.
[[noreturn]] void missingImport(const wchar_t* fileName, const char* functionName) {
  std::wstring text;
  if (functionName) {
    text = L"The procedure entry point ";
    for (const char* c = functionName; *c; ++c) text += static_cast<wchar_t>(*c);
    text += L" could not be located in ";
  } else {
    text = L"The library could not be loaded: ";
  }
  text += fileName;
  text += L".";
  FatalAppExitW(0, text.c_str());
  ExitProcess(1);
}

}  // namespace

void* bindLazyImport(LazyLibrary& library, const char* functionName) {
  // Two threads binding at once both load the library (the loader counts the second load) and
  // store the same handle and address; nothing else is shared.
  HMODULE module = library.handle.load(std::memory_order_acquire);
  if (!module) {
    module = libraryFor(library.fileName);
    if (!module) missingImport(library.fileName, nullptr);
    library.handle.store(module, std::memory_order_release);
  }
  void* function = reinterpret_cast<void*>(GetProcAddress(module, functionName));
  if (!function) missingImport(library.fileName, functionName);
  return function;
}

void loadLibraryInBackground(const wchar_t* fileName) {
  // The thread runs on by itself; its handle is closed here.
  const UniqueHandle thread(CreateThread(nullptr, 0, &loadForGood, const_cast<wchar_t*>(fileName), 0, nullptr));
}

}  // namespace rp
