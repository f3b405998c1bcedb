#pragma once
// Form checks for names that come from outside (archive names of a payload, paths recorded in
// "Uninstall.DAT") before the file system sees them. Windows gives some names a meaning of their
// own: ".." steps out of a folder, "CON" or "nul.txt" open a device, "a.txt:x" writes a stream of
// another file, "a.txt." and "a.txt " are stored as "a.txt", and paths of MAX_PATH characters or
// more do not open. A name that passes names an ordinary file inside the folder it is joined to.
// Both separators ("\" and "/") count. The checked characters are all ASCII, so a byte form
// (UTF-8, code page 1252) is checked like the UTF-16 form, except for the lengths, which count
// UTF-16 units and are checked in that form only.
#include <string_view>

namespace rp {

enum class NameFault {
  None,
  Empty,               // empty name, or an empty component ("a\\b", a trailing separator)
  NotRelative,         // begins with a separator or a drive ("C:", "\\server")
  NotAbsolute,         // a full path was expected
  ParentStep,          // a "." or ".." component
  DeviceName,          // CON, PRN, AUX, NUL, COM0-9, LPT0-9, CONIN$, CONOUT$, CLOCK$, with or without extension
  Stream,              // a ":" other than the drive's
  TrailingDotOrBlank,  // a component ending in "." or " "
  ReservedCharacter,   // < > " | ? * or a control character
  TooLong,             // MAX_PATH (260) characters or more, or a component over 255
};

// A name relative to a destination folder (an archive name): every component an ordinary name.
NameFault checkRelativeName(std::u16string_view name);
NameFault checkRelativeName(std::string_view name);

// A full path: "X:\" or "\\server\share\" followed by ordinary components, shorter than MAX_PATH.
NameFault checkAbsolutePath(std::u16string_view path);
NameFault checkAbsolutePath(std::string_view path);

// One English sentence for logs and failure texts ("The name holds a \"..\" component.").
const char* nameFaultText(NameFault fault);

}  // namespace rp
