#pragma once
// The window, shell and COM libraries (and the file-version library) are bound at their first call,
// not when the process starts: under Wine each one costs a millisecond or more to load, and the
// window library initialises the fonts, while a silent installation needs few of them (and none of
// some) before its files are written. The program's import slots for these libraries come from
// scripts/lazy_imports.py, which generates them from the runtime's own libraries; the first call
// through a slot lands here.
#include <windows.h>

#include <atomic>

namespace rp {

// One library bound lazily: its file name and, once loaded, its handle (threads may bind at once).
struct LazyLibrary {
  const wchar_t* fileName;
  std::atomic<HMODULE> handle{nullptr};
};

// Loads the library from the system folder on its first use and returns the function's address.
// A library or function the system lacks ends the program as a missing import would have kept it
// from starting, with a message naming both.
void* bindLazyImport(LazyLibrary& library, const char* functionName);

// Starts loading a library on a thread of its own, so that its start-up runs while this thread
// goes on; a later bind of the same library waits for the loader if it has not finished.
void loadLibraryInBackground(const wchar_t* fileName);

}  // namespace rp
