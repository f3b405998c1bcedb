#pragma once
// The uninstaller's view of "Uninstall.DAT": the lists it reads back and the text it writes
// again with what is left to undo.
#include <map>
#include <string>
#include <vector>

#include "engine/close_applications_win32.h"

namespace rp {

struct AssociationRecord {
  std::string extension, label, verb, icon;  // ANSI
};

struct UninstallData {
  std::vector<std::string> mainEntries;       // lines of the main entry list, in file order
  std::map<int, std::wstring> strings;        // [Strings], decoded from UTF-8
  std::wstring productHeading;                // [Strings] ~999
  std::vector<AutoCloseRule> autoClose;       // option 0x4 for action 2, 0x2 otherwise
  std::vector<AssociationRecord> associations;
  std::vector<std::string> firewall, inf, msi;
  std::string registry2;                      // [Registry2] lines joined by CR LF, UTF-8
  std::vector<std::vector<std::string>> conditionalDelete;  // four fields each
};

UninstallData parseUninstallData(const std::string& text);

// The whole file: the given main entry list (lines ending in CR LF), [Strings] and every section
// that has content.
std::string formatUninstallData(const UninstallData& data, const std::string& mainEntries);

// One field of the comma-separated writer (quoted when it has to be).
std::string commaField(const std::string& field);

}  // namespace rp
