#pragma once
// Small checks that end-to-end tests make after a real installation: the uninstall key, file
// contents and registry texts.
#include <windows.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

namespace rp::test {

inline const std::wstring kUninstallKey = L"Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall\\";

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

}  // namespace rp::test
