#pragma once
// Deferred file operations (delete or replace at the next restart), the clean-up of the
// system's pending rename list and the conditional deletion rules. The uninstaller's
// self-removal is uninstall/self_removal.h.
#include <cstdint>
#include <set>
#include <string>
#include <string_view>

namespace rp {

// Schedules the deletion of a file at the next restart: MoveFileExW with
// MOVEFILE_DELAY_UNTIL_REBOOT, falling back to "wininit.ini" where that is how the system works.
bool DeleteFileDeferred(std::u16string_view path);

// Schedules `source` to replace `destination` at the next restart. A missing source fails with
// ERROR_FILE_NOT_FOUND; a source equal to the destination succeeds without scheduling. On
// success the last error is ERROR_BUSY (170): the move takes effect only after a restart.
bool MoveFileDeferred(std::u16string_view source, std::u16string_view destination);

// Removes from "PendingFileRenameOperations" every pending move onto a file of `fileSet` (its
// temporary source goes to the recycle bin) and every pending deletion of such a file or with an
// empty source. `fileSet` holds lower-cased narrow paths. `installing` selects the run log lines.
void CleanPendingRenames(const std::set<std::string>& fileSet, bool installing = true);

// One conditional deletion rule applied to the files its pattern matches. Relative patterns are
// taken from `installFolder`. When installing, log lines go to the run log and registration
// failures to the failure summary.
struct FileDeletionResult {
  bool anyPassed = false;        // at least one file met the condition
  bool anyHandled = false;       // at least one file was deleted or scheduled
  bool restartRequired = false;  // a deletion was scheduled for the next restart
};
FileDeletionResult applyFileDeletionRule(std::string_view narrowPattern, int condition,
                                         std::string_view value, int flags, bool installing,
                                         std::u16string_view installFolder);

// The install phase of the configured rules (restart-required and the closing empty run-log line
// included). The uninstaller applies its "[ConditionalDelete]" rules rule by rule with
// applyFileDeletionRule and drops the rules that were handled.
void ApplyFileDeletionRules(bool installing);

// "reboot.dat" in the install folder, scheduled for deletion at the next restart: its presence
// tells that a restart is still pending.
bool WriteRestartMarker(std::u16string_view installFolder);

}  // namespace rp
