/*
 * Keeps a crash record of uninstall entries on disk while the in-memory records grow. Start loads
 * the lines an earlier run left and hooks the shared uninstall records; each recorded entry then
 * reaches append through that hook. Merge feeds the leftover lines back into the records, and
 * finish unhooks, closes and deletes. One function-local object holds the state, so the calls must
 * come in the order start, merge, finish.
 */
#include "engine/install_journal_win32.h"

#include <windows.h>

#include <set>
#include <string_view>
#include <vector>

#include "core/file.h"
#include "core/text.h"
#include "core/path.h"
#include "records/file_bridge.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

constexpr char16_t kJournalName[] = u"Uninstall.journal";

class InstallJournal {
 public:
  void start(const std::u16string& folder) {
    path_ = joinPath(folder, kJournalName);
    std::string bytes;
    if (records_file::readAll(path_, bytes).ok())
      for (const std::string& line : ParseUninstallData(bytes).mainEntries)
        if (!line.empty()) earlier_.push_back(line);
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
      // Opening truncates the old journal, whose lines survive in earlier_ and are written back
      // first.
      if (file_.open(path_, kCreateAlways | kShareRead) != FileError::Success) {
        failed_ = true;
        return;
      }
      std::string start;
      for (const std::string& earlier : earlier_) start += earlier + "\r\n";
      const std::string& current = uninstallRecords().mainEntries();
      // The records already end with this line, which is written separately below: "A\r\nB\r\n"
      // with the line "B\r\n" leaves "A\r\n".
      start += current.substr(0, current.size() - line.size());
      if (!start.empty()) file_.write(start.data(), static_cast<std::int32_t>(start.size()));
    }
    file_.write(line.data(), static_cast<std::int32_t>(line.size()));
  }

  static void createFolderTree(const std::u16string& folder) {
    // Three characters or fewer is a drive root such as "C:\", which ends the recursion.
    if (folder.size() <= 3 || GetFileAttributesW(asWide(folder)) != INVALID_FILE_ATTRIBUTES) return;
    createFolderTree(folder.substr(0, folder.find_last_of(u'\\')));
    CreateDirectoryW(asWide(folder), nullptr);
  }

  std::u16string path_;
  std::vector<std::string> earlier_;
  File file_;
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
