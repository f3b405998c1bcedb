#pragma once
// The failure summary of one run: an 8-bit text (ANSI code page) to which every failing step
// appends one paragraph. A run has failed exactly when the summary is not empty. The install
// run writes it into "Install.log" at the end and shows it; the uninstaller keeps its own one.
#include <string>
#include <string_view>

namespace rp {

class FailureSummary {
public:
  void append(std::string_view paragraph) { text_.append(paragraph); }
  // Appends a printf-style paragraph (8-bit format, 8-bit arguments).
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  const std::string& text() const { return text_; }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

private:
  std::string text_;
};

// The process-wide summary of the current run.
FailureSummary& failureSummary();

}  // namespace rp
