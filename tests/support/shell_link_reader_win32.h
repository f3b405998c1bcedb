#pragma once
// Reading .lnk files back in tests: through the shell's link object, from the link header, and
// through Debian's `lnkinfo` (liblnk-utils), started as a Unix program from the Wine process.
#include <windows.h>

#include <string>

namespace rp::test {

struct ShellLinkFields {
  bool read = false;
  std::wstring target, arguments, workingFolder, iconFile;
  int iconIndex = -1;
  int showCommand = -1;   // from IShellLinkW::GetShowCmd
};
// COM must be initialised on the calling thread.
ShellLinkFields readShellLink(const std::wstring& linkPath);

// The show command field of the link header (offset 0x3C), -1 when the file cannot be read.
int linkHeaderShowCommand(const std::wstring& linkPath);

// The output of `lnkinfo` for the link, or empty when the tool cannot be run (not installed).
std::string lnkinfoText(const std::wstring& linkPath);
// The value after "<label>" and blanks/tabs/colon on the first line of `text` that holds it.
std::string lnkinfoField(const std::string& text, const std::string& label);

}  // namespace rp::test
