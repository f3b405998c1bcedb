// The failure boxes of the registry and the launcher, read and answered from a second thread.
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>

#include "core/process_win32.h"
#include "core/registry_win32.h"

namespace rp {
namespace {

struct SeenBox {
  std::wstring title;
  std::wstring text;
};

// EnumChildWindows calls this for each control of the box, and returning TRUE keeps it going.
// Static controls without text, such as one that shows an icon, add nothing, and a text longer
// than 2,047 characters is cut.
BOOL CALLBACK collectText(HWND child, LPARAM param) {
  wchar_t className[32] = {};
  GetClassNameW(child, className, 32);
  if (lstrcmpiW(className, L"Static") == 0) {
    wchar_t text[2048] = {};
    GetWindowTextW(child, text, 2048);
    if (text[0]) *reinterpret_cast<std::wstring*>(param) += text;
  }
  return TRUE;
}

// Waits for a box with this title, reads its text and presses OK; gives up after a few seconds.
class BoxAnswerer {
 public:
  // Must be built before the call under test, because that call blocks its thread while the box is
  // open. The thread starts in the body, when the members declared after thread_ are already
  // initialized.
  explicit BoxAnswerer(std::wstring title) : title_(std::move(title)) {
    thread_ = std::thread([this] {
      for (int i = 0; i < 300 && !stop_; ++i) {
        HWND box = ownBox();
        if (box) {
          seen_.title = title_;
          EnumChildWindows(box, collectText, reinterpret_cast<LPARAM>(&seen_.text));
          // Posted rather than sent, so this thread does not wait for the box to close.
          PostMessageW(box, WM_COMMAND, IDOK, 0);
          found_ = true;
          return;
        }
        Sleep(20);
      }
    });
  }
  ~BoxAnswerer() { finish(); }
  // Joining first makes seen_ readable without a lock. A second call, as from the destructor,
  // finds nothing to join.
  const SeenBox& finish() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    return seen_;
  }
  bool found() const { return found_; }

 private:
  // Only this process's boxes count: tests in other processes share the display.
  HWND ownBox() const {
    // #32770 is the window class of system dialogs. Each search resumes behind the last hit, so a
    // foreign box with the same title cannot hide ours.
    for (HWND box = FindWindowExW(nullptr, nullptr, L"#32770", title_.c_str()); box;
         box = FindWindowExW(nullptr, box, L"#32770", title_.c_str())) {
      DWORD process = 0;
      GetWindowThreadProcessId(box, &process);
      if (process == GetCurrentProcessId()) return box;
    }
    return nullptr;
  }
  std::wstring title_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> found_{false};
  SeenBox seen_;
};

TEST(FailureBoxes, RegistryErrorShowsTheSystemErrorText) {
  BoxAnswerer answerer(L"Registry Error");
  RegistryKey key;
  EXPECT_EQ(key.openPath(std::u16string_view(u"\\HKCU\\Software\\RpSystemTestsNoSuchKey"),
                         kRegOpenExisting | kRegOpenReportErrors, kRegistryRead),
            kRegOpenFailed);
  // Read before finish(), whose own system calls may change the thread's last error.
  EXPECT_EQ(GetLastError(), DWORD(ERROR_FILE_NOT_FOUND));  // kept through the box
  const SeenBox& seen = answerer.finish();
  ASSERT_TRUE(answerer.found());
  EXPECT_FALSE(seen.text.empty());
}

TEST(FailureBoxes, LaunchFailureNamesTheCommand) {
  BoxAnswerer answerer(L"Error");
  const std::u16string command = u"Z:\\rp no such folder\\missing tool.exe /x";
  EXPECT_EQ(LaunchProcess(command, LaunchWait | LaunchReportFailure), LaunchNotStarted);
  const SeenBox& seen = answerer.finish();
  ASSERT_TRUE(answerer.found());
  const std::wstring start = L"Unable to create process:\r\n" + std::wstring(command.begin(), command.end()) + L"\r\n\r\n";
  EXPECT_EQ(seen.text.substr(0, start.size()), start);
  EXPECT_GT(seen.text.size(), start.size());  // followed by the system's error text
}

TEST(FailureBoxes, QuietWithoutTheReportFlag) {
  BoxAnswerer answerer(L"Error");
  EXPECT_EQ(LaunchProcess(u"Z:\\rp no such folder\\missing tool.exe", LaunchWait), LaunchNotStarted);
  RegistryKey key;
  EXPECT_EQ(key.openPath(std::u16string_view(u"\\HKXX\\Software"), 0, kRegistryRead), kRegOpenFailed);
  // With a look every 20 ms, the pause gives the thread about ten chances to notice a late box
  // before finish() stops it.
  Sleep(200);
  answerer.finish();
  EXPECT_FALSE(answerer.found());
}

}  // namespace
}  // namespace rp
