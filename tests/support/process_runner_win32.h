#pragma once
// Starts a Windows program with an exact command line (CreateProcessW), waits for it with a
// timeout and reads its exit code. Wine would rebuild a command line given as Unix arguments, so
// tests of command-line handling start the program from here.
#include <windows.h>

#include <optional>
#include <string>

namespace rp::test {

class RunningProcess {
 public:
  // commandLine is passed to the program exactly as given (its first token should be the program).
  // Empty program: the system takes the program from the command line's first token, as it does
  // for a command stored in the registry. Empty workingFolder: the caller's.
  static std::optional<RunningProcess> start(const std::wstring& program, const std::wstring& commandLine,
                                             const std::wstring& workingFolder = L"");
  RunningProcess(RunningProcess&& other) noexcept;
  RunningProcess& operator=(RunningProcess&& other) noexcept;
  RunningProcess(const RunningProcess&) = delete;
  RunningProcess& operator=(const RunningProcess&) = delete;
  ~RunningProcess();  // ends a program that is still running

  DWORD id() const { return id_; }
  HANDLE handle() const { return process_; }
  // True when the program has ended within the timeout.
  bool wait(DWORD timeoutMs);
  bool running() const;
  // The exit code once the program has ended.
  std::optional<DWORD> exitCode() const;
  void terminate(UINT code = 99);

 private:
  RunningProcess(HANDLE process, DWORD id) : process_(process), id_(id) {}
  HANDLE process_ = nullptr;
  DWORD id_ = 0;
};

struct ProcessResult {
  bool started = false;
  bool ended = false;     // within the timeout (a program still running then is terminated)
  DWORD exitCode = 0;
};
ProcessResult runProcess(const std::wstring& program, const std::wstring& commandLine, DWORD timeoutMs = 60000);

// The folder of the running test program (build/windows), with a trailing backslash, and paths of
// programs built there.
std::wstring buildFolder();
std::wstring setupProgramPath();                 // ramparton-setup.exe
std::wstring toolProgramPath(const std::wstring& name);  // tests/tools/<name>.cpp -> <name>.exe
// "\"path\"" for command lines.
std::wstring quotedPath(const std::wstring& path);

// While it lives, windows that this thread creates use ramparton-setup.exe's manifest (its common
// controls, which draw a picture beside a button's text), as they do in the installer.
class SetupManifestScope {
 public:
  SetupManifestScope();
  ~SetupManifestScope();
  SetupManifestScope(const SetupManifestScope&) = delete;
  SetupManifestScope& operator=(const SetupManifestScope&) = delete;
  bool active() const { return cookie_ != 0; }

 private:
  HANDLE context_ = INVALID_HANDLE_VALUE;
  ULONG_PTR cookie_ = 0;
};

}  // namespace rp::test
