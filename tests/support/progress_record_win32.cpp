// Recording a progress page's status texts and bar positions through the recorder hook.
#include "tests/support/progress_record_win32.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>

#include "tests/support/dialog_probe_win32.h"
#include "tests/support/test_paths.h"

namespace rp::test {

namespace fs = std::filesystem;

namespace {

constexpr int kBar = 1007;

// What the user sees: a line or a position sent again unchanged changes nothing.
std::vector<std::wstring> withoutRepeats(const std::vector<std::wstring>& run) {
  std::vector<std::wstring> out;
  for (const std::wstring& entry : run)
    if (out.empty() || out.back() != entry) out.push_back(entry);
  return out;
}

bool matches(const std::wstring& expected, const std::wstring& seen) {
  if (expected.rfind(L"S *", 0) != 0) return expected == seen;
  const std::wstring tail = expected.substr(3);
  return seen.rfind(L"S ", 0) == 0 && seen.size() >= tail.size() + 2 &&
         seen.compare(seen.size() - tail.size(), tail.size(), tail) == 0;
}

}  // namespace

bool isNumberedStatus(const std::wstring& entry) { return entry.rfind(L"S [", 0) == 0; }

bool isPathStatus(const std::wstring& entry) {
  return entry.rfind(L"S ", 0) == 0 && !isNumberedStatus(entry) && entry != L"S ";
}

std::vector<std::wstring> recordProgress(const std::wstring& program, const std::wstring& commandLine,
                                         const fs::path& recordFile, DWORD& exitCode) {
  std::vector<std::wstring> lines;
  exitCode = 999;
  const fs::path library = fs::path(binaryDir()) / "rp_progress_recorder.dll";
  HMODULE recorder = LoadLibraryW(library.c_str());
  EXPECT_NE(recorder, nullptr) << library.string();
  if (!recorder) return lines;
  auto hookProc = reinterpret_cast<HOOKPROC>(reinterpret_cast<void*>(GetProcAddress(recorder, "RecordProgress")));
  std::error_code ec;
  fs::remove(recordFile, ec);
  SetEnvironmentVariableW(L"RP_PROGRESS_RECORD", recordFile.c_str());
  STARTUPINFOW startup = {sizeof startup};
  PROCESS_INFORMATION process = {};
  std::wstring line = commandLine;
  const bool started = CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED, nullptr,
                                      nullptr, &startup, &process);
  SetEnvironmentVariableW(L"RP_PROGRESS_RECORD", nullptr);
  EXPECT_TRUE(started);
  if (!started) return lines;
  HHOOK hook = SetWindowsHookExW(WH_CALLWNDPROC, hookProc, recorder, process.dwThreadId);
  EXPECT_NE(hook, nullptr) << GetLastError();
  ResumeThread(process.hThread);
  std::vector<HWND> answered;
  const DWORD start = GetTickCount();
  while (WaitForSingleObject(process.hProcess, 20) == WAIT_TIMEOUT) {
    if (GetTickCount() - start > 120000) {
      TerminateProcess(process.hProcess, 999);
      ADD_FAILURE() << "the program did not end";
      break;
    }
    for (HWND window : topLevelWindows(process.dwProcessId)) {
      if (GetDlgItem(window, kBar) || std::find(answered.begin(), answered.end(), window) != answered.end()) continue;
      DialogSnapshot box = readDialog(window);
      if (box.buttons.empty()) continue;
      // Yes where the box has it (a press of an OK it lacks would count as its Cancel), else OK.
      const bool hasYes = std::any_of(box.buttons.begin(), box.buttons.end(), [](const DialogButton& b) { return b.id == IDYES; });
      if (pressButton(box, hasYes ? IDYES : IDOK)) answered.push_back(window);
    }
  }
  GetExitCodeProcess(process.hProcess, &exitCode);
  if (hook) UnhookWindowsHookEx(hook);
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);

  std::ifstream in(recordFile, std::ios::binary);
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::wstring text(bytes.size() / 2, L'\0');
  std::memcpy(text.data(), bytes.data(), text.size() * 2);
  std::wstringstream split(text);
  for (std::wstring entry; std::getline(split, entry, L'\n');) lines.push_back(entry);
  return lines;
}

std::string joinedEntries(const std::vector<std::wstring>& run) {
  std::string out;
  for (const std::wstring& entry : run) out += std::string(entry.begin(), entry.end()) + "\n";
  return out;
}

void expectProgressRun(const std::vector<std::wstring>& expected, const std::vector<std::wstring>& seen, const char* name) {
  std::vector<std::wstring> expectedFixed, seenFixed;
  std::vector<std::pair<size_t, std::wstring>> expectedPaths, seenPaths;
  // A path's place: the number of other status texts before it.
  auto split = [](const std::vector<std::wstring>& run, std::vector<std::wstring>& fixed,
                  std::vector<std::pair<size_t, std::wstring>>& paths) {
    size_t texts = 0;
    for (const std::wstring& entry : run) {
      if (isPathStatus(entry)) {
        paths.emplace_back(texts, entry);
        continue;
      }
      if (entry.rfind(L"S ", 0) == 0) ++texts;
      fixed.push_back(entry);
    }
  };
  split(expected, expectedFixed, expectedPaths);
  split(seen, seenFixed, seenPaths);
  expectedFixed = withoutRepeats(expectedFixed);
  seenFixed = withoutRepeats(seenFixed);
  EXPECT_EQ(joinedEntries(seenFixed), joinedEntries(expectedFixed)) << name << "\nrecorded:\n" << joinedEntries(seen);
  // The last path before a numbered text is always shown: that text waits for it.
  for (size_t i = 0; i < expectedPaths.size(); ++i) {
    if (i + 1 < expectedPaths.size() && expectedPaths[i + 1].first == expectedPaths[i].first) continue;
    const bool shown = std::any_of(seenPaths.begin(), seenPaths.end(), [&](const auto& s) {
      return s.first == expectedPaths[i].first && matches(expectedPaths[i].second, s.second);
    });
    EXPECT_TRUE(shown) << name << ": not shown: " << std::string(expectedPaths[i].second.begin(), expectedPaths[i].second.end());
  }
  size_t at = 0;
  for (const auto& [place, path] : seenPaths) {
    while (at < expectedPaths.size() && !(matches(expectedPaths[at].second, path) && expectedPaths[at].first == place)) ++at;
    EXPECT_LT(at, expectedPaths.size()) << name << ": path out of place: " << std::string(path.begin(), path.end());
    if (at < expectedPaths.size()) ++at;
  }
}

}  // namespace rp::test
