#pragma once
// The progress page: the window the start-up sequence shows before the install run, with its
// percentage bar, status line and stage.
//
// Planned module: until it lands, these functions show nothing (the run goes on without a window).
#include <string>

namespace rp {

void showProgressWindow();
void closeProgressWindow();
void setProgress(int percent);
void setStatusLine(const std::u16string& text);
void setProgressStage(int stage);

}  // namespace rp
