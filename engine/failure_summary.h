#pragma once
// The failure summary of one run: every failing step appends one paragraph, and a run has failed
// exactly when the summary is not empty. The install run writes it into "Install.log" at the end;
// the uninstaller keeps its own one.
//
// Paragraphs are made of fixed words and system error texts in the ANSI code page and of paths
// and language strings in UTF-16. The summary keeps the whole text in UTF-16, so a path outside
// the code page reaches "Install.log" as it is; text() gives the 8-bit form in the ANSI code page
// (characters outside it as "?").
#include <string>
#include <string_view>

namespace rp {

class FailureSummary {
public:
  // 8-bit text in the ANSI code page (not the narrow path form: a path goes in as UTF-16).
  void append(std::string_view ansiText);
  void append(std::u16string_view text) { text_.append(text); }
  // Appends a printf-style paragraph (8-bit format, 8-bit arguments, ANSI code page).
  void appendf(const char* format, ...) __attribute__((format(printf, 2, 3)));
  // "%s %s\r\n%s\r\n\r\n": language string 31, the object (a path) and the system error text.
  void appendEntry(std::u16string_view object, std::string_view errorText);
  const std::u16string& wideText() const { return text_; }
  std::string text() const;  // in the ANSI code page, "?" for what it lacks
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

private:
  std::u16string text_;
};

// The process-wide summary of the current run.
FailureSummary& failureSummary();

}  // namespace rp
