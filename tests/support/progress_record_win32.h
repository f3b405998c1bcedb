#pragma once
// Recording what a progress page shows: the program is started suspended with the recorder
// (tests/tools/components/rp_progress_recorder.cpp) hooked into its main thread, every box it
// shows is answered with OK or Yes, and the page's status texts and bar positions come back in
// order as "S <text>" and "P <position>". Language texts are made to name their number
// ("[n]"); other status texts are paths (a file, a link, a folder).
//
//   DWORD code = 0;
//   auto seen = test::recordProgress(program, commandLine, folder / "x.progress", code);
//   test::expectProgressRun(expected, seen, "case name");
#include <windows.h>

#include <filesystem>
#include <string>
#include <vector>

namespace rp::test {

// "S [n]": the status line showing language text n made to read "[n]".
inline std::wstring numberedStatus(int n) { return L"S [" + std::to_wstring(n) + L"]"; }
bool isNumberedStatus(const std::wstring& entry);
// A status text that is neither a numbered text nor the cleared line.
bool isPathStatus(const std::wstring& entry);

// Runs the program (it must end within two minutes) with the recorder hooked into its main
// thread, answering every box with OK or Yes; the recorded entries.
std::vector<std::wstring> recordProgress(const std::wstring& program, const std::wstring& commandLine,
                                         const std::filesystem::path& recordFile, DWORD& exitCode);

// The entries one a line, for failure messages (the texts are ASCII).
std::string joinedEntries(const std::vector<std::wstring>& run);

// The numbered texts, the cleared line and the bar's positions must come exactly as expected
// (an entry sent again unchanged counts once). A path that the next path replaces at once may be
// left out by the page, which redraws the line at most every 100 ms, and a path shown late may
// come after the next bar position; the paths shown must be expected ones, in their order,
// between the same numbered texts, and the last path before a numbered text is always shown. An
// expected "S *tail" stands for any path ending in tail.
void expectProgressRun(const std::vector<std::wstring>& expected, const std::vector<std::wstring>& seen,
                       const char* name);

}  // namespace rp::test
