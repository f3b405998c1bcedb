#include "records/install_log.h"

#include <cstdarg>
#include <cstdio>
#include <filesystem>
#include <vector>

#include "config/languages.h"
#include "core/datetime.h"
#include "core/build_info.h"
#include "records/file_bridge.h"
#include "records/text_bridge.h"

namespace rp {
namespace {

namespace text = records_text;

std::string vformat(const char* format, va_list args) {
  va_list copy;
  va_copy(copy, args);
  int n = std::vsnprintf(nullptr, 0, format, copy);
  va_end(copy);
  if (n <= 0) return {};
  std::vector<char> buffer(static_cast<size_t>(n) + 1);
  std::vsnprintf(buffer.data(), buffer.size(), format, args);
  return std::string(buffer.data(), static_cast<size_t>(n));
}

// Fills the first "%s" of a configured text with `argument` and turns "%%" into "%". Other
// directives stay as they are, so a configured text can never read arguments that do not exist.
std::u16string formatWithOne(const std::u16string& format, const std::u16string& argument) {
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

RunLog::~RunLog() {
  if (file_.is_open()) file_.close();
}

bool RunLog::open() {
  if (file_.is_open()) return true;
  path_ = records_file::makeTempFile(u"log");
  if (path_.empty()) return false;
  file_.open(std::filesystem::path(path_), std::ios::binary | std::ios::out | std::ios::trunc);
  if (!file_.is_open()) {
    records_file::remove(path_);
    path_.clear();
    return false;
  }
  if (!pending_.empty()) {
    file_.write(pending_.data(), static_cast<std::streamsize>(pending_.size()));
    file_.flush();
    pending_.clear();
  }
  return true;
}

void RunLog::writeUtf8(std::string_view utf8) {
  if (utf8.empty()) return;
  if (!file_.is_open()) {
    pending_ += utf8;
    return;
  }
  file_.write(utf8.data(), static_cast<std::streamsize>(utf8.size()));
  file_.flush();  // a crash must not lose what was logged
}

void RunLog::write(std::string_view windows1252) { writeUtf8(text::utf8From1252(windows1252)); }

void RunLog::write(std::u16string_view wide) { writeUtf8(text::utf8FromWide(wide)); }

void RunLog::printf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  std::string s = vformat(format, args);
  va_end(args);
  write(std::string_view(s));
}

std::string RunLog::contents() const {
  if (!file_.is_open()) return pending_;
  std::string bytes;
  records_file::readAll(path_, bytes);
  return bytes;
}

void RunLog::closeAndDelete() {
  if (file_.is_open()) file_.close();
  if (!path_.empty()) records_file::remove(path_);
  path_.clear();
  pending_.clear();
}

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

void appendFailureEntry(std::string& summary, std::string_view object, std::string_view errorText) {
  summary += languageStringNarrow(31);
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

std::string installLogHeader(const InstallLogSettings& s, bool reinstall, const std::string& date) {
  std::u16string h;
  auto line = [&h](const char16_t* label, const std::u16string& value) {
    h += label;
    h += value;
    h += u"\r\n";
  };
  line(u"Installation log for: ", s.productName);
  line(u"Install date: ", text::wideFrom1252(date));
  if (s.flags & kFlagUninstallSupport) line(u"Install type: ", reinstall ? u"Reinstall" : u"New");
  line(u"Install location: ", s.installFolder);
  line(u"Installer version: ", text::wideFrom1252(runtimeVersionText()));
  if (!s.productVersion.empty()) line(u"Product version: ", text::wideFrom1252(s.productVersion));
  if (!s.overwritingVersion.empty()) line(u"Overwriting version: ", text::wideFrom1252(s.overwritingVersion));
  line(u"Operating system: ", text::wideFrom1252(s.systemName));
  h += u"\r\n";
  return text::utf8FromWide(h);
}

namespace {

// Appends one block to the log file; false when the file cannot be opened.
bool appendLogBlock(const std::u16string& path, const InstallLogSettings& s, const std::string& failureSummary,
                    bool reinstall) {
  std::fstream file(std::filesystem::path(path), std::ios::binary | std::ios::in | std::ios::out);
  if (!file.is_open()) {
    std::ofstream create(std::filesystem::path(path), std::ios::binary | std::ios::out | std::ios::app);
    if (!create.is_open()) return false;
    create.close();
    file.open(std::filesystem::path(path), std::ios::binary | std::ios::in | std::ios::out);
    if (!file.is_open()) return false;
  }
  std::string old((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
  file.clear();

  std::string block;
  if (old.empty()) {
    block = kUtf8ByteOrderMark;
  } else {
    if (old.compare(0, 3, kUtf8ByteOrderMark) != 0) {
      // An older log in Windows-1252: rewrite it as UTF-8 with the byte-order mark.
      std::string converted = std::string(kUtf8ByteOrderMark) + text::utf8From1252(old);
      file.close();
      if (!records_file::writeAll(path, converted).ok()) return false;
      file.open(std::filesystem::path(path), std::ios::binary | std::ios::in | std::ios::out);
      if (!file.is_open()) return false;
    }
    block = kInstallLogSeparator;
  }
  block += installLogHeader(s, reinstall, s.now ? s.now() : localNow());
  block += runLog().contents();
  block += "\r\n";
  if (!failureSummary.empty()) {
    block += "*** FAILURE SUMMARY ***\r\n";
    block += text::utf8From1252(failureSummary);
  } else {
    block += text::utf8FromWide(languageString(43));
    block += "\r\n";
  }
  file.seekp(0, std::ios::end);
  file.write(block.data(), static_cast<std::streamsize>(block.size()));
  file.flush();
  return static_cast<bool>(file);
}

}  // namespace

void FinishInstallLog(std::string failureSummary, bool reinstall, bool interactive) {
  InstallLogSettings& s = installLogSettings();
  const bool failed = !failureSummary.empty();

  // 1. The log path.
  std::u16string path = installLogPath(s.uninstallFolder);

  // 2. Questions.
  bool viewLog = false;
  if (interactive && !s.automatic) {
    if (failed) {
      if (s.askYesNo) viewLog = s.askYesNo(formatWithOne(languageString(40), path), languageString(41));
    } else if (!(s.flags & kFlagNoCompletion)) {
      if (!(s.flags & kFlagAlwaysWriteLog)) s.flagsHigh &= ~kFlagHighSummaryPage;
      bool completionMessage = (!s.launchOptionsConfigured && !(s.flagsHigh & kFlagHighSummaryPage)) ||
                               (s.flags & kFlagRestartRequired);
      if (completionMessage) {
        if (s.showInformation) s.showInformation(languageString(42), languageString(43));
      } else if (s.showSummaryPage) {
        s.showSummaryPage();
      }
    }
  }

  // 3-6. The block in "Install.log".
  if (failed || (s.flags & kFlagAlwaysWriteLog)) {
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
