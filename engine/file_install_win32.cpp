#include "engine/file_install_win32.h"

#include <windows.h>

#include <cstring>
#include <vector>

#include "core/file.h"
#include "core/file_name_rules.h"
#include "core/handle_win32.h"
#include "engine/file_rules.h"
#include "engine/install_state.h"
#include "engine/components_win32.h"
#include "engine/fonts_win32.h"
#include "config/path_variables.h"
#include "core/file_version_win32.h"
#include "core/text.h"
#include "payload/compare_versions.h"
#include "payload/payload_checksum.h"
#include "payload/installer_payload_win32.h"
#include "payload/language_tables.h"
#include "records/install_log.h"
#include "records/uninstall_data.h"
#include "ui/progress_page_win32.h"
#include "engine/deferred_file_operations_win32.h"

namespace rp {

namespace {

constexpr DWORD kAttributeMask = 0x1127;  // read-only, hidden, system, archive, temporary, offline
constexpr DWORD kClearableAttributes = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;

const wchar_t* w(const std::u16string& s) { return reinterpret_cast<const wchar_t*>(s.c_str()); }

RecordTimestamp toRecordTimestamp(const PayloadTimestamp& t) {
  return {t.year, t.month, t.day, t.hour, t.minute, t.second};
}
bool complete(const PayloadTimestamp& t) { return t.hasDate() && t.hasTime(); }

// The record's time stamp as a file time (UTC, whole seconds); false when it is incomplete or invalid.
bool toFileTime(const PayloadTimestamp& t, FILETIME& ft) {
  if (!complete(t)) return false;
  SYSTEMTIME st{};
  st.wYear = static_cast<WORD>(t.year);
  st.wMonth = static_cast<WORD>(t.month);
  st.wDay = static_cast<WORD>(t.day);
  st.wHour = static_cast<WORD>(t.hour);
  st.wMinute = static_cast<WORD>(t.minute);
  st.wSecond = static_cast<WORD>(t.second);
  return SystemTimeToFileTime(&st, &ft);
}

std::optional<RecordTimestamp> lastWriteTime(const std::u16string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExW(w(path), GetFileExInfoStandard, &data)) return std::nullopt;
  SYSTEMTIME st;
  if (!FileTimeToSystemTime(&data.ftLastWriteTime, &st)) return std::nullopt;
  return RecordTimestamp{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond};
}

bool pathExists(const std::u16string& path) { return GetFileAttributesW(w(path)) != INVALID_FILE_ATTRIBUTES; }
bool isFolder(const std::u16string& path) {
  DWORD a = GetFileAttributesW(w(path));
  return a != INVALID_FILE_ATTRIBUTES && (a & FILE_ATTRIBUTE_DIRECTORY);
}

std::u16string parentFolder(const std::u16string& path) {
  size_t slash = path.find_last_of(u"\\/");
  return slash == std::u16string::npos ? std::u16string() : path.substr(0, slash);
}

// The install folder itself, however it is spelt: case aside, and with or without a final
// backslash (a folder given as "C:\Product\", or a drive root "D:\", whose files have "D:" as
// their folder part).
bool isInstallFolder(const std::u16string& folder) {
  auto bare = [](std::u16string_view path) {
    while (!path.empty() && (path.back() == u'\\' || path.back() == u'/')) path.remove_suffix(1);
    return lowerCaseInvariant(path);
  };
  return bare(folder) == bare(installState().installFolder.wide);
}

// Whether the next destination is likely new: true at the start and after this run made a folder,
// false once a destination turned out to exist.
bool& expectNewFiles() {
  static bool expectNew = true;
  return expectNew;
}

// Folders this run has already found or made, so that the many files of one folder ask the file
// system once. Exact texts: a differently spelt path is simply checked again.
std::vector<std::u16string>& knownFolders() {
  static std::vector<std::u16string> folders;
  return folders;
}
bool knownFolder(const std::u16string& folder) {
  for (auto it = knownFolders().rbegin(); it != knownFolders().rend(); ++it)
    if (*it == folder) return true;
  return false;
}
void rememberFolder(const std::u16string& folder) {
  auto& folders = knownFolders();
  if (folders.size() >= 64) folders.erase(folders.begin());
  folders.push_back(folder);
}

// Creates a folder and its missing parents, down to a three-character drive root.
bool createFolderTree(const std::u16string& folder) {
  if (folder.size() <= 3 || knownFolder(folder)) return true;
  if (isFolder(folder)) {
    rememberFolder(folder);
    return true;
  }
  std::u16string parent = parentFolder(folder);
  if (!parent.empty() && parent != folder && !createFolderTree(parent)) return false;
  if (CreateDirectoryW(w(folder), nullptr)) {
    rememberFolder(folder);
    expectNewFiles() = true;  // a folder just made holds no files yet
    return true;
  }
  if (GetLastError() == ERROR_ALREADY_EXISTS && isFolder(folder)) {
    rememberFolder(folder);
    return true;
  }
  return false;
}

// True when the folder or one of its parents is a file.
bool blockedByFile(std::u16string folder) {
  while (folder.size() > 3) {
    DWORD a = GetFileAttributesW(w(folder));
    if (a != INVALID_FILE_ATTRIBUTES) return !(a & FILE_ATTRIBUTE_DIRECTORY);
    folder = parentFolder(folder);
  }
  return false;
}

// The bytes an attempt writes: the record's data in memory, or the pieces of a streamed record
// as the archive reader decodes them. A stream's pieces can be taken once only, so a streamed
// file gets no further attempt (nor a copy for the restart) once its data has been taken.
struct DataFeed {
  const uint8_t* data = nullptr;
  size_t size = 0;
  RecordDataStream* stream = nullptr;
  bool taken = false;
  int corruptCode = 0;                  // what the stream reported (its data checksum: 100)
  PayloadChecksumAccumulator writtenSum;  // of the streamed bytes, for the read-back check
};

DWORD writeAll(HANDLE h, const uint8_t* data, size_t size) {
  size_t done = 0;
  while (done < size) {
    DWORD piece = static_cast<DWORD>(std::min<size_t>(size - done, 1u << 24));
    DWORD written = 0;
    if (!WriteFile(h, data + done, piece, &written, nullptr)) return GetLastError();
    if (written != piece) return ERROR_DISK_FULL;  // a short write: the disk is full
    done += written;
  }
  return 0;
}

// Writes a streamed record's pieces as they come. After a failed write the rest of the data is
// still taken, so that its checksum is checked and the archive stays in step.
DWORD writeStreamed(HANDLE h, DataFeed& feed) {
  feed.taken = true;
  DWORD error = 0;
  for (;;) {
    const uint8_t* piece = nullptr;
    size_t n = 0;
    if (int code = feed.stream->nextPiece(piece, n)) {
      feed.corruptCode = code;
      return error ? error : ERROR_INVALID_DATA;
    }
    if (n == 0) return error;
    if (!error) {
      feed.writtenSum.add(piece, n);
      error = writeAll(h, piece, n);
    }
  }
}

// Opens the destination for writing, created or truncated. A file that does not exist yet is
// created as new: truncating a file, even an empty one just made, makes some file systems (ext4,
// on which Wine truncates every file it creates for overwriting) write its data out when it is
// closed, which costs a small file more than its writing. When that open fails for any reason
// the file is opened as before, so a file that exists, and every failure, is what it always was.
HANDLE openForWriting(const std::u16string& path) {
  if (expectNewFiles()) {
    HANDLE h = CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h != INVALID_HANDLE_VALUE) return h;
    if (GetLastError() == ERROR_FILE_EXISTS) expectNewFiles() = false;
  }
  return CreateFileW(w(path), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
}

// One attempt: create or truncate, write every byte, set the creation and last-write time when
// given (on the same handle, after the last write), close. Returns the system error, 0 on success.
DWORD writeOnce(const std::u16string& path, DataFeed& feed, const FILETIME* time) {
  UniqueHandle file(openForWriting(path));
  if (!file) return GetLastError();
  const HANDLE h = file.get();
  DWORD error = feed.stream ? writeStreamed(h, feed) : writeAll(h, feed.data, feed.size);
  if (!error && time) SetFileTime(h, time, nullptr, time);
  if (!file.close() && !error) error = GetLastError();
  // A file whose data turned out damaged, or that could not be written whole (a full disk), is
  // not left behind looking complete.
  if (feed.corruptCode || error) DeleteFileW(w(path));
  return error;
}

// Reads the written file back: the same bytes as in memory, or for a streamed record the same
// size and the same checksum as the bytes that were written.
bool sameContents(const std::u16string& path, const DataFeed& feed) {
  UniqueHandle file(CreateFileW(w(path), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!file) return false;
  const HANDLE h = file.get();
  const size_t size = feed.size;
  LARGE_INTEGER fileSize;
  bool same = GetFileSizeEx(h, &fileSize) && static_cast<uint64_t>(fileSize.QuadPart) == size;
  std::vector<uint8_t> buffer(same ? std::min<size_t>(size, 1 << 20) : 0);
  PayloadChecksumAccumulator sum;
  size_t done = 0;
  while (same && done < size) {
    DWORD piece = static_cast<DWORD>(std::min(buffer.size(), size - done));
    DWORD read = 0;
    if (!ReadFile(h, buffer.data(), piece, &read, nullptr) || read != piece) same = false;
    else if (feed.stream) sum.add(buffer.data(), piece);
    else if (std::memcmp(buffer.data(), feed.data + done, piece) != 0) same = false;
    done += piece;
  }
  return same && (!feed.stream || sum.value() == feed.writtenSum.value());
}

void clearAttributes(const std::u16string& path, DWORD bits) {
  DWORD a = GetFileAttributesW(w(path));
  if (a != INVALID_FILE_ATTRIBUTES && (a & bits)) SetFileAttributesW(w(path), a & ~bits);
}

bool drivePresent(const std::u16string& path) {
  if (path.size() < 2 || path[1] != u':') return true;
  std::u16string root = path.substr(0, 2) + u"\\";
  return GetDriveTypeW(w(root)) != DRIVE_NO_ROOT_DIR;
}

// "%s %s\r\n%s\r\n\r\n": language string 31, the path and the system error text. Paths stay in
// UTF-16 on their way into the failure summary and the run log.
std::u16string paragraphStart(const std::u16string& path, DWORD error) {
  return languageString(31) + u" " + path + u"\r\n" + narrowToUtf16(systemErrorText(error)) + u"\r\n\r\n";
}

// The archive name must stay inside its folder, and the destination (an override may name any
// folder) must be a full path of ordinary names.
NameFault destinationFault(const Destination& dest) {
  NameFault fault = checkRelativeName(dest.archiveName);
  return fault != NameFault::None ? fault : checkAbsolutePath(dest.path);
}

bool writeInstalledFile(const std::string& destination, DataFeed& feed, const PayloadTimestamp& timestamp,
                        FailureSummary& summary, int32_t attributes, bool existed, bool& deferred) {
  deferred = false;
  const ConfigurationRecord& config = configurationRecord();
  std::u16string path = fromNarrowPath(destination);

  FILETIME fileTime;
  const FILETIME* time = toFileTime(timestamp, fileTime) ? &fileTime : nullptr;
  DWORD lastError = 0;
  int mismatches = 0;
  bool written = false;
  for (int attempt = 0; attempt < 3 && !written; ++attempt) {
    lastError = writeOnce(path, feed, time);
    if (feed.corruptCode) corruptInstaller(feed.corruptCode);
    if (lastError == 0) {
      if (!(config.productFlags.flags & flags::kVerifyWrittenFiles) || sameContents(path, feed)) {
        written = true;
        break;
      }
      lastError = GetLastError();
      if (++mismatches == 3 || feed.taken) {
        summary.append(paragraphStart(path, lastError));
        DeleteFileW(w(path));  // what reads back differently is not the file
        return false;
      }
      continue;  // a mismatch is retried without a pause
    }
    if (feed.taken) break;  // the streamed data is gone: no further attempt
    if (attempt == 0) {
      if (lastError == ERROR_PATH_NOT_FOUND) {
        knownFolders().clear();  // a folder this run made has gone: look again
        createFolderTree(parentFolder(path));
      }
      if (config.productFlags.flags & flags::kOverwriteReadOnly) clearAttributes(path, kClearableAttributes);
    }
    if (attempt < 2) Sleep(50);
  }

  if (!written) {
    std::u16string paragraph = u"\r\n" + paragraphStart(path, lastError);
    bool replaceAllowed = (existed || (config.productFlags.flags & flags::kReplaceLockedAtRestart)) &&
                          lastError != ERROR_INVALID_NAME && !feed.taken;
    if (!drivePresent(path)) {
      char line[64];
      wsprintfA(line, "Drive %c: is not present.\r\n", static_cast<char>(path[0]));
      summary.append(paragraph + narrowToUtf16(line));
      return false;
    }
    if (!replaceAllowed) {
      summary.append(paragraph);
      return false;
    }
    std::u16string folder = parentFolder(path);
    std::u16string temp = makeTempFileName(folder, {}, true);
    if (temp.empty()) {
      summary.append(paragraph + u"Failed to register '" + path +
                     u"' for replacement because no temporary file could be created.\r\n" +
                     narrowToUtf16(lastErrorText()) + u"\r\n\r\n");
      return false;
    }
    DWORD tempError = writeOnce(temp, feed, time);
    if (feed.corruptCode) corruptInstaller(feed.corruptCode);
    bool registered = false;
    if (tempError == 0) {
      clearAttributes(temp, kClearableAttributes);
      registered = MoveFileDeferred(temp, path);
      if (!registered) tempError = GetLastError();
    }
    if (registered) {
      installState().restartRequired = true;
      deferred = true;
      logText(paragraph + u"\"" + path + u"\" was successfully registered for replacement.\r\n" +
              u"Temporary file is \"" + temp + u"\"\r\nReboot will be required.\r\n\r\n");
      return false;
    }
    summary.append(paragraph + u"Failed to register '" + path + u"' for replacement with temporary file '" + temp +
                   u"'\r\n" + narrowToUtf16(systemErrorText(tempError)) + u"\r\n\r\n");
    DeleteFileW(w(temp));
    return false;
  }

  if (attributes != -1) {
    DWORD current = GetFileAttributesW(w(path));
    if (current != INVALID_FILE_ATTRIBUTES) {
      DWORD wanted = (current & ~kAttributeMask) | (static_cast<DWORD>(attributes) & kAttributeMask);
      if (wanted == 0) wanted = FILE_ATTRIBUTE_NORMAL;
      if (wanted != current) SetFileAttributesW(w(path), wanted);
    }
  }
  return true;
}

}  // namespace

bool WriteInstalledFile(const std::string& destination, const uint8_t* data, int64_t size,
                        const PayloadTimestamp& timestamp, FailureSummary& summary, int32_t attributes,
                        bool existed, bool& deferred) {
  if (size < 0) corruptInstaller(5);
  DataFeed feed;
  feed.data = data;
  feed.size = static_cast<size_t>(size);
  return writeInstalledFile(destination, feed, timestamp, summary, attributes, existed, deferred);
}

void InstallFile(const FileRecord& record, int index) {
  InstallState& state = installState();
  const ConfigurationRecord& config = configurationRecord();
  FailureSummary& summary = failureSummary();

  DestinationInput in;
  in.archiveName = fromNarrowPath(record.name);
  in.kind = record.kind;
  in.flags = record.flags;
  in.override = record.destination;
  in.portable = state.portable;
  in.portableSharedSubfolder = config.portableSharedSubfolder;
  in.installFolder = state.installFolder.wide;
  in.sharedFolder = state.sharedFolder.wide;
  in.uninstallFolder = state.uninstallFolder.wide;
  in.fontsFolder = state.fontsFolder.wide;
  in.systemFolder = state.systemFolder.wide;
  Destination dest = resolveDestination(in, [](const std::u16string& s) { return expandedPathVariables(s); });
  if (dest.invalidKind) corruptInstaller(110);
  const std::u16string& path = dest.path;
  std::string narrow = toNarrowPath(path);
  const int kind = record.kind;
  const uint32_t flags = record.flags;

  if ((config.productFlags.flagsHigh & flags_high::kHideFileNames) || record.name == "b/0@+")
    setStatusLine(languageString(54));
  else
    setStatusLine(path);

  // A payload from elsewhere may carry names the builder refuses: they are neither written nor
  // recorded, so nothing lands beside the destination folder and the records stay removable.
  if (NameFault fault = destinationFault(dest); fault != NameFault::None) {
    summary.appendEntry(path, nameFaultText(fault));
    return;
  }

  if (auto entry = referenceCountEntry(kind, flags, state.portable, narrow)) state.referenceCounts.push_back(*entry);
  if (kind == file_kind::SystemComServer) state.comServers.push_back(narrow);
  if (kind == file_kind::SystemTypeLibrary) state.typeLibraries.push_back(narrow);

  bool existed = checksExistence(kind) && pathExists(path);
  int mode = overwriteMode(flags);
  ExistingFile existing;
  existing.exists = existed || ((mode == 2 || mode == 3 || mode == 4) && pathExists(path));
  existing.lastWriteTime = [&path] { return lastWriteTime(path); };
  existing.version = [&path] { return ReadFileVersion(toNarrowPath(path)); };
  OverwriteDecision decision =
      decideOverwrite(narrow, kind, flags, state.portable, toRecordTimestamp(record.timestamp), record.info, existing,
                      [](const std::string& a, const std::string& b) { return compareVersions(a, b); });
  if (decision.skipSilently) return;
  // The path as it is (UTF-16), not its narrow form: "|" + UTF-8 would reach the log as Windows-1252.
  if (!decision.sentence.empty()) logText(path + cp1252ToUtf16(decision.sentence));
  if (decision.recordExisting) AddUninstallEntry(narrow, UninstallEntryKind::FileEntry);
  if (kind == file_kind::Font) listProductFont(record, path);

  if ((kind == file_kind::Program && (flags & (file_flag::DesktopShortcut | file_flag::StartMenuShortcut))) ||
      kind == file_kind::Startup) {
    ShortcutRequest request;
    request.desktop = flags & file_flag::DesktopShortcut;
    request.startMenu = flags & file_flag::StartMenuShortcut;
    request.startup = kind == file_kind::Startup;
    request.doNotRecord = flags & file_flag::NotRecorded;
    request.target = path;
    request.arguments = cp1252ToUtf16(record.arguments);
    request.workingFolder = record.workingFolder;
    request.name = utf8ToUtf16(record.info);
    request.icon = record.icon;
    state.shortcuts.push_back(std::move(request));
  }
  if (!decision.install) {
    // A file kept as it is but recorded again keeps its folder recorded too: the folder was made
    // by an earlier run, and without its entry the uninstaller would leave it behind empty.
    if (decision.recordExisting && dest.createFolders && !(flags & file_flag::NotRecorded)) {
      std::u16string folder = parentFolder(path);
      if (!isInstallFolder(folder) && pathExists(folder))
        AddUninstallEntry(toNarrowPath(folder), UninstallEntryKind::FolderEntry);
    }
    return;
  }

  bool recordable = isRecordable(kind, flags, state.portable);
  if (dest.createFolders) {
    std::u16string folder = parentFolder(path);
    if (!isInstallFolder(folder)) {
      if (createFolderTree(folder)) {
        if (!(flags & file_flag::NotRecorded) && (recordable || kind == file_kind::Shared))
          AddUninstallEntry(toNarrowPath(folder), UninstallEntryKind::FolderEntry);
      } else {
        // The error of the failed creation, taken before the file check asks the file system again.
        std::string errorText = lastErrorText();
        std::string reason = blockedByFile(folder)
                                 ? std::string("Cannot create directory because there is a file with the same name.")
                                 : errorText;
        summary.append(languageString(25) + u" " + folder + u"\r\n" + narrowToUtf16(reason) +
                       u"\r\n\r\nNot installed: " + path + u"\r\n\r\n");
        return;
      }
    }
  }
  if (recordable) AddUninstallEntry(narrow, UninstallEntryKind::FileEntry);

  bool deferred = false;
  DataFeed feed;
  feed.data = record.data;
  feed.size = record.dataSize;
  feed.stream = record.dataStream;
  bool written = writeInstalledFile(narrow, feed, record.timestamp, summary, record.attributes, existed, deferred);
  if (written) {
    if (config.productFlags.flags & flags::kLogEveryFile) {
      std::u16string archiveName = dest.archiveName;
      size_t slash = archiveName.find_last_of(u"\\/");
      logText((slash == std::u16string::npos ? archiveName : archiveName.substr(slash + 1)) + u" >>> " +
                          path + u"\r\n");
    }
    switch (kind) {
      case file_kind::Font: registerFont(record, path); break;
      case file_kind::Driver: state.drivers.push_back(narrow); break;
      case file_kind::MsiPackage: installPackage(record, path); break;
      case file_kind::ControlPanelApplet: registerControlPanelApplet(record, path); break;
      default: break;
    }
    state.installedFiles.insert(fileSetKey(path));
  } else if (deferred && kind == file_kind::ControlPanelApplet) {
    registerControlPanelApplet(record, path);
  }
  (void)index;
}

}  // namespace rp
