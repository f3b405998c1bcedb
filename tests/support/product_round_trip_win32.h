#pragma once
// A product installed and uninstalled for real in an end-to-end test: the shared product fixture
// (tests/support/product_install_win32.h) with the uninstaller it left started by /u:"name", and
// the registry checks of the system-integration tests (values read with their exact type and
// bytes).
//
//   class Undo : public rp::test::ProductRoundTripTest {};
//   TEST_F(Undo, Something) {
//     prepareRoundTrip("RpE2eSomething");
//     project->json()["registry"]["entries"] = "...";
//     ASSERT_TRUE(installProduct());
//     EXPECT_EQ(uninstall(), 0u);
//   }
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/product_install_win32.h"
#include "tests/support/process_runner_win32.h"

namespace rp::test {

class ProductRoundTripTest : public ProductInstallTest {
 protected:
  // prepare(name), and a temporary folder of the product's own: the uninstaller's self-removal
  // batch has one fixed name there, and tests run in parallel.
  void prepareRoundTrip(const std::string& name) {
    prepare(name);
    const std::filesystem::path temp = std::filesystem::path("C:\\rp-e2e") / ("temp-" + name);
    std::error_code ec;
    std::filesystem::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
  }
  // Builds and installs silently; true when the installer was built and ran to its end.
  bool installProduct() { return install() != 999; }
  std::filesystem::path uninstaller() const { return uninstallFolder() / "uninstall.exe"; }
  // Runs the uninstaller in automatic mode; its exit code.
  DWORD uninstall() {
    const std::wstring line = quotedPath(uninstaller().wstring()) + L" /u:\"" + wide(product) + L"\" /a";
    ProcessResult r = runProcess(uninstaller().wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r.exitCode;
  }
  // Runs the uninstaller without /a, answering each box with what `answer` returns.
  AnsweredRun uninstallAnswering(std::function<int(const DialogSnapshot&)> answer) {
    const std::wstring line = quotedPath(uninstaller().wstring()) + L" /u:\"" + wide(product) + L"\"";
    AnsweredRun r = runAnsweringDialogs(uninstaller().wstring(), line, std::move(answer), 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r;
  }
};

// A value as the system holds it: its type and its bytes ("missing": type REG_NONE, no bytes,
// found false).
struct RawValue {
  bool found = false;
  DWORD type = REG_NONE;
  std::string bytes;
};
// Read through the native call, which gives the stored bytes exactly (the documented one may add
// a terminator to a string stored without one).
inline RawValue rawValue(HKEY root, const std::wstring& key, const std::wstring& name) {
  struct PartialInformation {
    ULONG titleIndex, type, dataLength;
    UCHAR data[1];
  };
  struct CountedName {
    USHORT length, maximumLength;
    PWSTR buffer;
  };
  using QueryValue = LONG(WINAPI*)(HANDLE, CountedName*, int, void*, ULONG, ULONG*);
  static const auto query = reinterpret_cast<QueryValue>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"ntdll.dll"), "NtQueryValueKey")));
  RawValue value;
  HKEY handle = nullptr;
  if (!query || RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return value;
  std::wstring valueName = name;
  CountedName counted = {USHORT(valueName.size() * 2), USHORT(valueName.size() * 2), valueName.data()};
  std::string buffer(1 << 16, '\0');
  ULONG length = 0;
  if (query(handle, &counted, 2 /* partial information */, buffer.data(), ULONG(buffer.size()), &length) == 0) {
    const auto* info = reinterpret_cast<const PartialInformation*>(buffer.data());
    value.found = true;
    value.type = info->type;
    value.bytes.assign(reinterpret_cast<const char*>(info->data), info->dataLength);
  }
  RegCloseKey(handle);
  return value;
}
inline bool keyExists(HKEY root, const std::wstring& key) {
  HKEY handle = nullptr;
  if (RegOpenKeyExW(root, key.c_str(), 0, KEY_READ, &handle) != ERROR_SUCCESS) return false;
  RegCloseKey(handle);
  return true;
}
// UTF-16 bytes of a text, without a terminator.
inline std::string utf16Bytes(const std::wstring& text) {
  return std::string(reinterpret_cast<const char*>(text.data()), text.size() * 2);
}
inline void setText(HKEY root, const std::wstring& key, const std::wstring& name, const std::wstring& text,
                    DWORD type = REG_SZ) {
  RegSetKeyValueW(root, key.c_str(), name.c_str(), type, text.c_str(), DWORD((text.size() + 1) * sizeof(wchar_t)));
}
inline std::wstring textOf(HKEY root, const std::wstring& key, const std::wstring& name) {
  RawValue v = rawValue(root, key, name);
  if (!v.found) return L"<missing>";
  std::wstring text(reinterpret_cast<const wchar_t*>(v.bytes.data()), v.bytes.size() / 2);
  while (!text.empty() && text.back() == L'\0') text.pop_back();
  return text;
}

}  // namespace rp::test
