#pragma once
// The install folder acceptance checks of the destination page, in their order. A failed check
// reports through the hooks and the page is shown again.
#include <cstdint>
#include <functional>
#include <string>

namespace rp::wizard {

struct FolderCheckSettings {
  bool forbidNetwork = false;
  bool forbidRemovable = false;
  bool asciiOnly = false;
  bool askFreeSpace = false;
  bool confirm = false;
  std::function<std::uint64_t(char16_t driveLetter)> spaceNeeded;
};

struct FolderCheckHooks {
  std::function<void(const std::u16string& text)> error;
  std::function<bool(const std::u16string& text, const std::u16string& caption)> askYesNo;
};

// True when the folder passed every check (and exists now); false shows the page again.
bool acceptInstallFolder(const std::u16string& folder, const FolderCheckSettings& settings,
                         const FolderCheckHooks& hooks);

// "%d bytes" below 1,024 bytes, else "%.2f KB", "MB", "GB" or "TB" with 1,024 as the step.
std::u16string sizeText(std::uint64_t bytes);

// The start-menu page's rule for its folder text: none of / " < > | * ? : ; , no leading
// backslash and no two backslashes in a row (an empty text is allowed).
bool isValidStartMenuFolder(const std::u16string& text);

}  // namespace rp::wizard
