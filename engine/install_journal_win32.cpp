#include "engine/install_journal_win32.h"

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <set>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "core/handle_win32.h"
#include "core/text.h"
#include "core/path.h"
#include "records/file_bridge.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

constexpr char16_t kJournalName[] = u"Uninstall.journal";

// The journal file, written through a view of it mapped in memory: a line is a copy into the view,
// not a system call per entry. The view is a shared mapping of the file, so the system writes its
// pages to the file as it writes any file's cached pages, also when the process is killed: the
// journal holds every line added before a kill, as it did with one write per line. The file grows
// a chunk at a time; a chunk is written as zeros first, so that a full disk shows when the file
// grows (and the lines are then written one by one, as far as the disk allows), never when a page
// of the view is written back. The reader ignores the zeros after the last line.
class JournalFile {
 public:
  bool open(const std::u16string& path) {
    file_ = UniqueHandle(CreateFileW(asWide(path), GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, nullptr,
                                     CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
    return static_cast<bool>(file_);
  }
  bool isOpen() const { return static_cast<bool>(file_); }

  void append(std::string_view text) {
    if (!file_) return;
    if (mapped_ && used_ + text.size() > size_ && !grow(text.size())) fallBackToWrites();
    if (mapped_) {
      std::memcpy(view_ + used_, text.data(), text.size());
    } else {
      DWORD written = 0;
      WriteFile(file_.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr);
    }
    used_ += text.size();
  }

  void close() {
    unmap();
    file_.close();
    used_ = size_ = 0;
    mapped_ = true;
  }

 private:
  static constexpr std::size_t kFirstChunk = 64 << 10;
  static constexpr std::size_t kLargestChunk = 4 << 20;

  // Adds zeros at the end (at least `needed` bytes; the file about doubles, up to 4 MiB at a time)
  // and maps the whole file again.
  bool grow(std::size_t needed) {
    std::size_t chunk = std::min(std::max(size_, kFirstChunk), kLargestChunk);
    while (chunk < needed) chunk += kFirstChunk;
    const std::vector<char> zeros(kFirstChunk);
    LARGE_INTEGER end;
    end.QuadPart = static_cast<LONGLONG>(size_);
    if (!SetFilePointerEx(file_.get(), end, nullptr, FILE_BEGIN)) return false;
    for (std::size_t done = 0; done < chunk;) {
      const DWORD piece = static_cast<DWORD>(std::min(chunk - done, zeros.size()));
      DWORD written = 0;
      if (!WriteFile(file_.get(), zeros.data(), piece, &written, nullptr) || written != piece) return false;
      done += piece;
    }
    UniqueHandle mapping(CreateFileMappingW(file_.get(), nullptr, PAGE_READWRITE, 0, 0, nullptr));
    void* view = mapping ? MapViewOfFile(mapping.get(), FILE_MAP_WRITE, 0, 0, 0) : nullptr;
    if (!view) return false;
    unmap();
    mapping_ = std::move(mapping);
    view_ = static_cast<char*>(view);
    size_ += chunk;
    return true;
  }

  // Writes from here on go to the file directly, after the lines already in it.
  void fallBackToWrites() {
    unmap();
    mapped_ = false;
    LARGE_INTEGER at;
    at.QuadPart = static_cast<LONGLONG>(used_);
    SetFilePointerEx(file_.get(), at, nullptr, FILE_BEGIN);
  }

  void unmap() {
    if (view_) UnmapViewOfFile(view_);
    view_ = nullptr;
    mapping_.close();
  }

  UniqueHandle file_;
  UniqueHandle mapping_;
  char* view_ = nullptr;
  std::size_t used_ = 0;  // bytes of lines
  std::size_t size_ = 0;  // bytes of the file (and of the view)
  bool mapped_ = true;
};

class InstallJournal {
 public:
  void start(const std::u16string& folder) {
    path_ = joinPath(folder, kJournalName);
    std::string bytes;
    if (records_file::readAll(path_, bytes).ok()) {
      bytes.resize(std::min(bytes.size(), bytes.find('\0')));  // the unused end of the last chunk
      for (const std::string& line : ParseUninstallData(bytes).mainEntries)
        if (!line.empty()) earlier_.push_back(line);
    }
    uninstallRecords().onEntryAdded = [this](std::string_view line) { append(line); };
  }

  void merge() {
    UninstallRecords& records = uninstallRecords();
    std::set<std::string> recorded;
    for (const std::string& line : ParseUninstallData(records.mainEntries()).mainEntries) recorded.insert(lowerAscii(line));
    // Otherwise add would send the merged lines through append a second time.
    auto hook = std::move(records.onEntryAdded);  // the journal holds these lines already
    records.onEntryAdded = nullptr;
    for (const std::string& line : earlier_) {
      // The set also takes each accepted line, so a duplicate within the leftovers is added once.
      // The comparison ignores ASCII case.
      if (!recorded.insert(lowerAscii(line)).second) continue;
      std::string_view name;
      const UninstallEntryKind kind = uninstallEntryKind(line, &name);
      records.add(name, kind);
    }
    records.onEntryAdded = std::move(hook);
  }

  void finish() {
    uninstallRecords().onEntryAdded = nullptr;
    file_.close();
    // The path is empty when start was not called, as after a Cancel during the opening of the
    // archive.
    if (!path_.empty()) deleteFile(path_);
    earlier_.clear();
  }

 private:
  static std::string lowerAscii(std::string text) {
    for (char& c : text)
      if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    return text;
  }

  // The journal is made at the first entry (in a folder made for it): the earlier run's entries,
  // then this run's entries so far, then each new one as it comes.
  void append(std::string_view line) {
    if (failed_) return;
    if (!file_.isOpen()) {
      createFolderTree(path_.substr(0, path_.find_last_of(u'\\')));
      if (!file_.open(path_)) {
        failed_ = true;
        return;
      }
      std::string start;
      for (const std::string& earlier : earlier_) start += earlier + "\r\n";
      const std::string& current = uninstallRecords().mainEntries();
      start += current.substr(0, current.size() - line.size());
      if (!start.empty()) file_.append(start);
    }
    file_.append(line);
  }

  static void createFolderTree(const std::u16string& folder) {
    // Three characters or fewer is a drive root such as "C:\", which ends the recursion.
    if (folder.size() <= 3 || GetFileAttributesW(asWide(folder)) != INVALID_FILE_ATTRIBUTES) return;
    createFolderTree(folder.substr(0, folder.find_last_of(u'\\')));
    CreateDirectoryW(asWide(folder), nullptr);
  }

  std::u16string path_;
  std::vector<std::string> earlier_;
  JournalFile file_;
  bool failed_ = false;
};

InstallJournal& installJournal() {
  static InstallJournal journal;
  return journal;
}

}  // namespace

void startInstallJournal(const std::u16string& uninstallFolder) { installJournal().start(uninstallFolder); }
void mergeInstallJournal() { installJournal().merge(); }
void finishInstallJournal() { installJournal().finish(); }

}  // namespace rp
