#pragma once
// Follow-up steps of single files that belong to other install modules (fonts, packages,
// control-panel applets). The file step calls them at their place; each module fills its own.
#include <string>

#include "payload/archive.h"

namespace rp {

void registerFont(const FileRecord& record, const std::u16string& destination);
void installPackage(const FileRecord& record, const std::u16string& destination);
void registerControlPanelApplet(const FileRecord& record, const std::u16string& destination);

}  // namespace rp
