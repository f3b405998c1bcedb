#include "engine/interim_win32.h"

#include <windows.h>

#include <vector>

namespace rp::interim {

namespace {
const wchar_t* w(std::u16string_view s) { return reinterpret_cast<const wchar_t*>(s.data()); }

std::string toCodePage(UINT codePage, std::u16string_view wide, BOOL* lossy = nullptr) {
  if (wide.empty()) return {};
  DWORD flags = 0;
  BOOL used = FALSE;
  BOOL* usedPtr = (codePage == CP_UTF8) ? nullptr : &used;
  int n = WideCharToMultiByte(codePage, flags, w(wide), static_cast<int>(wide.size()), nullptr, 0,
                              nullptr, usedPtr);
  std::string out(static_cast<size_t>(n), '\0');
  WideCharToMultiByte(codePage, flags, w(wide), static_cast<int>(wide.size()), out.data(), n,
                      codePage == CP_UTF8 ? nullptr : "?", usedPtr);
  if (lossy) *lossy = used;
  return out;
}

std::u16string fromCodePage(UINT codePage, std::string_view text) {
  if (text.empty()) return {};
  int n = MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
  std::u16string out(static_cast<size_t>(n), u'\0');
  MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()),
                      reinterpret_cast<wchar_t*>(out.data()), n);
  return out;
}

std::string& logBuffer() {
  static std::string text;
  return text;
}
}  // namespace

std::string narrowPath(std::u16string_view wide) {
  bool ascii = true;
  for (char16_t c : wide)
    if (c >= 128) ascii = false;
  if (ascii) return std::string(wide.begin(), wide.end());
  BOOL lossy = FALSE;
  std::string ansiForm = toCodePage(CP_ACP, wide, &lossy);
  if (!lossy && fromCodePage(CP_ACP, ansiForm) == wide) return ansiForm;
  return "|" + toCodePage(CP_UTF8, wide);
}

std::u16string widePath(std::string_view narrow) {
  if (!narrow.empty() && narrow[0] == '|') return fromCodePage(CP_UTF8, narrow.substr(1));
  return fromCodePage(CP_ACP, narrow);
}

std::string ansi(std::u16string_view wide) { return toCodePage(CP_ACP, wide); }
std::u16string fromAnsi(std::string_view narrow) { return fromCodePage(CP_ACP, narrow); }
std::string utf8(std::u16string_view wide) { return toCodePage(CP_UTF8, wide); }
std::u16string fromUtf8(std::string_view text) { return fromCodePage(CP_UTF8, text); }
std::u16string fromCp1252(std::string_view text) { return fromCodePage(1252, text); }

std::u16string lowerInvariant(std::u16string_view text) {
  std::u16string out(text);
  if (!out.empty())
    LCMapStringW(LOCALE_INVARIANT, LCMAP_LOWERCASE, w(text), static_cast<int>(text.size()),
                 reinterpret_cast<wchar_t*>(out.data()), static_cast<int>(out.size()));
  return out;
}

std::string fileSetKey(std::u16string_view path) { return narrowPath(lowerInvariant(path)); }

std::string systemErrorText(uint32_t error) {
  wchar_t* buffer = nullptr;
  DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                               FORMAT_MESSAGE_IGNORE_INSERTS,
                           nullptr, error, 0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
  std::u16string text;
  if (n && buffer) text.assign(reinterpret_cast<char16_t*>(buffer), n);
  if (buffer) LocalFree(buffer);
  while (!text.empty() && (text.back() == u'\r' || text.back() == u'\n' || text.back() == u' '))
    text.pop_back();
  if (text.empty()) return "Error " + std::to_string(error);
  return ansi(text);
}

std::string lastErrorText() { return systemErrorText(GetLastError()); }

void runLog(std::string_view text) { logBuffer() += utf8(fromCp1252(text)); }
void runLogWide(std::u16string_view text) { logBuffer() += utf8(text); }
const std::string& runLogText() { return logBuffer(); }
void clearRunLog() { logBuffer().clear(); }

std::u16string expandPathVariables(std::u16string_view text) {
  std::u16string source(text);
  DWORD n = ExpandEnvironmentStringsW(w(source), nullptr, 0);
  if (n == 0) return source;
  std::u16string out(n, u'\0');
  ExpandEnvironmentStringsW(w(source), reinterpret_cast<wchar_t*>(out.data()), n);
  out.resize(n - 1);
  return out;
}

std::u16string languageString(int number) { return u"[" + fromAnsi(std::to_string(number)) + u"]"; }

std::string encodeBatchText(std::u16string_view text) {
  BOOL lossy = FALSE;
  std::string cp = toCodePage(1252, text, &lossy);
  if (!lossy) return "@chcp 1252 >nul\r\n" + cp;
  return "@chcp 65001 >nul\r\n" + utf8(text);
}

bool startHiddenCommand(std::u16string_view batchPath) {
  wchar_t comspec[MAX_PATH];
  DWORD n = GetEnvironmentVariableW(L"ComSpec", comspec, MAX_PATH);
  std::wstring interpreter = (n > 0 && n < MAX_PATH) ? std::wstring(comspec) : L"cmd.exe";
  std::wstring path(batchPath.begin(), batchPath.end());
  wchar_t shortPath[MAX_PATH];
  DWORD s = GetShortPathNameW(path.c_str(), shortPath, MAX_PATH);
  std::wstring commandLine = L"\"" + interpreter + L"\" /c " + ((s > 0 && s < MAX_PATH) ? shortPath : path);
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESHOWWINDOW;
  si.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION pi{};
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr,
                      nullptr, &si, &pi))
    return false;
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return true;
}

bool isNtFamily() { return (GetVersion() & 0x80000000u) == 0; }

}  // namespace rp::interim

namespace rp::interim {
void corruptInstaller(int code) {
  std::wstring text = L"The installer is corrupt. Error code " + std::to_wstring(code);
  MessageBoxW(nullptr, text.c_str(), L"Setup", MB_OK | MB_ICONERROR);
  ExitProcess(1);
}
}  // namespace rp::interim
