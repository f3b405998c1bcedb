#pragma once
// Writing one shell link (.lnk) through the shell's link object and its persistent-file
// interface.
#include <cstdint>
#include <string>

namespace rp {

// Mode bits of a link.
namespace link_mode {
inline constexpr uint32_t kAllUsers = 0x1;   // placed for all users (the caller picks the folder)
inline constexpr uint32_t kMinimized = 0x2;  // show minimized without activation (7)
inline constexpr uint32_t kMaximized = 0x4;  // show maximized (3)
}  // namespace link_mode

// The mode bits of a shortcut request's show mode (0 normal, 1 minimized, 2 maximized) and
// placement.
uint32_t linkModeBits(uint8_t showMode, bool allUsers);

// The working folder as a link stores it: trailing backslashes removed, except that a bare
// drive ("D:") gets one back.
std::u16string linkWorkingFolder(std::u16string folder);

struct LinkResult {
  bool saved = false;
  std::u16string path;   // the link path as saved (".lnk" appended when it was missing)
  uint32_t error = 0;    // the system error of the failed step, 0 when saved
};

// The path a link is saved at: `linkPath` with ".lnk" appended when it does not end in it.
std::u16string linkFilePath(const std::u16string& linkPath);

// Creates or overwrites the link at `linkPath` (missing parent folders are created first):
// target, arguments (when not empty), working folder (when not empty), icon location (the icon
// file, or the target when no icon is given; index 0) and show command from the mode bits.
// Needs COM initialised on the calling thread.
LinkResult CreateShortcut(const std::u16string& linkPath, const std::u16string& target,
                          const std::u16string& arguments, const std::u16string& workingFolder,
                          const std::u16string& icon, uint32_t modeBits);

// Creates `folder` and its missing parents; true when it exists afterwards. The system error is
// left in GetLastError() on failure.
bool createFolderChain(const std::u16string& folder);

}  // namespace rp
