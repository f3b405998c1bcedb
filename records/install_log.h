#pragma once
// "Install.log" and the run log.
//
// During an install run every step writes its lines to the run log, a temporary file kept open to
// the end. FinishInstallLog appends it to "Install.log" (UTF-8 with byte-order mark) behind a
// header block and the failure summary, asks the end-of-run questions and deletes the run log.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

#include "core/file.h"
#include "payload/configuration_record.h"

namespace rp {

inline constexpr const char16_t* kInstallLogFileName = u"Install.log";
inline constexpr const char* kUtf8ByteOrderMark = "\xEF\xBB\xBF";
inline constexpr const char* kInstallLogSeparator = "\r\n\r\n**********************************************\r\n";

class RunLog {
 public:
  ~RunLog();
  // Creates the temporary file. Lines written before it was opened are written into it first.
  bool open();
  bool isOpen() const { return file_.isOpen(); }
  const std::u16string& path() const { return path_; }

  // Writers; each text already holds its own line ends.
  void write(std::string_view windows1252);  // converted to UTF-8
  void write(std::u16string_view wide);      // converted to UTF-8, "?" for what does not convert
  void writeUtf8(std::string_view utf8);     // written as it is
  // printf-style 8-bit format; the result is Windows-1252 text.
  void printf(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Everything written so far, as UTF-8 bytes.
  std::string contents() const;
  // Closes the temporary file and deletes it; later writes start a new pending text.
  void closeAndDelete();

 private:
  File file_;
  std::u16string path_;
  std::string pending_;  // written while no file is open
};

// The process-wide run log.
RunLog& runLog();

// Shorthands for the process-wide run log.
inline void logText(std::string_view windows1252) { runLog().write(windows1252); }
inline void logText(std::u16string_view wide) { runLog().write(wide); }
inline void logUtf8(std::string_view utf8) { runLog().writeUtf8(utf8); }
void logf(const char* format, ...) __attribute__((format(printf, 1, 2)));

// Failure entry: "%s %s\r\n%s\r\n\r\n" with language string 31, the object and the error text,
// appended to `summary` (ANSI text).
void appendFailureEntry(std::string& summary, std::string_view object, std::string_view errorText);

// What FinishInstallLog needs to know about the run; filled by the start-up sequence.
struct InstallLogSettings {
  std::u16string uninstallFolder;   // "Install.log" lives here
  std::u16string productName;
  std::u16string installFolder;
  std::string productVersion;       // ANSI
  std::string overwritingVersion;   // ANSI
  std::string systemName;           // systemName(0), ANSI
  std::uint32_t flags = 0;          // product flags (low word)
  std::uint32_t flagsHigh = 0;      // product flags (high word); kSummaryPage may be cleared
  bool automatic = false;           // automatic mode: no questions
  bool launchOptionsConfigured = false;  // any of the three end-of-run launch choices

  // End-of-run user interface. Unset hooks do nothing (a question answers no).
  std::function<bool(const std::u16string& text, const std::u16string& caption)> askYesNo;
  std::function<void(const std::u16string& text, const std::u16string& caption)> showInformation;
  std::function<void()> showSummaryPage;
  std::function<void()> showLog;  // default: ShowInstallLog on Windows
  // Local date and time "yyyy/mm/dd HH:ii:ss"; default: the local clock.
  std::function<std::string()> now;
};

InstallLogSettings& installLogSettings();

// The path of "Install.log" inside `folder`.
std::u16string installLogPath(std::u16string_view folder);

// The header block (UTF-8), ending with an empty line.
std::string installLogHeader(const InstallLogSettings& settings, bool reinstall, const std::string& date);

// Ends the run's log: questions, "Install.log" block, view offer, run log deletion. The failure
// summary is 8-bit text in the ANSI code page, or UTF-16 (the install run's own summary, whose
// paths may lie outside the code page); either form goes into the log in UTF-8.
void FinishInstallLog(std::string failureSummary, bool reinstall, bool interactive);
void FinishInstallLog(std::u16string failureSummary, bool reinstall, bool interactive);

// Opens "Install.log" with its default program (Windows; does nothing elsewhere).
void ShowInstallLog();

}  // namespace rp
