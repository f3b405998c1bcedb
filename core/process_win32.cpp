#include "core/process_win32.h"

#include <shellapi.h>
#include <exdisp.h>
#include <shldisp.h>
#include <shlobj.h>
#include <shlwapi.h>

#include "core/fatal.h"
#include "core/file.h"
#include "core/message_pump_win32.h"
#include "core/ole_win32.h"
#include "core/text.h"

namespace rp {
namespace {

// Milliseconds of one wait slice in launch. A larger value makes the waiting thread's windows
// react later, a smaller one wakes the thread more often.
constexpr DWORD kPumpInterval = 75;
// Bounds one pump call, so that a steady stream of messages can't keep launch from looking at the
// process handle again.
constexpr int kPumpLimit = 100;

bool g_pumpStop = false;

// The Windows calls tell an absent argument (null) from an empty string. The pointer leads into
// `text`, so it holds only while that string lives unchanged.
const wchar_t* orNull(const std::u16string& text) { return text.empty() ? nullptr : asWide(text); }

// True when the folder exists: the process can make it its current folder (or is refused access).
bool isUsableFolder(const std::u16string& folder) {
  if (isBlankText(folder)) return false;
  wchar_t previous[MAX_PATH * 2] = {};
  DWORD n = GetCurrentDirectoryW(MAX_PATH * 2, previous);
  if (SetCurrentDirectoryW(asWide(folder))) {
    // The probe moves the current folder of the whole process, so it is put back at once. n is 0
    // when the old folder could not be read, and then there is nothing to restore.
    if (n) SetCurrentDirectoryW(previous);
    return true;
  }
  return GetLastError() == ERROR_ACCESS_DENIED;
}

// Does the work of LaunchProcess, which catches what the string operations here may throw.
// LaunchPumpMessages has an effect only together with LaunchWait.
uint32_t launch(const std::u16string& commandLine, uint32_t options, const std::u16string& workingFolder,
                uint32_t* processId) {
  if (processId) *processId = 0;
  if (commandLine.empty()) {
    SetLastError(ERROR_INVALID_PARAMETER);
    return LaunchNotStarted;
  }
  std::u16string folder = workingFolder;
  // A folder given by the caller wins. The derived one is tried only for blank text, and is
  // dropped when unusable because CreateProcessW fails outright on a folder it can't enter.
  if ((options & LaunchDefaultFolder) && isBlankText(folder)) {
    folder = commandFolderCandidate(commandLine);
    if (!isUsableFolder(folder)) folder.clear();
  }
  // Text of blanks alone would be passed on as a folder name. Once cleared, orNull makes it null
  // and the child inherits the current folder.
  if (isBlankText(folder)) folder.clear();

  // CreateProcessW may write into its command line buffer, so it gets a private copy;
  // `commandLine` is also needed unchanged for the failure text.
  std::u16string mutableLine = commandLine;
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  if (options & LaunchHidden) {
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
  }
  PROCESS_INFORMATION info = {};
  SetLastError(ERROR_SUCCESS);
  // With no separate program name, Windows takes the program from the start of the line, so a
  // program path with blanks must come already quoted. FALSE keeps our inheritable handles out of
  // the child.
  BOOL started = CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(mutableLine.data()), nullptr, nullptr, FALSE,
                                NORMAL_PRIORITY_CLASS, nullptr, orNull(folder), &startup, &info);
  if (!started) {
    // Taken before the text is built and the box is shown, since the calls behind them may change
    // the last error that the caller is told to look at.
    DWORD error = GetLastError();
    if (options & LaunchReportFailure) {
      std::u16string text = u"Unable to create process:\r\n" + commandLine + u"\r\n\r\n" + narrowToUtf16(systemErrorText(error));
      MessageBoxW(nullptr, asWide(text), L"Error", MB_OK | MB_ICONERROR);
      SetLastError(error);
    }
    return LaunchNotStarted;
  }
  if (processId) *processId = info.dwProcessId;
  // Stays the result when no wait was asked for, and also when the exit code can't be read after
  // the wait.
  uint32_t result = LaunchNoExitCode;
  if ((options & LaunchWait) && info.hProcess) {
    // Each 75 ms time-out gives way to one pump call, and any other wait result ends the loop.
    // With the stop flag set the pump returns 0 at once, yet the loop still runs until the child
    // ends.
    if (options & LaunchPumpMessages) {
      while (WaitForSingleObject(info.hProcess, kPumpInterval) == WAIT_TIMEOUT) PumpPendingMessages();
    } else {
      WaitForSingleObject(info.hProcess, INFINITE);
    }
    DWORD code = 0;
    if (GetExitCodeProcess(info.hProcess, &code)) result = code;
  }
  // Closing the handles doesn't end the child; one started without waiting simply runs on.
  if (info.hProcess) CloseHandle(info.hProcess);
  if (info.hThread) CloseHandle(info.hThread);
  return result;
}


// Gives the decoded bytes in `bytes` and the same bytes read as UTF-8 as the result.
// ShellRunNarrow needs both, because the bytes may be a name in the narrow code page or in UTF-8.
std::u16string percentDecoded(const std::string& text, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    auto hex = [](char c) -> int {
      if (c >= '0' && c <= '9') return c - '0';
      if (c >= 'a' && c <= 'f') return c - 'a' + 10;
      if (c >= 'A' && c <= 'F') return c - 'A' + 10;
      return -1;
    };
    // The length test comes first so that both digits lie inside the text. "%2F" becomes 2 * 16 +
    // 15 = 47, a slash; "a%2" and "50%zz" keep their percent sign.
    if (text[i] == '%' && i + 2 < text.size() && hex(text[i + 1]) >= 0 && hex(text[i + 2]) >= 0) {
      bytes += char(hex(text[i + 1]) * 16 + hex(text[i + 2]));
      i += 2;
    } else {
      bytes += text[i];
    }
  }
  return utf8ToUtf16(bytes);
}

