#include "engine/interim_win32.h"

#include <windows.h>

#include <vector>

#include "config/path_variables.h"
#include "payload/compare_versions.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/file_version_win32.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "records/install_log.h"
#include "records/language_source.h"
#include "records/uninstall_data.h"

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

std::string narrowPath(std::u16string_view wide) { return toNarrowPath(wide); }

std::u16string widePath(std::string_view narrow) { return fromNarrowPath(narrow); }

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

std::string systemErrorText(uint32_t error) { return rp::systemErrorText(error); }

std::string lastErrorText() { return systemErrorText(GetLastError()); }

void runLog(std::string_view text) { rp::logText(text); }
void runLogWide(std::u16string_view text) { rp::logText(text); }
const std::string& runLogText() {
  logBuffer() = rp::runLog().contents();
  return logBuffer();
}
void clearRunLog() { rp::runLog().closeAndDelete(); }

std::u16string expandPathVariables(std::u16string_view text) {
  std::u16string out(text);
  rp::expandPathVariables(out);
  return out;
}

std::u16string languageString(int number) { return u"[" + fromAnsi(std::to_string(number)) + u"]"; }

std::string encodeBatchText(std::u16string_view text) {
  BOOL lossy = FALSE;
  std::string cp = toCodePage(1252, text, &lossy);
  if (!lossy) return "@chcp 1252 >nul\r\n" + cp;
  return "@chcp 65001 >nul\r\n" + utf8(text);
}

bool startHiddenCommand(std::u16string_view batchPath) { return StartHiddenCommand(std::u16string(batchPath)); }

bool isNtFamily() { return isNTFamily(); }

}  // namespace rp::interim

namespace rp::interim {
void corruptInstaller(int code) {
  std::wstring text = L"The installer is corrupt. Error code " + std::to_wstring(code);
  MessageBoxW(nullptr, text.c_str(), L"Setup", MB_OK | MB_ICONERROR);
  ExitProcess(1);
}
}  // namespace rp::interim

namespace rp::interim {
void addFileEntry(std::string_view narrowPath) { AddUninstallEntry(narrowPath, UninstallEntryKind::FileEntry); }
void addFolderEntry(std::string_view narrowPath) { AddUninstallEntry(narrowPath, UninstallEntryKind::FolderEntry); }
const std::string& uninstallEntryText() { return uninstallRecords().mainEntries(); }
void clearUninstallEntries() { uninstallRecords().clearEntries(); }
std::string languageStringNarrow(int number) {
  BOOL lossy = FALSE;
  return toCodePage(1252, languageString(number), &lossy);
}
}  // namespace rp::interim

namespace rp::interim {
std::string readFileVersion(std::u16string_view path) { return ReadFileVersion(toNarrowPath(path)); }
void showStatus(std::u16string_view) {}
}  // namespace rp::interim

namespace rp::interim {
int compareVersions(std::string_view a, std::string_view b) { return rp::compareVersions(a, b); }
}  // namespace rp::interim

namespace rp::interim {
namespace {
struct ParsedCommandLine {
  bool automatic = false, silent = false;
  std::u16string folder, launch;
  std::string batch[4];
};
// Atoms: /a, /silent, /d:"dir", /r:"program", /b1:"commands" ...; "-" may replace "/".
const ParsedCommandLine& parsed() {
  static ParsedCommandLine p = [] {
    ParsedCommandLine out;
    std::u16string line = reinterpret_cast<const char16_t*>(GetCommandLineW());
    size_t i = 0;
    // skip the program name
    if (!line.empty() && line[0] == u'"') { i = line.find(u'"', 1); i = i == std::u16string::npos ? line.size() : i + 1; }
    else { while (i < line.size() && line[i] != u' ') ++i; }
    while (i < line.size()) {
      while (i < line.size() && line[i] == u' ') ++i;
      if (i >= line.size()) break;
      size_t start = i;
      bool quoted = false;
      while (i < line.size() && (quoted || line[i] != u' ')) { if (line[i] == u'"') quoted = !quoted; ++i; }
      std::u16string atom = line.substr(start, i - start);
      if (atom.empty() || (atom[0] != u'/' && atom[0] != u'-')) continue;
      std::u16string lower = lowerInvariant(atom.substr(1));
      auto value = [&](size_t prefix) {
        std::u16string v = atom.substr(1 + prefix);
        if (v.size() >= 2 && v.front() == u'"' && v.back() == u'"') v = v.substr(1, v.size() - 2);
        return v;
      };
      if (lower == u"a") out.automatic = true;
      else if (lower == u"silent") out.automatic = out.silent = true;
      else if (lower.rfind(u"d:", 0) == 0) out.folder = value(2);
      else if (lower.rfind(u"r:", 0) == 0) out.launch = value(2);
      else if (lower.rfind(u"b1:", 0) == 0) out.batch[1] = ansi(value(3));
      else if (lower.rfind(u"b2:", 0) == 0) out.batch[2] = ansi(value(3));
      else if (lower.rfind(u"b3:", 0) == 0) out.batch[3] = ansi(value(3));
    }
    return out;
  }();
  return p;
}
}  // namespace
bool automaticMode() { return parsed().automatic; }
bool silentMode() { return parsed().silent; }
std::u16string installFolderOverride() { return parsed().folder; }
std::u16string launchOnExitCommand() { return parsed().launch; }
std::string batchArgument(int number) { return number >= 1 && number <= 3 ? parsed().batch[number] : std::string(); }
std::u16string commandLine() { return reinterpret_cast<const char16_t*>(GetCommandLineW()); }
void exitInstaller(int code) { ExitProcess(static_cast<UINT>(code)); }
}  // namespace rp::interim

namespace rp::interim {
bool writeUninstallData(const std::u16string& folder, std::string& errorText) {
  UninstallRecords& records = uninstallRecords();
  records.folder = folder;
  setRecordsLanguageSource([](int number) { return languageString(number); });
  return WriteUninstallData(&errorText);
}
}  // namespace rp::interim
