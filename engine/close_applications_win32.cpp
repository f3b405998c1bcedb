/*
 * Matches the system's top-level windows against a list of rules and closes, ends or prompts about
 * the programs behind them. closeApplicationsBeforeInstall fills the settings, copies the
 * configured rules and hands both to RunInstallClosePass, which runs CloseRunningApplications and
 * then thins the list for the uninstall records. For a matching window, applyAction carries out
 * the rule's action. Its false, meaning a cancelled prompt, travels up through the callers and
 * stops the pass at once.
 */
#include "engine/close_applications_win32.h"

#include "config/run_mode.h"
#include "core/exit.h"
#include "core/handle_win32.h"
#include "core/message_pump_win32.h"
#include "core/text.h"
#include "payload/configuration_record.h"
#include "payload/language_tables.h"
#include "records/uninstall_data.h"
#include "ui/background_window_win32.h"
#include "ui/message_boxes_win32.h"

#include <algorithm>

namespace rp {
namespace {

// Only a leading "*" is special: the rest of the pattern may then stand anywhere in the text, so
// "*Note" matches "My Notepad" and "*" alone matches every text. Without it the whole text must be
// equal. Both comparisons are case-sensitive.
bool fieldMatches(const std::string& pattern, const std::string& text) {
  if (pattern.empty()) return true;
  if (pattern[0] == '*') return text.find(pattern.substr(1)) != std::string::npos;
  return text == pattern;
}

// Returning TRUE keeps EnumWindows going to the last window. Handles are only gathered here; the
// actions run after the enumeration has ended.
BOOL CALLBACK collectWindow(HWND window, LPARAM list) {
  reinterpret_cast<std::vector<HWND>*>(list)->push_back(window);
  return TRUE;
}

// Calling an empty std::function would throw, so settings without a language source give empty
// texts.
std::u16string text(const CloseApplicationsSettings& settings, int number) {
  return settings.languageString ? settings.languageString(number) : std::u16string();
}

void bringForward(HWND window) {
  if (IsIconic(window)) ShowWindow(window, SW_RESTORE);
  // Asked after the restore, because a window that was maximized before it was minimized comes
  // back maximized and has to stay so.
  ShowWindow(window, IsZoomed(window) ? SW_SHOWMAXIMIZED : SW_SHOW);
  SendMessageW(window, WM_SHOWWINDOW, TRUE, 0);
  SetForegroundWindow(window);
}

// Returns false when the user cancelled.
bool applyAction(HWND window, const AutoCloseRule& rule, const CloseApplicationsSettings& settings) {
  switch (rule.action) {
    case AutoCloseRequestClose:
    case AutoCloseRequestQuit:
      bringForward(window);
      // Posting only queues the message: the pass goes on without waiting for the program or
      // learning whether it closed.
      PostMessageW(window, rule.action == AutoCloseRequestClose ? WM_CLOSE : WM_QUIT, 0, 0);
      return true;
    case AutoCloseAskUser: {
      // True means "not cancelled", so a silent run leaves the program open and carries on with
      // the next window.
      if (settings.silent) return true;
      const std::u16string prompt =
          formatLanguageText(text(settings, settings.uninstalling ? 107 : 99), narrowToUtf16(rule.programName, static_cast<int>(settings.codePage)));
      const std::u16string caption = text(settings, settings.uninstalling ? 55 : 65);
      // Retry leads back to this test: the prompt returns as long as the window exists, and the
      // loop ends once it is gone. A window that vanished before the first test causes no prompt.
      while (IsWindow(window)) {
        bool retry = settings.askRetry
                         ? settings.askRetry(prompt, caption)
                         : MessageBoxW(nullptr, asWide(prompt), asWide(caption),
                                       MB_RETRYCANCEL | MB_ICONWARNING | MB_SETFOREGROUND) == IDRETRY;
        if (!retry) {
          const std::u16string notice = text(settings, settings.uninstalling ? 101 : 98);
          const std::u16string noticeCaption = text(settings, 111);
          // The hook replaces both the notice and the exit below, so it has to honour automatic
          // mode itself.
          if (settings.cancelExit) {
            settings.cancelExit(notice, noticeCaption);
          } else {
            if (!settings.automatic && !notice.empty())
              MessageBoxW(nullptr, asWide(notice), asWide(noticeCaption), MB_OK | MB_ICONEXCLAMATION | MB_SETFOREGROUND);
            exitInstaller(1);
          }
          return false;
        }
      }
      return true;
    }
    case AutoCloseEndProcess: {
      DWORD processId = 0;
      GetWindowThreadProcessId(window, &processId);
      // A process that cannot be opened is passed over without an error, and the pass continues.
      if (const UniqueHandle process{OpenProcess(PROCESS_ALL_ACCESS, FALSE, processId)}) TerminateProcess(process.get(), 0);
      return true;
    }
    // An unknown action number does nothing but still counts as handled, so the caller tries no
    // later rule on this window.
    default:
      return true;
  }
}

}  // namespace

// One pass over the format, in which the inserted argument is not scanned again. Only the first
// "%s" takes the argument: "%s: 5%% %s" with "App" gives "App: 5% %s". A "%" at the very end or
// before another character is copied as it stands.
std::u16string formatLanguageText(const std::u16string& format, const std::u16string& argument) {
  std::u16string out;
  bool used = false;
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == u'%' && i + 1 < format.size()) {
      if (format[i + 1] == u'%') { out += u'%'; ++i; continue; }
      if (format[i + 1] == u's' && !used) { out += argument; used = true; ++i; continue; }
    }
    out += format[i];
  }
  return out;
}

