#pragma once
// A top-level window of another process for the window-closing tests: rp_test_window.exe
// (tests/tools/rp_test_window.cpp) shows one window of the given class and title and ends with
// 10 after a close request, 11 after a quit request, and with the code it is terminated with.
#include <windows.h>

#include <optional>
#include <string>

#include "tests/support/process_runner_win32.h"

namespace rp::test {

class TestWindow {
 public:
  TestWindow(const std::wstring& windowClass, const std::wstring& title) {
    const std::wstring program = buildFolder() + L"rp_test_window.exe";
    process_ = RunningProcess::start(program, L"\"" + program + L"\" " + windowClass + L" \"" + title + L"\"");
    for (int i = 0; process_ && i < 200 && !FindWindowW(windowClass.c_str(), nullptr); ++i) Sleep(25);
    ready_ = process_ && FindWindowW(windowClass.c_str(), nullptr) != nullptr;
  }
  bool ready() const { return ready_; }
  // The exit code once the program has ended (at most ten seconds later); none while it runs.
  std::optional<DWORD> exitCodeAfterWait() {
    if (!process_ || !process_->wait(10000)) return std::nullopt;
    return process_->exitCode();
  }
  bool running() const { return process_ && process_->running(); }
  // Ends the program and waits until it has gone.
  void end() {
    if (!process_) return;
    process_->terminate(3);
    process_->wait(10000);
  }

 private:
  std::optional<RunningProcess> process_;
  bool ready_ = false;
};

}  // namespace rp::test
