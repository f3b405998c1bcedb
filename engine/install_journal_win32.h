#pragma once
// The install journal: every uninstall entry of the run, appended to "Uninstall.journal" in the
// uninstall folder as it is recorded, until "Uninstall.DAT" and the uninstall entry are whole.
// A run that is killed, or ends without whole records (a full disk), leaves the journal behind;
// the next run takes its entries over, so what the interrupted run wrote is recorded and the
// uninstall removes it, even when the next run installs other files.
#include <string>

namespace rp {

// Reads the journal an earlier run left in the folder and starts this run's journal: the
// earlier entries first, then every entry recorded from now on (the file is made at the first).
void startInstallJournal(const std::u16string& uninstallFolder);
// Adds the earlier run's entries that this run did not record itself; before "Uninstall.DAT".
void mergeInstallJournal();
// The records are whole: the journal is closed and deleted.
void finishInstallJournal();

}  // namespace rp
