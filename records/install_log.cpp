#include "records/install_log.h"

#include <cstdarg>
#include <cstdio>
#include <algorithm>
#include <vector>

#include "core/exit.h"
#include "core/file.h"
#include "records/language_source.h"
#include "core/datetime.h"
#include "core/build_info.h"
#include "records/file_bridge.h"
#include "core/text.h"
#include "records/utf8_text.h"

namespace rp {
namespace {


// Goes through UTF-16 with a fixed code page, so the result does not depend on the system's
// language.
std::string utf8From1252(std::string_view text) { return utf16ToUtf8(cp1252ToUtf16(text)); }

// Formats in two passes: the first only measures, the second writes into a buffer of that size. A
// format error and an empty result both give an empty string.
std::string vformat(const char* format, va_list args) {
  va_list copy;
  // Measuring uses up an argument list, so it works on a copy and leaves the original for the
  // second pass.
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  // One byte more than the text, for the zero that vsnprintf puts at the end.
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// Fills the first "%s" of a configured text with `argument` and turns "%%" into "%". Other
// directives stay as they are, so a configured text can never read arguments that do not exist.
std::u16string formatWithOne(const std::u16string& format, const std::u16string& argument) {
  // For example, "100%% of %s, %s" with the argument "x" becomes "100% of x, %s": only the first
  // "%s" is filled. A lone "%" at the end is copied as it is.
  std::u16string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u'%') {
        out += u'%';
        ++i;
        continue;
      }
      if (format[i + 1] == u's' && !used) {
        out += argument;
        used = true;
        ++i;
        continue;
      }
    }
    out += format[i];
  }
  return out;
}

std::string localNow() {
  DateTime now;
  now.setNowLocal();
  return now.format("yy/mm/dd HH:ii:ss");
}

}  // namespace

// ---- run log -------------------------------------------------------------------------------------

RunLog::~RunLog() { file_.close(); }

// May be called again at no cost once the file is open. When opening fails, the text held in
// memory is kept, so logging goes on there and a later call can try again.
bool RunLog::open() {
  if (file_.isOpen()) return true;
  path_ = makeTempFileName({}, u"log");
  if (path_.empty()) return false;
  // Sharing is needed because contents() opens the same file a second time while this handle is
  // still writing.
  if (file_.open(path_, kOpenForWriting | kShareRead | kShareWrite) != FileError::Success) {
    records_file::remove(path_);
    // An empty path_ means that there is no file to delete, which closeAndDelete relies on.
    path_.clear();
    return false;
  }
  // Text logged before the file existed goes in first, which keeps the messages in order.
  if (!pending_.empty()) {
    file_.write(pending_.data(), static_cast<std::int32_t>(pending_.size()));
    pending_.clear();
  }
#if defined(_WIN32)
  // An exit before the end of the install run (cancel, refusal, fatal error) still deletes the
  // temporary file.
  setExitHook(ExitStep::CloseRunLog, [] { runLog().closeAndDelete(); });
#endif
  return true;
}

void RunLog::writeUtf8(std::string_view utf8) {
  if (utf8.empty()) return;
  if (!file_.isOpen()) {
    pending_ += utf8;
    return;
  }
  file_.write(utf8.data(), static_cast<std::int32_t>(utf8.size()));
}

// Narrow text is taken as Windows-1252, so text that is already UTF-8 must go through writeUtf8 or
// its accented letters would be converted twice.
void RunLog::write(std::string_view windows1252) { writeUtf8(utf8From1252(windows1252)); }

void RunLog::write(std::u16string_view wide) { writeUtf8(recordsUtf8(wide)); }

// The formatted result, arguments included, goes through the narrow write and is converted from
// Windows-1252.
void RunLog::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  write(std::string_view(s));
}

std::string RunLog::contents() const {
  if (!file_.isOpen()) return pending_;
  File reader;
  // Reads through a second handle so that the write position of file_ is not moved. It has to
  // allow shared writing, since file_ is still open for that.
  if (reader.open(path_, kOpenExisting | kNoWrite | kShareRead | kShareWrite) != FileError::Success) return {};
  std::string bytes(static_cast<size_t>(std::max<std::int64_t>(reader.size(), 0)), '\0');
  std::int32_t got = bytes.empty() ? 0 : reader.readUpTo(bytes.data(), static_cast<std::int32_t>(bytes.size()));
  // Cuts the buffer to the bytes really read; a failed read with a negative count gives an empty
  // text.
  bytes.resize(static_cast<size_t>(std::max<std::int32_t>(got, 0)));
  return bytes;
}

// Leaves the log as it was before the first open. A second call, for instance from the exit hook
// after a normal finish, finds an empty path and deletes nothing.
void RunLog::closeAndDelete() {
  file_.close();
  if (!path_.empty()) records_file::remove(path_);
  path_.clear();
  pending_.clear();
}

// Created at the first call, so code that logs early gets a working object whatever the order of
// static initialisation.
RunLog& runLog() {
  static RunLog log;
  return log;
}

void logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  runLog().write(std::string_view(s));
}

// Entries pile up in one string, each closed by a blank line. FinishInstallLog takes a string that
// is not empty as the sign that the run failed, so one entry is enough to change the outcome.
void appendFailureEntry(std::string& summary, std::string_view object, std::string_view errorText) {
  summary += recordsLanguageStringNarrow(31);
  summary += ' ';
  summary += object;
  summary += "\r\n";
  summary += errorText;
  summary += "\r\n\r\n";
}

