#pragma once
// The installer path of the entry: from the program's own file (its section table, the payload
// header, the configuration block's decoding, the configuration record and the language tables)
// to the hand-off to the start-up sequence. Every failure ends the process (corrupt-installer
// message or fatal text).
#include <string>

#include "payload/configuration_record.h"
#include "payload/installer_payload_win32.h"

namespace rp {

// The installer path of the entry: locate and check the payload, decode the configuration, read the
// record and the language tables, the self-check and uninstaller image; then runStartupSequence().
// The run mode (config/run_mode.h) and the /n: product name (config/command_line.h) are read where
// the entry set them. Does not return.
[[noreturn]] void runInstaller();

// Hand-off to the start-up sequence, called by runInstaller once the record, the language tables,
// the self-check and the uninstaller image are done: configurationRecord(), languageTables(),
// productFlags2() and installerPayload() are filled, the automatic mode reflects the record's
// start mode, and with Bitness 1 the file-system redirection is off (fsRedirectionFailed() tells
// whether switching it off failed). Its first step requests the start notification. Owned by the
// start-up sequence's module (startup/startup_sequence_win32.cpp).
[[noreturn]] void runStartupSequence();
bool fsRedirectionFailed();

}  // namespace rp
