/*
 * Runs a set of commands as a temporary batch file and waits for it to end. RunBatch has
 * buildBatchFile produce the bytes, writes them to the install folder or else the temp folder,
 * starts the interpreter on them and deletes the file afterwards. When a name is given, the output
 * is redirected into a second file, which logCapture copies into the run log. The settings behind
 * batchSettings() are shared by the whole process and decide about windows and error boxes, so
 * they must be filled before the first run.
 */
#include "batch/batch_runner_win32.h"

#include "batch/batch_script.h"
#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "records/install_log.h"

namespace rp {
namespace {

bool isFolder(const std::u16string& path) {
  if (path.empty()) return false;
  DWORD attributes = GetFileAttributesW(asWide(path));
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool fileExists(const std::u16string& path) {
  return !path.empty() && GetFileAttributesW(asWide(path)) != INVALID_FILE_ATTRIBUTES;
}

// On success the API returns the length without the terminator. When the buffer is too small it
// returns the size it needs, so n >= size is a failure just like 0, and both give an empty string.
std::u16string shortPath(const std::u16string& path) {
  wchar_t buffer[MAX_PATH * 2];
  DWORD n = GetShortPathNameW(asWide(path), buffer, static_cast<DWORD>(std::size(buffer)));
  if (n == 0 || n >= std::size(buffer)) return {};
  return fromWide(buffer, n);
}

// The short form when the system has one, else the path in double quotes.
std::u16string commandPath(const std::u16string& path) {
  std::u16string s = shortPath(path);
  return s.empty() ? u"\"" + path + u"\"" : s;
}

void reportError(const std::u16string& text) {
  BatchSettings& s = batchSettings();
  if (!s.automatic) {
    if (s.showError) s.showError(text);
    else MessageBoxW(s.owner, asWide(text), L"Error", MB_OK | MB_ICONERROR);
  }
  logText(std::u16string_view(text + u"\r\n"));
}

// A file that is already gone counts as deleted. After another failure, for example because a
// process still holds the file, Windows is asked to remove it at the next restart.
void deleteCaptureFile(const std::u16string& path) {
  if (DeleteFileW(asWide(path))) return;
  DWORD error = GetLastError();
  if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND)
    MoveFileExW(asWide(path), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT);
}

void logCapture(const std::u16string& path) {
  File capture;
  if (capture.open(path, kOpenForReading | kShareWrite) != FileError::Success) return;
  std::int64_t size = capture.size();
  // readUpTo takes a 32-bit count, so a larger capture is left out of the log rather than cut.
  if (size <= 0 || size > 0x7FFFFFFF) return;
  std::string bytes(static_cast<size_t>(size), '\0');
  std::int32_t got = capture.readUpTo(bytes.data(), static_cast<std::int32_t>(size));
  bytes.resize(static_cast<size_t>(got > 0 ? got : 0));
  while (!bytes.empty() && (bytes.back() == ' ' || bytes.back() == '\t' || bytes.back() == '\r' || bytes.back() == '\n'))
    bytes.pop_back();
  if (bytes.empty()) return;
  bytes += "\r\n";
  logUtf8(bytes);  // in the console code page that the "@chcp" line chose
  logUtf8("\r\n");
}

}  // namespace

BatchSettings& batchSettings() {
  static BatchSettings settings;
  return settings;
}

bool RunBatch(const std::string& commands, bool hidden, const std::u16string& name) {
  // 1-2.
  if (commands.empty()) return true;
  BatchSettings& settings = batchSettings();
  if (settings.silent) hidden = true;
  if (!name.empty()) logText(std::u16string_view(u"\r\nRunning " + name + u"...\r\n"));

  // 3.
  std::u16string interpreter = CommandInterpreterPath();
  if (!fileExists(interpreter)) {
    logText(std::u16string_view(u"The CLI " + interpreter + u" does not exist!\r\n"));
    return false;
  }

  // 4-7.
  PathVariableResolver resolver(pathVariableContext(), runningSystem());
  std::string bytes = buildBatchFile(resolver, commands, settings.automatic || hidden, isWindows7OrLater());

  // 8.
  std::u16string folder = pathVariableContext().installFolder;
  // The install folder may not exist when the batch runs. The chosen folder also holds the capture
  // file and is passed to the launch.
  if (!isFolder(folder)) folder = tempFolder();
  std::u16string batchPath = joinPath(folder, kBatchFileName);
  {
    File file;
    FileError code = file.open(batchPath, kOpenForWriting);
    bool written = code == FileError::Success && file.write(bytes.data(), static_cast<std::int32_t>(bytes.size()));
    if (!written) {
      std::string error = file.errorText();
      file.close();
      reportError(u"Unable to create batch file \"" + batchPath + u"\".\r\n\r\n" +
                  narrowToUtf16(error, kAnsiCodePage));
      return false;
    }
  }

  // 9.
  std::u16string capturePath;
  std::u16string captureText;
  if (!name.empty()) {
    capturePath = joinPath(folder, kBatchCaptureFileName);
    File capture;
    if (capture.open(capturePath, kOpenForWriting) != FileError::Success) {
      logText(std::string_view("Failed to create batch output capture file.  " + capture.errorText() + "\r\n"));
      // A missing capture file does not stop the batch. The empty path marks the run as
      // uncaptured, so the redirection, the copy to the log and the deletion are all skipped.
      capturePath.clear();
    } else {
      capture.close();
      captureText = u" > " + commandPath(capturePath);
    }
  }

  // 10.
  std::u16string invocation = commandPath(batchPath) + captureText;
  // After /c the interpreter can strip the first and the last quote of the command. An outer pair
  // is added for it to take, so ""C:\My App\SETUPBAT.BAT"" still leaves the path quoted.
  if (invocation.find(u'"') != std::u16string::npos) invocation = u"\"" + invocation + u"\"";
  std::u16string commandLine = u"\"" + interpreter + u"\" /c " + invocation;
  // The wait is needed because the interpreter reads the batch file while running it, and both
  // files are read or deleted right after this call.
  uint32_t options = LaunchWait | LaunchPumpMessages | (hidden ? LaunchHidden : 0);
  uint32_t result = LaunchProcess(commandLine, options, folder);
  bool started = result != LaunchNotStarted;

  // 11-12.
  if (!started) {
    DWORD error = GetLastError();
    reportError(u"Unable to launch batch file \"" + batchPath + u"\".\r\n\r\n" +
                narrowToUtf16(systemErrorText(error), kAnsiCodePage));
  } else if (!capturePath.empty()) {
    logCapture(capturePath);
  }

  // 13.
  if (!capturePath.empty()) deleteCaptureFile(capturePath);
  DeleteFileW(asWide(batchPath));
  // Only the start counts: commands that fail inside the batch still give true.
  return started;
}

}  // namespace rp
