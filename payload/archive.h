#pragma once
// The file archive's per-file record and kinds.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "payload/configuration_record.h"

namespace rp {

// Kind of an archive file: selects its destination folder and post-processing.
enum class FileKind : std::int32_t {
  Program = 0,             // installation folder; may get shortcuts (flags 0x1, 0x2)
  Shared = 1,              // shared folder; reference count
  Font = 4,                // Fonts folder; font registration
  Startup = 5,             // installation folder; Startup-folder shortcut
  System = 6,              // system folder; version rule; reference count
  SystemComServer = 7,     // + COM registration
  SystemTypeLibrary = 8,   // + type library registration
  Versioned = 9,           // installation folder; version rule
  Driver = 10,             // installation folder; driver installation from the INF file
  MsiPackage = 11,         // installation folder; package installation
  ControlPanelApplet = 12, // installation folder; applet registration
};
// True for the values listed above (2, 3 and anything outside 0..12 are not kinds).
bool isValidFileKind(std::int32_t kind);

// Bits of FileRecord::flags.
namespace file_flags {
inline constexpr std::uint32_t kDesktopShortcut = 0x1;
inline constexpr std::uint32_t kStartMenuShortcut = 0x2;
inline constexpr std::uint32_t kOverwriteModeMask = 0x1C;  // OverwriteMode << 2
inline constexpr int kOverwriteModeShift = 2;
inline constexpr std::uint32_t kNoUninstallRecord = 0x20;
inline constexpr std::uint32_t kUninstallFolder = 0x40;    // destination: uninstall-data folder
inline constexpr std::uint32_t kRecordPackage = 0x80;      // kind 11: uninstaller removes the package
}  // namespace file_flags

// The data of a record too large to be held whole: its pieces as the reader decodes them.
class RecordDataStream {
 public:
  virtual ~RecordDataStream() = default;
  // The next piece of the data in `piece`/`n` (valid until the next call); n is 0 once the data
  // is used up, and that call checks the data checksum (code 100). Returns a corrupt code or 0.
  virtual int nextPiece(const std::uint8_t*& piece, std::size_t& n) = 0;
};

// One file of the archive, fields in record order.
struct FileRecord {
  std::string name;                 // 1: narrow path form, relative to the destination; not empty
  std::int32_t kind = 0;            // 2: FileKind value as stored
  std::uint32_t flags = 0;          // 3
  std::int32_t attributes = -1;     // 4: -1 leaves the attributes as written
  PayloadTimestamp timestamp;       // 5: UTC
  std::string info;                 // 6: kind-dependent (shortcut name, font face, version, applet name)
  std::string icon;                 // 7: present only with flags 0x1 or 0x2
  std::string arguments;            // 8: Windows-1252
  std::u16string destination;       // 9: destination override; empty = none
  std::string workingFolder;        // 10: narrow path form; kind 12: the applet's class identifier
  std::int32_t packageUiLevel = 0;  // 11: present only for kind 11 (2 in a silent installation)
  // 12: the data. When read from an archive it points into the reader's current record and lives
  // until the next record is read; the writer takes it from here as well.
  const std::uint8_t* data = nullptr;
  std::size_t dataSize = 0;
  std::uint32_t dataChecksum = 0;   // 13 (of a streamed record: checked by the stream at its end)
  // Set instead of `data` when the record is streamed: its dataSize bytes come from here.
  RecordDataStream* dataStream = nullptr;

  FileKind fileKind() const { return static_cast<FileKind>(kind); }
  int overwriteMode() const { return static_cast<int>((flags & file_flags::kOverwriteModeMask) >> file_flags::kOverwriteModeShift); }
  bool hasIcon() const { return (flags & (file_flags::kDesktopShortcut | file_flags::kStartMenuShortcut)) != 0; }
  std::string_view dataView() const { return {reinterpret_cast<const char*>(data), dataSize}; }
};

}  // namespace rp
