#pragma once
// The uninstaller's self-removal: a batch file in the temporary folder that deletes the program
// once it has exited, removes the emptied uninstall and install folders, then itself.
#include <string>
#include <string_view>

namespace rp {

// The self-removal batch text (before its code-page treatment): retries deleting the program,
// waits, removes the uninstall subfolder and each parent part up to the install folder, the
// install folder (only when empty) and the batch file itself. Percent signs in the paths are
// doubled, so that the interpreter takes every path as it is.
std::u16string selfRemovalBatchText(std::u16string_view programPath, std::u16string_view installFolder,
                                    std::u16string_view uninstallSubdir, std::u16string_view batchPath);

// Writes "delunins.bat" in the temporary folder and starts it hidden.
void StartSelfRemoval(std::u16string_view installFolder, std::u16string_view uninstallSubdir);

}  // namespace rp
