#pragma once
// Small checks that end-to-end tests make after a real installation: the uninstall key, file
// contents and registry texts; the temporary folder of a test.
#include <windows.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rp::test {

inline const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

// A shell folder of this user (or of all users) by its CSIDL number; empty when the system has none.
inline std::wstring shellFolder(int csidl) {
  wchar_t buffer[MAX_PATH] = {};
  SHGetFolderPathW(nullptr, csidl, nullptr, SHGFP_TYPE_CURRENT, buffer);
  return buffer;
}

// ASCII text widened character by character (product names, file names of the tests).
inline std::wstring wide(const std::string& s) { return std::wstring(s.begin(), s.end()); }

// The file's bytes, or "<missing>" when it cannot be read.
inline std::string readText(const std::filesystem::path& p) {
  std::ifstream in(p, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return in ? s.str() : std::string("<missing>");
}

// A REG_SZ value under HKEY_LOCAL_MACHINE, or "<missing>".
inline std::wstring registryText(const std::wstring& key, const wchar_t* name) {
  wchar_t buffer[4096];
  DWORD size = sizeof buffer;
  if (RegGetValueW(HKEY_LOCAL_MACHINE, key.c_str(), name, RRF_RT_REG_SZ, nullptr, buffer, &size) != ERROR_SUCCESS)
    return L"<missing>";
  return buffer;
}

// True when the key exists under HKEY_LOCAL_MACHINE.
inline bool keyExists(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, path.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
  RegCloseKey(key);
  return true;
}

// Gives the test (and the programs it starts) a temporary folder of its own: uninstallers remove
// themselves through a batch with one fixed name there, so parallel tests must not share it.
inline void useOwnTempFolder(const std::string& name) {
  const std::filesystem::path temp = std::filesystem::path("C:\\rp-e2e") / ("temp-" + name);
  std::error_code ec;
  std::filesystem::create_directories(temp, ec);
  SetEnvironmentVariableW(L"TMP", temp.c_str());
  SetEnvironmentVariableW(L"TEMP", temp.c_str());
}

}  // namespace rp::test
