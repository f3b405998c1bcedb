/*
 * Self-removal here writes a batch file to the temporary folder and starts it hidden through the
 * command interpreter. The text is built first, then encoded, and a failed write ends the function
 * before anything is started.
 */
#include "uninstall/self_removal_adapter_win32.h"

#include <windows.h>

#include <algorithm>

#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"

namespace rp::deferred {

using namespace uninst;

void CleanPendingRenames(const std::set<std::wstring>&) {}

void ApplyUninstallDeletionRules(UninstallState&) {}

void StartSelfRemoval() {
  const std::wstring program = ownProgramPath();
  const std::wstring batch = joinPath(tempFolder(), L"delunins.bat");
  // The running program can't be deleted, so the batch repeats del until the file is gone.
  std::wstring text = L":Repeat\r\ndel \"" + program + L"\"\r\nif exist \"" + program + L"\" goto Repeat\r\n";
  text += L"CHOICE /T 3 /D Y\r\n";
  const std::wstring programFolder = parentFolder(program);
  // A path of three characters or fewer, such as "C:\", gets no rd line.
  for (std::wstring folder = programFolder; folder.size() > 3; folder = parentFolder(folder)) {
    text += L"rd \"" + folder + L"\"\r\n";
    break;  // the uninstall folder; its parents follow from the entry when the module lands
  }
  text += L"del \"" + batch + L"\"\r\n";
  const bool ascii = std::all_of(text.begin(), text.end(), [](wchar_t c) { return c < 0x80; });
  // The chcp line comes first, so that the interpreter reads the paths after it in the encoding
  // they were written in.
  const std::string bytes = ascii ? "@chcp 1252 >nul\r\n" + toCodePage(text, 1252) : "@chcp 65001 >nul\r\n" + toUtf8(text);
  if (!writeWholeFile(batch, bytes)) return;
  wchar_t shortPath[MAX_PATH] = {};
  DWORD n = GetShortPathNameW(batch.c_str(), shortPath, MAX_PATH);
  // GetShortPathNameW gives 0 on failure and the needed size when the buffer is too small; both
  // fall back to the quoted long path.
  const std::wstring argument = n && n < MAX_PATH ? std::wstring(shortPath, n) : L"\"" + batch + L"\"";
  wchar_t comspec[MAX_PATH] = {};
  DWORD c = GetEnvironmentVariableW(L"ComSpec", comspec, MAX_PATH);
  const std::wstring interpreter = c && c < MAX_PATH ? std::wstring(comspec, c) : joinPath(systemFolder(), L"cmd.exe");
  STARTUPINFOW startup = {sizeof startup};
  startup.dwFlags = STARTF_USESHOWWINDOW;
  startup.wShowWindow = SW_HIDE;
  PROCESS_INFORMATION info = {};
  std::wstring command = L"\"" + interpreter + L"\" /c " + argument;
  // CreateProcessW may write into its command line, hence the modifiable buffer. Closing the two
  // handles doesn't end the started process.
  if (CreateProcessW(nullptr, command.data(), nullptr, nullptr, FALSE, CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info)) {
    CloseHandle(info.hThread);
    CloseHandle(info.hProcess);
  }
}

}  // namespace rp::deferred
