#pragma once
// One product installed and uninstalled for real in an end-to-end test: the project is built with
// the builder library, installed silently into C:\rp-e2e\<product>, and removed again through the
// uninstaller it left (/u:"name" /a). Each product gets its own folders and temporary folder, so
// tests can run in parallel.
#include <windows.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <memory>
#include <string>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/e2e_checks_win32.h"
#include "tests/support/installer_builder.h"
#include "tests/support/process_runner_win32.h"

namespace rp::test {

class ProductRun {
 public:
  explicit ProductRun(const std::string& name)
      : product(name), folder(std::filesystem::path("C:\\rp-e2e") / name),
        project(std::make_unique<InstallerProject>(name)) {
    removeTraces();
    project->json()["product"]["uninstallKey"] = name;
    project->json()["options"]["flags"] = "0x44";
    const std::filesystem::path temp = std::filesystem::path("C:\\rp-e2e") / ("temp-" + name);
    std::error_code ec;
    std::filesystem::create_directories(temp, ec);
    SetEnvironmentVariableW(L"TMP", temp.c_str());
    SetEnvironmentVariableW(L"TEMP", temp.c_str());
  }
  ~ProductRun() { removeTraces(); }
  ProductRun(const ProductRun&) = delete;
  ProductRun& operator=(const ProductRun&) = delete;

  // Builds and installs silently; true when the installer ended (with any code).
  bool install(const std::wstring& options = L"") {
    BuiltInstaller setup = project->build();
    EXPECT_TRUE(setup.ok) << setup.error;
    if (!setup.ok) return false;
    const std::wstring line =
        L"\"" + setup.path.wstring() + L"\" /silent /d:\"" + folder.wstring() + L"\"" + options;
    ProcessResult r = runProcess(setup.path.wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r.started && r.ended;
  }
  // Runs the uninstaller in automatic mode; its exit code.
  DWORD uninstall() {
    const std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\" /a";
    ProcessResult r = runProcess(uninstaller().wstring(), line, 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r.exitCode;
  }

  // Runs the uninstaller without /a, answering each box with what `answer` returns.
  AnsweredRun uninstallAnswering(std::function<int(const DialogSnapshot&)> answer) {
    const std::wstring line = L"\"" + uninstaller().wstring() + L"\" /u:\"" + wide(product) + L"\"";
    AnsweredRun r = runAnsweringDialogs(uninstaller().wstring(), line, std::move(answer), 120000);
    EXPECT_TRUE(r.started && r.ended);
    return r;
  }

  std::wstring uninstallKey() const { return kUninstallKey + wide(product); }
  std::filesystem::path uninstallFolder() const { return folder / "Uninstall"; }
  std::filesystem::path uninstaller() const { return uninstallFolder() / "uninstall.exe"; }
  std::string installLog() const { return readText(uninstallFolder() / "Install.log"); }
  std::string uninstallData() const { return readText(uninstallFolder() / "Uninstall.DAT"); }

  std::string product;
  std::filesystem::path folder;
  std::unique_ptr<InstallerProject> project;

 private:
  void removeTraces() {
    RegDeleteTreeW(HKEY_LOCAL_MACHINE, uninstallKey().c_str());
    RegDeleteKeyW(HKEY_LOCAL_MACHINE, uninstallKey().c_str());
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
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
