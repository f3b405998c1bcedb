#pragma once
// The wizard pages of the start-up sequence (language, greeting, password, licence, readme,
// must-uninstall, destination, start menu), the summary page at the end of the installation and
// the uninstaller's support offer. Each call shows one modal page and returns what was chosen;
// the start-up sequence carries it into InstallState. Texts come from the language tables,
// styles and options from the configuration record; the templates are resources/wizard_pages.rc.
#include <cstdint>
#include <functional>
#include <string>

namespace rp::wizard {

// Language page: 1001 (the chosen language is now current) or 1003.
int showLanguagePage();
// Greeting (a box in style 0, a page otherwise): false when the user cancels.
bool showGreeting();
// Password page: true when no password is configured or the right one was entered.
bool askInstallationPassword();
// One licence or readme document (plain text or RTF): 1001 or 1003.
int showLicencePage(const std::string& document);
int showReadmePage(const std::string& document);
// Must-uninstall box: 1001 (uninstall the old version) or 1003.
int showMustUninstallPage();

// The destination page with its folder acceptance checks, repeated until a folder passes: true
// with the accepted folder in `folder`, false on Cancel.
struct DestinationSettings {
  // Whether the start-menu page follows for the folder in the edit: Next says string 48 then,
  // string 90 otherwise (none: string 90).
  std::function<bool(const std::u16string& folder)> startMenuPageFollows;
  bool forbidNetwork = false;          // flags-high 0x20
  bool forbidRemovable = false;        // flags-high 0x800000
  bool asciiOnly = false;              // ProductFlags2 0x10000
  bool askFreeSpace = false;           // product not installed and not automatic
  bool confirm = false;                // flags bit 31
  std::function<std::uint64_t(char16_t driveLetter)> spaceNeeded;
};
bool chooseInstallFolder(std::u16string& folder, const DestinationSettings& settings);

// The start-menu page: true with the folder (relative to the Programs folder), false on Cancel.
bool chooseStartMenuFolder(std::u16string& folder, bool allUsers);

// The summary page's choices, in the order the page stores them.
struct SummaryChoices {
  bool openDocument = false;   // 1023
  bool launch = false;         // 1025
  bool showLog = false;        // 1027
  bool openDocument2 = false;  // 1029
};
// `offerLog`: the install log is offered (flags-high 0x2000000 as the end of the run leaves it:
// cleared when no log is written).
SummaryChoices showSummaryPage(bool offerLog);

// The uninstaller's support offer: 1001 (get support) or 1003 (uninstall).
int showSupportOffer();

}  // namespace rp::wizard

namespace rp::wizard {
// What a click on the greeting's link does besides opening the address (the link notification).
void setGreetingLinkAction(std::function<void()> action);
}  // namespace rp::wizard

namespace rp::wizard {
// The product heading of the header band (the configured header text until a language is chosen).
std::u16string& productHeading();
}  // namespace rp::wizard
