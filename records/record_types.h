#pragma once
// Records that the installation keeps for the uninstaller and that "Uninstall.DAT" stores.
#include <string>

namespace rp {

// One file association made by the installation. The texts are ANSI (code page 1252);
// "Uninstall.DAT" keeps extension, label, verb and icon.
struct FileAssociation {
  int kind = 0;
  std::string extension;
  std::string label;  // the file type's programmatic identifier
  std::string description;
  std::string verb;
  std::string verbText;
  std::string command;
  std::u16string language;
  std::string icon;
};

// One conditional deletion rule. The path is in narrow path form and may hold path variables
// and wildcards.
struct FileDeletion {
  enum Flags : int { AtRestartOnly = 1, AtRestartOnFailure = 2, WhenInstalling = 4, WhenUninstalling = 8 };
  std::string path;
  int condition = 0;  // 1..3 date conditions, 4..6 size conditions, anything else none
  std::string value;
  int flags = 0;
};

// One window-closing rule. The texts are 8-bit as the configuration holds them.
struct AutoCloseRule {
  enum Option : int { InstallPass = 0x1, KeepForUninstall = 0x2, SecondUninstallPass = 0x4 };
  std::string windowClass;
  std::string windowTitle;
  std::string programName;
  int action = 0;  // 0 close, 1 quit, 2 ask the user, 3 end the process; others do nothing
  int option = 0;  // pass mask
};

}  // namespace rp
