#include "core/lazy_imports_win32.h"

#include <gtest/gtest.h>

#include <fstream>
#include <sstream>
#include <string>

namespace rp {
namespace {

void* exported(const wchar_t* library, const char* name) {
  return reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(library), name));
}

// A bind gives the function the library exports, whether the library was loaded already, is
// loaded by the bind, or is still being loaded by the background loader.
TEST(LazyImports, BindGivesTheExportedFunctionAndLoadsTheLibraryWhenNeeded) {
  LazyLibrary loaded{L"kernel32.dll"};
  EXPECT_EQ(bindLazyImport(loaded, "GetTickCount"), exported(L"kernel32.dll", "GetTickCount"));
  EXPECT_NE(loaded.handle.load(), nullptr);

  ASSERT_EQ(GetModuleHandleW(L"mpr.dll"), nullptr) << "the test needs a library nothing has loaded";
  LazyLibrary notLoaded{L"mpr.dll"};
  void* function = bindLazyImport(notLoaded, "WNetGetLastErrorW");
  ASSERT_NE(GetModuleHandleW(L"mpr.dll"), nullptr);
  EXPECT_EQ(function, exported(L"mpr.dll", "WNetGetLastErrorW"));

  ASSERT_EQ(GetModuleHandleW(L"netapi32.dll"), nullptr);
  loadLibraryInBackground(L"netapi32.dll");
  LazyLibrary background{L"netapi32.dll"};
  function = bindLazyImport(background, "NetApiBufferFree");
  EXPECT_EQ(function, exported(L"netapi32.dll", "NetApiBufferFree"));
}

// Every function the runtime binds lazily exists under its name in its library (the names come
// from the import libraries; a wrong one would end the runtime the first time it is called).
TEST(LazyImports, EveryRuntimeSlotBinds) {
  std::ifstream list(RP_BINARY_DIR "/lazy_imports.txt");
  ASSERT_TRUE(list) << RP_BINARY_DIR "/lazy_imports.txt";
  int count = 0;
  std::string line;
  while (std::getline(list, line)) {
    std::istringstream fields(line);
    std::string library, name;
    ASSERT_TRUE(fields >> library >> name) << line;
    const std::wstring wideLibrary(library.begin(), library.end());
    HMODULE module = LoadLibraryW(wideLibrary.c_str());
    ASSERT_NE(module, nullptr) << library;
    EXPECT_NE(GetProcAddress(module, name.c_str()), nullptr) << library << " " << name;
    ++count;
  }
  EXPECT_GT(count, 0);
}

}  // namespace
}  // namespace rp