bool AutoCloseRuleMatches(const AutoCloseRule& rule, const std::string& windowClass, bool classReadable,
                          const std::string& windowTitle) {
  if (rule.windowClass.empty() && rule.windowTitle.empty()) return false;
  // A class name that could not be read does not rule the window out; the title then decides
  // alone.
  if (!rule.windowClass.empty() && classReadable && !fieldMatches(rule.windowClass, windowClass)) return false;
  return fieldMatches(rule.windowTitle, windowTitle);
}

bool CloseRunningApplications(const std::vector<AutoCloseRule>& rules, unsigned passMask,
                              const CloseApplicationsSettings& settings) {
  if (rules.empty()) return true;
  std::vector<HWND> windows;
  EnumWindows(collectWindow, reinterpret_cast<LPARAM>(&windows));
  const DWORD ownProcess = GetCurrentProcessId();
  for (HWND window : windows) {
    // The handles are a snapshot, and earlier actions or prompts may have outlived some of these
    // windows.
    if (!IsWindow(window)) continue;
    char className[256] = {};
    const bool classReadable = GetClassNameA(window, className, sizeof className) > 0;
    std::string title;
    const int length = GetWindowTextLengthA(window);
    if (length > 0) {
      // One character more than the length makes room for the terminating zero; the second resize
      // cuts back to the count really copied. A length of 7 gives a buffer of 8 and then a title
      // of 7.
      title.resize(static_cast<size_t>(length) + 1);
      title.resize(static_cast<size_t>(std::max(GetWindowTextA(window, title.data(), length + 1), 0)));
    }
    DWORD processId = 0;
    GetWindowThreadProcessId(window, &processId);
    for (const AutoCloseRule& rule : rules) {
      // With mask 1, a rule of option 3 takes part (3 & 1 = 1) and a rule of option 2 does not (2
      // & 1 = 0).
      if ((static_cast<unsigned>(rule.option) & passMask) == 0) continue;
      if (!AutoCloseRuleMatches(rule, className, classReadable, title)) continue;
      if (processId == ownProcess) continue;
      if (!applyAction(window, rule, settings)) return false;
      // The first rule that matches and acts settles the window, so the order of the rules
      // matters.
      break;
    }
  }
  return true;
}

bool RunInstallClosePass(std::vector<AutoCloseRule>& rules, const CloseApplicationsSettings& settings,
                         HWND backgroundWindow) {
  if (rules.empty()) return true;
  if (!CloseRunningApplications(rules, AutoCloseBeforeInstall, settings)) return false;
  // Must follow the pass, which still needs the rules for installation only. Option 1 is applied
  // and dropped, 3 is applied and kept, 2 is not applied but kept.
  std::erase_if(rules, [](const AutoCloseRule& rule) { return (rule.option & AutoCloseKeepForUninstall) == 0; });
  pumpMessagesFor(333);
  if (backgroundWindow) SetForegroundWindow(backgroundWindow);
  return true;
}

void closeApplicationsBeforeInstall() {
  CloseApplicationsSettings settings;
  settings.automatic = automaticMode();
  settings.silent = silentMode();
  settings.codePage = 1252;  // the installer code page of the configuration's 8-bit texts
  settings.languageString = [](int number) { return languageString(number); };
  settings.askRetry = [](const std::u16string& text, const std::u16string& caption) {
    return ui::message(text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
  };
  // applyAction calls this hook before its own check of automatic mode, hence the check here.
  settings.cancelExit = [](const std::u16string& text, const std::u16string& caption) {
    if (!automaticMode() && !text.empty()) ui::message(text, caption, MB_OK | MB_ICONEXCLAMATION);
    exitInstaller(1);
  };
  // The pass drops the rules that are not kept for the uninstaller; the rest go to "[AutoClose]".
  std::vector<AutoCloseRule> rules = configurationRecord().autoCloseRules;
  RunInstallClosePass(rules, settings, ui::backgroundWindow());
  uninstallRecords().autoCloseRules = std::move(rules);
}

}  // namespace rp
