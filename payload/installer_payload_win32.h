#pragma once
// The installer's payload as the running program holds it: the ".setup" section of its own image,
// the header, the uninstaller image, and the archive opened from the section or the file.
// Filled by the installer path (startup/installer_path_win32.h).
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "payload/archive_reader.h"
#include "payload/configuration_record.h"
#include "payload/payload_header.h"

namespace rp {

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

// The archive of the payload for the install run's file loop. Opens it (in the section or in the
// file, by the record's archive-in-file switch) and checks the region size: a region that does not
// match ends the run through corruptInstaller (46), a read failure with "Error code 2". The install
// run then calls verifyChecksum() (55) at its checksum step, next() file count times and finish()
// (a non-zero code of each goes to corruptInstaller); next() verifies the checksum itself when
// that step was skipped. `silent` is the run mode (no damage boxes).
std::unique_ptr<ArchiveReader> openInstallerArchive(bool silent);

}  // namespace rp
