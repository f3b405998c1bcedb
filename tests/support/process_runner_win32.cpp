#include "tests/support/process_runner_win32.h"

#include <vector>

namespace rp::test {

std::optional<RunningProcess> RunningProcess::start(const std::wstring& program, const std::wstring& commandLine,
                                                    const std::wstring& workingFolder) {
  std::vector<wchar_t> line(commandLine.begin(), commandLine.end());
  line.push_back(0);
  STARTUPINFOW startup = {};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION info = {};
  if (!CreateProcessW(program.empty() ? nullptr : program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr,
                      workingFolder.empty() ? nullptr : workingFolder.c_str(), &startup, &info))
    return std::nullopt;
  CloseHandle(info.hThread);
  return RunningProcess(info.hProcess, info.dwProcessId);
}

RunningProcess::RunningProcess(RunningProcess&& other) noexcept : process_(other.process_), id_(other.id_) {
  // Without this the emptied source would terminate the process and close the handle in its
  // destructor.
  other.process_ = nullptr;
}

RunningProcess& RunningProcess::operator=(RunningProcess&& other) noexcept {
  if (this != &other) {
    if (process_) {
      if (running()) terminate();
      CloseHandle(process_);
    }
    process_ = other.process_;
    id_ = other.id_;
    other.process_ = nullptr;
  }
  return *this;
}

RunningProcess::~RunningProcess() {
  if (!process_) return;
  if (running()) terminate();
  CloseHandle(process_);
}

bool RunningProcess::wait(DWORD timeoutMs) { return WaitForSingleObject(process_, timeoutMs) == WAIT_OBJECT_0; }

bool RunningProcess::running() const { return process_ && WaitForSingleObject(process_, 0) == WAIT_TIMEOUT; }

std::optional<DWORD> RunningProcess::exitCode() const {
  DWORD code = 0;
  // GetExitCodeProcess also succeeds for a running process and gives STILL_ACTIVE (259), so
  // running() is asked first.
  if (!process_ || running() || !GetExitCodeProcess(process_, &code)) return std::nullopt;
  return code;
}

void RunningProcess::terminate(UINT code) {
  if (!process_) return;
  TerminateProcess(process_, code);
  // TerminateProcess returns before the process is gone, so it gets up to 5 seconds to end.
  WaitForSingleObject(process_, 5000);
}

ProcessResult runProcess(const std::wstring& program, const std::wstring& commandLine, DWORD timeoutMs) {
  ProcessResult result;
  auto process = RunningProcess::start(program, commandLine);
  if (!process) return result;
  result.started = true;
  // After a timeout this is false, and the child is terminated when process goes out of scope on
  // return.
  result.ended = process->wait(timeoutMs);
  if (result.ended) result.exitCode = process->exitCode().value_or(0);
  return result;
}

std::wstring buildFolder() {
  wchar_t path[MAX_PATH];
  DWORD n = GetModuleFileNameW(nullptr, path, MAX_PATH);
  std::wstring folder(path, n);
  return folder.substr(0, folder.find_last_of(L"\\/") + 1);
}

std::wstring setupProgramPath() { return buildFolder() + L"ramparton-setup.exe"; }
std::wstring toolProgramPath(const std::wstring& name) { return buildFolder() + name + L".exe"; }
std::wstring quotedPath(const std::wstring& path) { return L"\"" + path + L"\""; }

SetupManifestScope::SetupManifestScope() {
  const std::wstring program = setupProgramPath();
  ACTCTXW manifest = {sizeof manifest};
  manifest.lpSource = program.c_str();
  manifest.lpResourceName = MAKEINTRESOURCEW(1);
  manifest.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
  context_ = CreateActCtxW(&manifest);
  if (context_ != INVALID_HANDLE_VALUE && !ActivateActCtx(context_, &cookie_)) cookie_ = 0;
}

SetupManifestScope::~SetupManifestScope() {
  if (cookie_) DeactivateActCtx(0, cookie_);
  if (context_ != INVALID_HANDLE_VALUE) ReleaseActCtx(context_);
}

}  // namespace rp::test