// ---- Install.log ---------------------------------------------------------------------------------

InstallLogSettings& installLogSettings() {
  static InstallLogSettings settings;
  return settings;
}

std::u16string installLogPath(std::u16string_view folder) {
  return records_file::join(folder, kInstallLogFileName);
}

// Gathers the lines as UTF-16, because the values arrive in different encodings, and converts the
// whole once at the end. Lines for the install type and the two versions appear only when they
// apply.
std::string installLogHeader(const InstallLogSettings& s, bool reinstall, const std::string& date) {
  std::u16string h;
  auto line = [&h](const char16_t* label, const std::u16string& value) {
    h += label;
    h += value;
    h += u"\r\n";
  };
  line(u"Installation log for: ", s.productName);
  line(u"Install date: ", cp1252ToUtf16(date));
  if (s.flags & flags::kUninstallSupport) line(u"Install type: ", reinstall ? u"Reinstall" : u"New");
  line(u"Install location: ", s.installFolder);
  line(u"Installer version: ", cp1252ToUtf16(runtimeVersionText()));
  if (!s.productVersion.empty()) line(u"Product version: ", cp1252ToUtf16(s.productVersion));
  if (!s.overwritingVersion.empty()) line(u"Overwriting version: ", cp1252ToUtf16(s.overwritingVersion));
  line(u"Operating system: ", narrowToUtf16(s.systemName, kAnsiCodePage));
  h += u"\r\n";
  return recordsUtf8(h);
}

namespace {

// Appends one block to the log file; false when the file cannot be opened.
bool appendLogBlock(const std::u16string& path, const InstallLogSettings& s, const std::u16string& failureSummary,
                    bool reinstall) {
  File file;
  if (file.open(path, kOpenOrCreate | kShareRead) != FileError::Success) return false;
  std::int64_t size = file.size();
  std::string block;
  if (size <= 0) {
    block = kUtf8ByteOrderMark;
  } else {
    char head[3] = {0, 0, 0};
    std::int32_t got = file.readUpTo(head, 3);
    if (got != 3 || std::string_view(head, 3) != kUtf8ByteOrderMark) {
      // An older log in Windows-1252: rewrite it as UTF-8 behind the byte-order mark.
      if (!file.seekAbsolute(0) || size > 0x7FFFFFFF) return false;
      std::string old(static_cast<size_t>(size), '\0');
      if (!file.readExact(old.data(), static_cast<std::int32_t>(size))) return false;
      std::string converted = std::string(kUtf8ByteOrderMark) + utf8From1252(old);
      if (!file.seekAbsolute(0) || !file.write(converted.data(), static_cast<std::int32_t>(converted.size())) ||
          !file.setEndOfFile())
        return false;
    }
    block = kInstallLogSeparator;
  }
  block += installLogHeader(s, reinstall, s.now ? s.now() : localNow());
  block += runLog().contents();
  block += "\r\n";
  if (!failureSummary.empty()) {
    block += "*** FAILURE SUMMARY ***\r\n";
    block += recordsUtf8(failureSummary);
  } else {
    block += recordsUtf8(recordsLanguageString(43));
    block += "\r\n";
  }
  if (!file.seekFromEnd(0)) return false;
  bool ok = file.write(block.data(), static_cast<std::int32_t>(block.size()));
  file.close();
  return ok;
}

}  // namespace

void FinishInstallLog(std::string failureSummary, bool reinstall, bool interactive) {
  FinishInstallLog(narrowToUtf16(failureSummary, kAnsiCodePage), reinstall, interactive);
}

void FinishInstallLog(std::u16string failureSummary, bool reinstall, bool interactive) {
  InstallLogSettings& s = installLogSettings();
  const bool failed = !failureSummary.empty();

  // 1. The log path.
  std::u16string path = installLogPath(s.uninstallFolder);

  // 2. Questions.
  bool viewLog = false;
  if (interactive && !s.automatic) {
    if (failed) {
      if (s.askYesNo) viewLog = s.askYesNo(formatWithOne(recordsLanguageString(40), path), recordsLanguageString(41));
    } else if (!(s.flags & flags::kNoCompletionMessage)) {
      if (!(s.flags & flags::kAlwaysWriteInstallLog)) s.flagsHigh &= ~flags_high::kSummaryPage;
      bool completionMessage = (!s.launchOptionsConfigured && !(s.flagsHigh & flags_high::kSummaryPage)) ||
                               (s.flags & flags::kRestartRequired);
      if (completionMessage) {
        if (s.showInformation) s.showInformation(recordsLanguageString(42), recordsLanguageString(43));
      } else if (s.showSummaryPage) {
        s.showSummaryPage();
      }
    }
  }

  // 3-6. The block in "Install.log". Without a known uninstall folder (a crash before the folders
  // were settled) there is no place for the log, and none is made in the current folder.
  if ((failed || (s.flags & flags::kAlwaysWriteInstallLog)) && s.uninstallFolder.empty()) viewLog = false;
  else if (failed || (s.flags & flags::kAlwaysWriteInstallLog)) {
    if (!appendLogBlock(path, s, failureSummary, reinstall)) viewLog = false;
  }

  // 7. The view offer.
  if (viewLog) {
    if (s.showLog) s.showLog();
    else ShowInstallLog();
  }

  // 8. The run log is gone.
  runLog().closeAndDelete();
}

#ifndef _WIN32
void ShowInstallLog() {}
#endif

}  // namespace rp
