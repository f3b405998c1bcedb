#pragma once
// File associations of the install run: each configured association registers a file type (its
// label, the programmatic identifier) for an extension, with a verb and its command, an icon and
// the "Open With" entry; what another program had set is kept in a backup value for the
// uninstaller. Each association made adds its line to "[Associations]".
#include <string>

#include "payload/configuration_record.h"

namespace rp {

// All configured associations whose language condition holds, then one shell notification.
void createAssociations();

// One association as the install run makes it (its language condition already checked);
// `backupName` is the backup value's name.
void createAssociation(const FileAssociation& association, const std::u16string& backupName);

// The product's display name + " Backup", without backslashes, CR, LF and tabs.
std::u16string associationBackupName(const std::u16string& displayName);

}  // namespace rp
