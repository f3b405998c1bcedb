#include "ui/progress_page_win32.h"

namespace rp {

// No window yet: the progress page module replaces these.
void showProgressWindow() {}
void closeProgressWindow() {}
void setProgress(int) {}
void setStatusLine(const std::u16string&) {}
void setProgressStage(int) {}

}  // namespace rp
