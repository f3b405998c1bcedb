#pragma once
// The modeless progress page of the installer and the uninstaller: title text, bar (0..100),
// status line and Cancel, in the page style's template, placed by the configured position code
// and owned by the background window.
#include <windows.h>

#include <string>
#include <string_view>

namespace rp::ui {

// Control ids of the progress page templates (resources/ui_windows.rc).
inline constexpr int kProgressTitleText = 1009;
inline constexpr int kProgressBar = 1007;
inline constexpr int kProgressStatusLine = 1011;
inline constexpr int kProgressCancel = 1003;

// The template name of a style: 0 "ProgressDlg2", 1 "ProgressDlg", 2 "ProgressDlg3", 3 "ProgressDlg4".
const wchar_t* progressTemplateName(int style);

// Places a window of the given size by a position code (bits 0-1: 1 left, 2 right, 3 centred;
// bits 3-4: 8 top, 16 bottom, 24 centred; 0 leaves that direction as it is).
POINT placeByPositionCode(int code, const RECT& area, const RECT& window);

// Shows the page (not in silent mode); the caller checks flags-high 0x80000. Null when the
// template could not be created.
HWND showProgressPage();
void closeProgressPage();
HWND progressPage();

// Moves the bar and runs the message pump (at most every 100 ms: the file loop calls these once per
// file, and each look at the queue is a round trip to the window system).
void setProgressPercent(int percent);
// Sets the status line and runs the message pump as above. A text that follows another within
// 100 ms is shown at the next pump, and by a timer of the page 100 ms after the one before at the
// latest (so also while the run waits for a program through another pump).
void setProgressStatus(std::u16string_view text);
// Sets the status line at once, after a text still waiting, then runs the pump as above: for the
// run's few numbered stage texts, each of which is shown before the step it names.
void setProgressStatusNow(std::u16string_view text);
// Shows a text still waiting for the refresh, unless it only clears the line; called before the
// next text takes its place, so that no text but a cleared line is lost.
void showWaitingStatus();

// Takes every waiting message of the thread (no waiting). True when a destroy or quit message
// passed, else the stop flag.
bool pumpMessages();

// Set when the user answered Yes to the cancel question and the run asked to stop at its next
// safe point itself (deferCancel); otherwise that Yes ends the process at once.
bool stopRequested();
void setDeferCancel(bool defer);

}  // namespace rp::ui

namespace rp {

// The install run's view of the page: shown by the start-up sequence (the caller checks
// flags-high 0x80000 and silent mode), told the stage, the percentage and the status line.
void showProgressWindow();
void closeProgressWindow();
void setProgress(int percent);
void setStatusLine(const std::u16string& text);
void setStatusLineNow(const std::u16string& text);
void showWaitingStatusLine();
void setProgressStage(int stage);

}  // namespace rp
