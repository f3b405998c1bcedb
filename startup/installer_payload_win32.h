#pragma once
// The installer's payload path: the ".setup" section of the program's own image, the header, the
// configuration block's decoding and the configuration record, up to the hand-off to the
// start-up sequence. Every failure ends the process (corrupt-installer message or fatal text).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "payload/archive_reader.h"
#include "payload/configuration_record.h"
#include "payload/payload_header.h"

namespace rp {

// The command-line state the payload path needs (set by the entry's command-line parser).
struct InstallerRunOptions {
  bool automatic = false;              // /a or /silent
  bool silent = false;                 // /silent
  bool startMinimised = false;         // /min
  std::u16string productNameOverride;  // /n:
};

// What the payload path leaves for the start-up sequence and the install run.
struct InstallerPayload {
  std::wstring programPath;            // module file name
  const std::uint8_t* section = nullptr;  // mapped ".setup" section
  std::size_t sectionSize = 0;         // bytes readable there
  ImageLayout layout;                  // section table of the program's file
  PayloadHeader header;
  std::uint64_t fileSize = 0;          // size of the program's file
  // Uninstaller image (the program without its payload section) when ProductFlags2 0x20 is set;
  // empty otherwise, and the uninstaller is then a copy of the program's file of `imageSize` bytes.
  std::string uninstallerImage;
  std::uint64_t imageSize = 0;
  bool uninstallerFromImage() const { return !uninstallerImage.empty(); }
};
InstallerPayload& installerPayload();

// Ends the run with the corrupt-installer message for `code` (language string 13 when loaded,
// else the built-in text), a message box unless silent, exit code 1.
[[noreturn]] void corruptInstaller(int code);

// The installer path of the entry: locate and check the payload, decode the configuration, read the
// record and the language tables, the self-check and uninstaller image; then runStartupSequence().
// Does not return.
[[noreturn]] void runInstaller(const InstallerRunOptions& options);

// The archive of the payload for the install run's file loop. Opens it (in the section or in the
// file, by the record's archive-in-file switch) and checks the region size: a region that does not
// match ends the run through corruptInstaller (46), a read failure with "Error code 2". The install
// run then calls verifyChecksum() (55) at its checksum step, next() file count times and finish()
// (a non-zero code of each goes to corruptInstaller); next() verifies the checksum itself when
// that step was skipped.
std::unique_ptr<ArchiveReader> openInstallerArchive();

// The background window is created while the configuration is read, right after field 6 (unless
// flags 0x20000000). The window's module registers its creator here; none: no window.
using BackgroundWindowCreator = void (*)(const ConfigurationRecord& partialRecord);
void setBackgroundWindowCreator(BackgroundWindowCreator creator);

// Hand-off to the start-up sequence, called by runInstaller once the record, the language tables,
// the self-check and the uninstaller image are done: configurationRecord(), languageTables(),
// productFlags2() and installerPayload() are filled, the automatic mode reflects the record's
// start mode, and with Bitness 1 the file-system redirection is off (fsRedirectionFailed() tells
// whether switching it off failed). Its first step requests the start notification. Owned by the
// start-up sequence's module (startup/startup_sequence_win32.cpp).
[[noreturn]] void runStartupSequence();
bool fsRedirectionFailed();

}  // namespace rp
