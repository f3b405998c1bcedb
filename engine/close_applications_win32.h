#pragma once
// Closing running programs of the product before files are replaced or removed (AutoClose rules).
#include <windows.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "payload/configuration_record.h"

namespace rp {

// Values of AutoCloseRule::action.
enum AutoCloseAction : int {
  AutoCloseRequestClose = 0,  // post WM_CLOSE
  AutoCloseRequestQuit = 1,   // post WM_QUIT
  AutoCloseAskUser = 2,       // retry/cancel prompt while the window exists
  AutoCloseEndProcess = 3,    // terminate the owning process
};

// Pass masks (AutoCloseRule::option bits).
enum AutoClosePass : unsigned {
  AutoCloseBeforeInstall = 0x1,   // install pass; also "keep for the uninstaller" bit of a rule
  AutoCloseKeepForUninstall = 0x2,
  AutoCloseUninstallFirst = 0x2,  // first uninstall pass: actions 0, 1 and 3
  AutoCloseUninstallSecond = 0x4, // second uninstall pass: action 2
};

// How a pass talks to the user. The defaults show plain message boxes; tests replace them.
struct CloseApplicationsSettings {
  bool uninstalling = false;  // selects the uninstaller's texts (107/55, cancel 101) over 99/65, 98
  bool automatic = false;     // no cancellation notice
  bool silent = false;        // the ask-the-user rules do nothing
  unsigned codePage = CP_ACP; // installer code page of the program names
  // Language string by number (UTF-16 text with its placeholders filled in).
  std::function<std::u16string(int)> languageString;
  // Retry/cancel prompt with a warning icon; true = Retry.
  std::function<bool(const std::u16string& text, const std::u16string& caption)> askRetry;
  // The cancel exit: shows the cancellation notice unless automatic and ends the process with
  // exit code 1. When it returns (tests), the pass stops and reports the cancel.
  std::function<void(const std::u16string& text, const std::u16string& caption)> cancelExit;
};

// Does the rule name this window (class and title as read from the window, ANSI)? A rule with
// both fields empty never matches.
bool AutoCloseRuleMatches(const AutoCloseRule& rule, const std::string& windowClass, bool classReadable,
                          const std::string& windowTitle);

// Applies every rule whose option shares a bit with passMask to all top-level windows of the
// system; windows of this process are never acted on. Returns false when the user cancelled a
// prompt (only when settings.cancelExit returns instead of ending the process).
bool CloseRunningApplications(const std::vector<AutoCloseRule>& rules, unsigned passMask,
                              const CloseApplicationsSettings& settings);

// The installer's pass: applies the rules of mask 0x1, drops every rule without bit 0x2 (the rest
// go to the uninstaller's records), pumps messages for 333 ms and brings the background window
// (may be null) back to the front. Returns false on a cancel that returned.
bool RunInstallClosePass(std::vector<AutoCloseRule>& rules, const CloseApplicationsSettings& settings,
                         HWND backgroundWindow);

// The install pass of the configured AutoClose rules (closing the windows they name) for the
// start-up sequence; the rules kept for the uninstaller go to the uninstall records.
void closeApplicationsBeforeInstall();

// "%s" in a language string replaced by the argument ("%%" gives "%"); nothing else is
// interpreted, so a text from the payload can never act as a format directive.
std::u16string formatLanguageText(const std::u16string& format, const std::u16string& argument);

}  // namespace rp
