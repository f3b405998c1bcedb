#pragma once
// Decision rules of the file step: destinations, the overwrite modes and kind rules, time stamp
// comparison and the fixed log sentences. No system calls here: the file step gathers the facts
// (does the destination exist, its time and version) and these functions decide.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/path.h"

namespace rp {

// Archive file kinds as numbers (the archive reader's FileKind uses the same values).
namespace file_kind {
constexpr int Program = 0, Shared = 1, Font = 4, Startup = 5, System = 6, SystemComServer = 7,
              SystemTypeLibrary = 8, Versioned = 9, Driver = 10, MsiPackage = 11,
              ControlPanelApplet = 12;
}

// Record flag bits.
namespace file_flag {
constexpr uint32_t DesktopShortcut = 0x1, StartMenuShortcut = 0x2, OverwriteModeMask = 0x1C,
                   NotRecorded = 0x20, InUninstallFolder = 0x40, RecordPackage = 0x80;
}

// Date and time of a file: year, month (0 = no date), day, hour (-1 = no time), minute, second.
struct RecordTimestamp {
  int32_t year = 0, month = 0, day = 0, hour = -1, minute = 0, second = 0;
  bool hasDate() const { return month != 0; }
  bool hasTime() const { return hour >= 0; }
  bool complete() const { return hasDate() && hasTime(); }
  bool operator==(const RecordTimestamp&) const = default;
};

// Negative when a is older than b, 0 when equal (times within one second are equal), positive
// when a is newer. A side without a date is newer than a side with one; without a time of day,
// newer than the same date with one.
int CompareTimestamps(const RecordTimestamp& a, const RecordTimestamp& b);

// "%d/%02d/%02d %02d:%02d:%02d" (year, month, day, hour, minute, second).
std::string formatTimestamp(const RecordTimestamp& t);

// Empty or made only of blanks, carriage returns, line feeds and tabs.
bool isBlankVersion(std::string_view version);

inline int overwriteMode(uint32_t flags) { return static_cast<int>((flags >> 2) & 7); }
inline bool isInstallFolderKind(int kind) {
  return kind == 0 || kind == 5 || (kind >= 9 && kind <= 12);
}
// Recordable files get a FileEntry in the uninstall data.
bool isRecordable(int kind, uint32_t flags, bool portable);
// Kinds whose destination is checked for existence before the decision (date and version rules).
inline bool checksExistence(int kind) { return kind == 1 || kind == 4 || (kind >= 6 && kind <= 9); }


struct DestinationInput {
  std::u16string archiveName;
  int kind = 0;
  uint32_t flags = 0;
  std::u16string override;                  // record field 9
  bool portable = false;
  std::u16string portableSharedSubfolder;   // configured shared subfolder for portable installs
  std::u16string installFolder, sharedFolder, uninstallFolder, fontsFolder, systemFolder;
};

struct Destination {
  std::u16string archiveName;   // possibly replaced by a bare-name override
  std::u16string path;
  bool createFolders = false;   // install-folder kinds and overrides
  bool invalidKind = false;     // corrupt payload (code 110)
};

// Works out where a record goes. `expand` expands path variables of an override.
Destination resolveDestination(const DestinationInput& in,
                               const std::function<std::u16string(const std::u16string&)>& expand);

// The reference-count list entry (destination plus marker) for a record, when it has one.
std::optional<std::string> referenceCountEntry(int kind, uint32_t flags, bool portable,
                                               const std::string& narrowDestination);

// What the file step knows about an existing destination. Reads are lazy: the time and version
// are asked for only when a rule needs them.
struct ExistingFile {
  bool exists = false;
  std::function<std::optional<RecordTimestamp>()> lastWriteTime;  // UTC, seconds
  std::function<std::string()> version;                           // ReadFileVersion
};

struct OverwriteDecision {
  bool install = false;         // write the file
  bool skipSilently = false;    // modes 1 and 5: not written, not logged, not recorded
  bool recordExisting = false;  // add the existing destination as a FileEntry although skipped
  std::string log;              // complete log line (path included), empty = none
  std::string sentence;         // the same line after the path (the file step logs the path as it is)
};

// The overwrite mode of the record's flags, then the kind rule. `path` is the narrow
// destination used in the log sentences.
// The lower-cased narrow path form used by the installed-file and deleted-file sets.
std::string fileSetKey(std::u16string_view path);

OverwriteDecision decideOverwrite(const std::string& path, int kind, uint32_t flags, bool portable,
                                  const RecordTimestamp& recordTime, std::string_view recordVersion,
                                  const ExistingFile& existing,
                                  const std::function<int(const std::string&, const std::string&)>&
                                      compareVersions);

}  // namespace rp