// A folder doesn't count as a file, so an address naming a folder goes on to the wide call in
// ShellRunNarrow.
bool narrowFileExists(const std::string& path) {
  DWORD attributes = GetFileAttributesA(path.c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

}  // namespace

// Lets no exception out: a failed allocation, for example, comes back as LaunchNotStarted with
// E_UNEXPECTED as the last error.
uint32_t LaunchProcess(const std::u16string& commandLine, uint32_t options, const std::u16string& workingFolder,
                       uint32_t* processId) {
  try {
    return launch(commandLine, options, workingFolder, processId);
  } catch (...) {
    SetLastError(DWORD(E_UNEXPECTED));
    return LaunchNotStarted;
  }
}

std::u16string ownProgramPath() {
  std::u16string path(MAX_PATH, u'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, asWide(path), static_cast<DWORD>(path.size()));
    // A path that was cut fills the buffer and returns its whole size, so only a smaller count is
    // complete; otherwise the buffer grows from 260 to 520, 1040 and so on. A failed call returns
    // 0 and gives an empty path.
    if (n < path.size()) {
      path.resize(n);
      return path;
    }
    path.resize(path.size() * 2);
  }
}

namespace {
// The 9x family reports itself with the high bit of the version word (the NT family never does).
bool runningOn9xFamily() { return (GetVersion() & 0x80000000u) != 0; }
}  // namespace

std::u16string CommandInterpreterPath() {
  wchar_t expanded[MAX_PATH * 2] = {};
  DWORD n = ExpandEnvironmentStringsW(L"%comspec%", expanded, MAX_PATH * 2);
  // The count includes the terminator; one above the buffer size means that the text did not fit
  // and can't be used.
  if (n > 0 && n <= MAX_PATH * 2) {
    std::u16string text = fromWide(expanded);
    // An undefined variable comes back unexpanded, as the literal "%comspec%", and must not be
    // taken for a path.
    if (!text.empty() && !equalsIgnoreCase(text, u"%comspec%")) return text;
  }
  wchar_t folder[MAX_PATH] = {};
  if (runningOn9xFamily()) {
    UINT length = GetWindowsDirectoryW(folder, MAX_PATH);
    std::u16string path = fromWide(folder, length);
    // A root folder such as "C:\" already ends with the backslash, other folders don't.
    if (!path.empty() && path.back() != u'\\') path += u'\\';
    return path + u"command.com";
  }
  std::u16string path;
  // On 64-bit Windows this is the folder of the 32-bit system files. If the shell can't name it,
  // the ordinary system folder is used below.
  if (SUCCEEDED(SHGetFolderPathW(nullptr, CSIDL_SYSTEMX86, nullptr, SHGFP_TYPE_CURRENT, folder)) && folder[0])
    path = fromWide(folder);
  if (path.empty()) {
    UINT length = GetSystemDirectoryW(folder, MAX_PATH);
    path = fromWide(folder, length);
  }
  if (!path.empty() && path.back() != u'\\') path += u'\\';
  return path + u"cmd.exe";
}

bool StartHiddenCommand(const std::u16string& path) {
  try {
    std::u16string shortPath = path;
    DWORD n = GetShortPathNameW(asWide(path), nullptr, 0);
    if (n > 0) {
      std::u16string buffer(n, u'\0');
      DWORD m = GetShortPathNameW(asWide(path), reinterpret_cast<wchar_t*>(buffer.data()), n);
      if (m > 0 && m < n) shortPath = buffer.substr(0, m);
    }
    // Without a short form a path with blanks would be cut at the first blank: quote it then.
    if (shortPath.find(u' ') != std::u16string::npos) shortPath = u"\"" + shortPath + u"\"";
    std::u16string commandLine = u"\"" + CommandInterpreterPath() + u"\" /c " + shortPath;
    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESHOWWINDOW;
    startup.wShowWindow = SW_HIDE;
    PROCESS_INFORMATION info = {};
    if (CreateProcessW(nullptr, reinterpret_cast<wchar_t*>(commandLine.data()), nullptr, nullptr, FALSE,
                       CREATE_NEW_CONSOLE, nullptr, nullptr, &startup, &info)) {
      CloseHandle(info.hProcess);
      CloseHandle(info.hThread);
      return true;
    }
    ensureOle();
    INT_PTR result = reinterpret_cast<INT_PTR>(ShellExecuteW(nullptr, L"open", asWide(path), nullptr, nullptr, SW_HIDE));
    return result > 32;
  } catch (...) {
    return false;
  }
}

bool ShellRun(const std::u16string& file, const std::u16string& parameters, const std::u16string& folder,
              const std::u16string& verb, int show) {
  ensureOle();
  if (file.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  SetLastError(ERROR_SUCCESS);
  bool ok = shellExecuteWithElevationRetry(verb, [&](std::u16string_view useVerb) {
    std::u16string verbText(useVerb);
    return reinterpret_cast<std::intptr_t>(ShellExecuteW(nullptr, orNull(verbText), asWide(file), orNull(parameters),
                                                         orNull(folder), show));
  });
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok;
}

bool ShellRunNarrow(const std::string& file, const std::string& parameters, const std::string& folder,
                    const std::string& verb, int show) {
  ensureOle();
  if ((!file.empty() && file[0] == '|') || (!folder.empty() && folder[0] == '|'))
    return ShellRun(fromNarrowPath(file), fromNarrowPath(parameters), fromNarrowPath(folder),
                    fromNarrowPath(verb), show);
  std::string target = file;
  static const char kFilePrefix[] = "file:///";
  if (target.compare(0, sizeof kFilePrefix - 1, kFilePrefix) == 0) {
    std::string rest = target.substr(sizeof kFilePrefix - 1);
    if (narrowFileExists(rest)) {
      target = rest;
    } else {
      std::string decodedBytes;
      std::u16string decodedWide = percentDecoded(rest, decodedBytes);
      if (narrowFileExists(decodedBytes)) {
        target = decodedBytes;
      } else {
        return ShellRun(decodedWide, narrowToUtf16(parameters), narrowToUtf16(folder),
                        narrowToUtf16(verb), show);
      }
    }
  }
  if (target.empty()) {
    SetLastError(ERROR_INVALID_NAME);
    return false;
  }
  auto narrowOrNull = [](const std::string& text) { return text.empty() ? nullptr : text.c_str(); };
  SetLastError(ERROR_SUCCESS);
  bool ok = shellExecuteWithElevationRetry(narrowToUtf16(verb), [&](std::u16string_view useVerb) {
    std::string verbText = useVerb == std::u16string_view(u"runas") ? std::string("runas") : verb;
    return reinterpret_cast<std::intptr_t>(ShellExecuteA(nullptr, narrowOrNull(verbText), target.c_str(),
                                                         narrowOrNull(parameters), narrowOrNull(folder), show));
  });
  if (ok) SetLastError(ERROR_SUCCESS);
  return ok;
}

HRESULT LaunchAsDesktopUser(const std::u16string& file, const std::u16string& arguments, const std::u16string& folder,
                            const std::u16string& verb, int show) {
  static const CLSID kShellWindows = {0x9BA05972, 0xF6A8, 0x11CF, {0xA4, 0x42, 0x00, 0xA0, 0xC9, 0x0A, 0x8F, 0x39}};
  static const IID kIShellWindows = {0x85CB6900, 0x4D95, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
  static const GUID kTopLevelBrowser = {0x4C96BE40, 0x915C, 0x11CF, {0x99, 0xD3, 0x00, 0xAA, 0x00, 0x4A, 0xE8, 0x37}};
  static const IID kIShellBrowser = {0x000214E2, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
  static const IID kIShellFolderViewDual = {0xE7A1AF80, 0x4D96, 0x11CF, {0x96, 0x0C, 0x00, 0x80, 0xC7, 0xF4, 0xEE, 0x85}};
  static const IID kIShellDispatch2 = {0xA4C6892C, 0x3BA9, 0x11D2, {0x9D, 0xEA, 0x00, 0xC0, 0x4F, 0xB1, 0x61, 0x62}};
  ensureOle();

  IShellWindows* windows = nullptr;
  IDispatch* desktop = nullptr;
  IServiceProvider* provider = nullptr;
  IShellBrowser* browser = nullptr;
  IShellView* view = nullptr;
  IDispatch* background = nullptr;
  IShellFolderViewDual* folderView = nullptr;
  IDispatch* application = nullptr;
  IShellDispatch2* shell = nullptr;

  HRESULT hr = CoCreateInstance(kShellWindows, nullptr, CLSCTX_ALL, kIShellWindows, reinterpret_cast<void**>(&windows));
  if (SUCCEEDED(hr)) {
    VARIANT location;
    VariantInit(&location);
    location.vt = VT_I4;
    location.lVal = CSIDL_DESKTOP;
    VARIANT root;
    VariantInit(&root);
    long hwnd = 0;
    hr = windows->FindWindowSW(&location, &root, SWC_DESKTOP, &hwnd, SWFO_NEEDDISPATCH, &desktop);
    if (hr == S_FALSE || (SUCCEEDED(hr) && !desktop)) hr = E_FAIL;  // no desktop window
  }
  if (SUCCEEDED(hr)) hr = desktop->QueryInterface(IID_IServiceProvider, reinterpret_cast<void**>(&provider));
  if (SUCCEEDED(hr)) hr = provider->QueryService(kTopLevelBrowser, kIShellBrowser, reinterpret_cast<void**>(&browser));
  if (SUCCEEDED(hr)) hr = browser->QueryActiveShellView(&view);
  if (SUCCEEDED(hr) && !view) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = view->GetItemObject(SVGIO_BACKGROUND, IID_IDispatch, reinterpret_cast<void**>(&background));
  if (SUCCEEDED(hr) && !background) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = background->QueryInterface(kIShellFolderViewDual, reinterpret_cast<void**>(&folderView));
  if (SUCCEEDED(hr)) hr = folderView->get_Application(&application);
  if (SUCCEEDED(hr) && !application) hr = E_NOINTERFACE;
  if (SUCCEEDED(hr)) hr = application->QueryInterface(kIShellDispatch2, reinterpret_cast<void**>(&shell));
  if (SUCCEEDED(hr)) {
    AllowSetForegroundWindow(ASFW_ANY);
    auto textVariant = [](const std::u16string& text) {
      VARIANT v;
      VariantInit(&v);
      v.vt = VT_BSTR;
      v.bstrVal = SysAllocStringLen(asWide(text), UINT(text.size()));
      return v;
    };
    VARIANT vArguments = textVariant(arguments), vFolder = textVariant(folder), vVerb = textVariant(verb);
    VARIANT vShow;
    VariantInit(&vShow);
    vShow.vt = VT_I4;
    vShow.lVal = show;
    BSTR bFile = SysAllocStringLen(asWide(file), UINT(file.size()));
    hr = shell->ShellExecute(bFile, vArguments, vFolder, vVerb, vShow);
    SysFreeString(bFile);
    VariantClear(&vArguments);
    VariantClear(&vFolder);
    VariantClear(&vVerb);
  }
  if (shell) shell->Release();
  if (application) application->Release();
  if (folderView) folderView->Release();
  if (background) background->Release();
  if (view) view->Release();
  if (browser) browser->Release();
  if (provider) provider->Release();
  if (desktop) desktop->Release();
  if (windows) windows->Release();
  return hr;
}

// `process` needs the right to terminate. Ending this process in this way runs no destructors or
// exit handlers.
bool TerminateProcessOrSelf(HANDLE process, uint32_t exitCode) {
  return TerminateProcess(process ? process : GetCurrentProcess(), exitCode) != FALSE;
}

// The stop flag is read before each message, so a window procedure that sets it ends the loop once
// its own message is done.
int PumpPendingMessages() {
  int dispatched = 0;
  // User input is dropped while waiting.
  for (int i = 0; i < kPumpLimit && !g_pumpStop && dispatchNextMessage(true); ++i) ++dispatched;
  return dispatched;
}

// The flag stays as set: a caller that stopped the pump must clear it before a later wait with
// LaunchPumpMessages, or that wait dispatches nothing.
void setMessagePumpStopFlag(bool stop) { g_pumpStop = stop; }
bool messagePumpStopFlag() { return g_pumpStop; }

// The shutdown privilege is normally present but disabled, and ExitWindowsEx needs it enabled.
// Failures while enabling it aren't reported by themselves; they show when the request is refused.
// The shutdown proceeds in the background, so the call can return true while this program is still
// running.
bool RestartSystem() {
  HANDLE token = nullptr;
  if (OpenProcessToken(GetCurrentProcess(), TOKEN_ADJUST_PRIVILEGES | TOKEN_QUERY, &token)) {
    TOKEN_PRIVILEGES privileges = {};
    privileges.PrivilegeCount = 1;
    privileges.Privileges[0].Attributes = SE_PRIVILEGE_ENABLED;
    if (LookupPrivilegeValueW(nullptr, SE_SHUTDOWN_NAME, &privileges.Privileges[0].Luid))
      AdjustTokenPrivileges(token, FALSE, &privileges, 0, nullptr, nullptr);
    CloseHandle(token);
  }
  return ExitWindowsEx(EWX_REBOOT, SHTDN_REASON_MAJOR_APPLICATION | SHTDN_REASON_MINOR_INSTALLATION |
                                       SHTDN_REASON_FLAG_PLANNED) != FALSE;
}

}  // namespace rp
