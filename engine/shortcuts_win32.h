#pragma once
// Shortcuts of an installation: the queued requests (configured shortcuts, archive files that ask
// for them, the uninstaller and install-log shortcuts) made in queue order after the file copy,
// the root shortcut of a portable installation, and the taskbar pin.
#include <string>

#include "engine/shortcut_request.h"

namespace rp {

// Puts the configuration's shortcut records at the front of the queue, in configuration order
// (they come before the file and uninstaller requests).
void queueConfiguredShortcuts();
// Makes every queued shortcut, logs and records each.
void createShortcuts();
// The shortcut at the root of the installation medium (portable installations only).
void createRootShortcut();
// The taskbar pin (Windows 7 up to, not including, Windows 10; not portable).
void pinToTaskbar();

}  // namespace rp

namespace rp {

// Parts of a request as they are worked out before the links are made (exposed for tests).
struct ResolvedShortcut {
  std::u16string target, arguments, workingFolder, icon, name;
};
// Arguments expanded (and a "~\"program\" rest" form taken apart), the icon resolved against
// the uninstall-data folder, the working folder defaulted to the installation folder, the target
// expanded and resolved against the installation folder, the name trimmed or made from
// language string 38.
ResolvedShortcut resolveShortcut(const ShortcutRequest& request);

// The "~\"program\" rest" form of shortcut arguments: true when `arguments` carries the target;
// then `target` is the quoted program (a doubled quote stands for one; trimmed) and `rest` the
// remaining arguments without leading blanks.
bool splitTargetFromArguments(const std::u16string& arguments, std::u16string& target, std::u16string& rest);

// Program and arguments of a command: the first blank-separated token (a quoted part may hold
// blanks; the quotes go) and the rest. `pinForm` takes the program only from a leading quoted
// part; otherwise the whole command is the program.
void splitShortcutCommand(const std::u16string& command, bool pinForm, std::u16string& program,
                          std::u16string& arguments);

}  // namespace rp
