/*
 * Reads shortcuts back in three independent ways: through the shell's COM object, from the raw
 * header bytes, and from the output of a Unix tool started under Wine. For the tool, paths are
 * first turned into Unix form, the output comes back through a temporary file, and lnkinfoField
 * picks single values out of it. Failures show in the results, as read left false, -1 or an empty
 * string.
 */
#include "tests/support/shell_link_reader_win32.h"

#include <objbase.h>
#include <objidl.h>
#include <shlobj.h>

#include <filesystem>
#include <fstream>
#include <sstream>

namespace rp::test {
namespace {

std::string unixPathOf(const std::wstring& path) {
  using ToUnix = char*(CDECL*)(LPCWSTR);
  // Only Wine's kernel32 exports this function; on Windows itself the lookup gives null and the
  // path comes back empty, which ends lnkinfoText early.
  static auto toUnix = reinterpret_cast<ToUnix>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"kernel32.dll"), "wine_get_unix_file_name")));
  if (!toUnix) return {};
  char* unix = toUnix(path.c_str());
  if (!unix) return {};
  std::string out = unix;
  // The string comes from the process heap and is the caller's to free, hence the copy first.
  HeapFree(GetProcessHeap(), 0, unix);
  return out;
}

bool fileExists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

}  // namespace

ShellLinkFields readShellLink(const std::wstring& linkPath) {
  ShellLinkFields f;
  IShellLinkW* link = nullptr;
  if (FAILED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                              reinterpret_cast<void**>(&link))))
    return f;
  IPersistFile* file = nullptr;
  if (SUCCEEDED(link->QueryInterface(IID_IPersistFile, reinterpret_cast<void**>(&file))) &&
      SUCCEEDED(file->Load(linkPath.c_str(), STGM_READ))) {
    wchar_t buffer[MAX_PATH * 2] = {};
    // SLGP_RAWPATH gives the path as stored, with environment variables unexpanded.
    link->GetPath(buffer, MAX_PATH * 2, nullptr, SLGP_RAWPATH);
    f.target = buffer;
    // Emptied before each getter, so one that writes nothing leaves an empty field, not the
    // previous field's text.
    buffer[0] = 0;
    link->GetArguments(buffer, MAX_PATH * 2);
    f.arguments = buffer;
    buffer[0] = 0;
    link->GetWorkingDirectory(buffer, MAX_PATH * 2);
    f.workingFolder = buffer;
    buffer[0] = 0;
    int index = -1;
    link->GetIconLocation(buffer, MAX_PATH * 2, &index);
    f.iconFile = buffer;
    f.iconIndex = index;
    int show = -1;
    link->GetShowCmd(&show);
    f.showCommand = show;
    f.read = true;
  }
  // Still null when QueryInterface failed.
  if (file) file->Release();
  link->Release();
  return f;
}

int linkHeaderShowCommand(const std::wstring& linkPath) {
  std::ifstream in(std::filesystem::path(linkPath), std::ios::binary);
  char header[0x40] = {};
  // A file shorter than the 64 header bytes also gives -1.
  if (!in.read(header, sizeof header)) return -1;
  // Low byte first: 07 00 gives 7. The casts keep bytes from 0x80 up from turning negative.
  return static_cast<unsigned char>(header[0x3C]) | (static_cast<unsigned char>(header[0x3D]) << 8);
}

std::string lnkinfoText(const std::wstring& linkPath) {
  const std::string unixLink = unixPathOf(linkPath);
  if (unixLink.empty() || !fileExists(L"Z:\\usr\\bin\\lnkinfo")) return {};
  wchar_t tempFolder[MAX_PATH] = {};
  GetTempPathW(MAX_PATH, tempFolder);
  wchar_t outFile[MAX_PATH] = {};
  GetTempFileNameW(tempFolder, L"lnk", 0, outFile);
  // GetTempFileNameW creates the file; only its unique name is wanted.
  DeleteFileW(outFile);
  const std::wstring done = std::wstring(outFile) + L".done";
  const std::string unixOut = unixPathOf(outFile);
  const std::string unixDone = unixPathOf(done);
  // The Unix child is not followed by the process handle: it renames its output when finished.
  const std::string script = "lnkinfo '" + unixLink + "' > '" + unixOut + "' 2>&1; mv '" + unixOut + "' '" + unixDone + "'";
  std::wstring commandLine = L"/bin/sh -c \"" + std::wstring(script.begin(), script.end()) + L"\"";
  STARTUPINFOW startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  // CreateProcessW may write into the command line, so it gets a modifiable buffer.
  if (!CreateProcessW(L"Z:\\bin\\sh", commandLine.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
    return {};
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  // Waits at most 200 times 50 ms, about ten seconds; after that the open fails and the text is
  // empty.
  for (int i = 0; i < 200 && !fileExists(done); ++i) Sleep(50);
  std::ifstream in(std::filesystem::path(done), std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  in.close();
  DeleteFileW(done.c_str());
  return s.str();
}

std::string lnkinfoField(const std::string& text, const std::string& label) {
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    size_t at = line.find(label);
    if (at == std::string::npos) continue;
    // The first colon after the label ends it, so later ones stay in the value: "Path : C:\a"
    // gives "C:\a".
    size_t colon = line.find(':', at + label.size());
    if (colon == std::string::npos) continue;
    size_t begin = line.find_first_not_of(" \t", colon + 1);
    if (begin == std::string::npos) return {};
    std::string value = line.substr(begin);
    while (!value.empty() && (value.back() == '\r' || value.back() == ' ')) value.pop_back();
    return value;
  }
  return {};
}

}  // namespace rp::test
