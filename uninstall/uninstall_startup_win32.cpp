// Uninstaller start-up: product lookup, the uninstall entry, "Uninstall.DAT", the AutoClose
// passes, the confirmation and the support offer.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/fatal.h"
#include "core/file.h"
#include "core/message_pump_win32.h"
#include "core/path.h"
#include "core/process_win32.h"
#include "core/text.h"
#include "engine/close_applications_win32.h"
#include "records/language_source.h"
#include "records/uninstall_entry_win32.h"
#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"
#include "payload/configuration_record.h"
#include "uninstall/uninstall_windows_win32.h"

namespace rp {
namespace {

// Prepares an uninstall run and decides whether it may start. BeginUninstall reads the uninstall
// entry into the state, then uses the folder found there to load "Uninstall.DAT", whose strings
// and AutoClose rules serve the prompts that follow. Applications are closed in two passes, one
// before and one after the confirmation. A false result at any stage ends the run before the undo
// sequence, and the caller then releases the key and the redirection.
std::u16string formatted(const char16_t* format, const std::u16string& a) {
  std::u16string out;
  for (const char16_t* p = format; *p; ++p) {
    // Inserted text is not scanned again, so a product name containing "%s" stays as it is. Other
    // percent signs are copied; for one at the very end, p[1] is the terminating zero.
    if (p[0] == u'%' && p[1] == u's') { out += a; ++p; } else out += *p;
  }
  return out;
}

bool onPortableDrive(const std::u16string& folder) {
  // Paths without a drive letter, such as network shares, count as not portable.
  if (folder.size() < 2 || folder[1] != u':') return false;
  // GetDriveTypeW expects a root with its trailing backslash: "E:\Tools" is asked about as "E:\".
  const std::u16string root = folder.substr(0, 2) + u"\\";
  const UINT type = GetDriveTypeW(asWide(root));
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

// Finds the product's uninstall entry and reads the values the run works from.
bool readUninstallEntry(UninstallState& state) {
  UninstalledProduct product;
  UninstallEntryStatus status = OpenUninstallEntry(state.keyName, state.productKey);
  if (status == UninstallEntryStatus::Ok) status = ReadUninstallEntry(state.productKey, state.keyName, product);
  state.displayName = product.displayName;
  if (state.displayName.empty()) state.displayName = state.keyName;
  state.installFolder = trimBlanks(product.installLocation);
  // A relative folder would make every later step work below the current folder instead.
  if (status == UninstallEntryStatus::Ok && !isAbsolutePath(state.installFolder)) status = UninstallEntryStatus::Corrupt;
  switch (status) {
    case UninstallEntryStatus::Ok:
      break;
    case UninstallEntryStatus::PermissionDenied:
      state.errorBox(u"Permission denied.  Please run the uninstaller with administrator rights.");
      return false;
    case UninstallEntryStatus::NotInstalled:
      state.errorBox(formatted(u"No product named '%s' is installed.", state.keyName));
      return false;
    case UninstallEntryStatus::Unreadable:
      state.errorBox(formatted(u"Unable to access the uninstall information for:\r\n%s\r\n\r\nThe uninstallation cannot be performed.",
                               state.keyName));
      return false;
    case UninstallEntryStatus::Corrupt:
      state.errorBox(formatted(u"The uninstall information for %s is corrupt.\r\n\r\nThe uninstallation cannot be performed.",
                               state.displayName));
      return false;
  }
  state.flags = product.flags;
  state.flagsHigh = product.flagsHigh;
  state.flags2 = product.flags2;
  if (state.flags & flags::kUninstallerAutomatic) state.automatic = true;
  state.portable = onPortableDrive(state.installFolder);
  state.bitness = product.installed64 ? 1 : 0;
  if (state.bitness == 1) {
    if (!disableFsRedirection(&state.redirectionState)) fatalError(std::string_view("Wow64DisableWow64FsRedirection() failed"));
    state.redirectionDisabled = true;
  }
  state.version = narrowToUtf16(product.displayVersion);
  state.uninstallSubdir = product.uninstallSubdir;
  state.uninstallFolder = joinPath(state.installFolder, state.uninstallSubdir);
  state.addToPathSubfolder = product.addToPathSubfolder;
  state.productFonts = product.productFonts;
  state.shortcutMode = product.shortcutMode;
  state.notifyUrl = narrowToUtf16(product.notifyUrl);
  PathVariableContext& variables = pathVariableContext();
  variables.productName = product.displayName.empty() ? state.keyName : product.displayName;
  variables.version = state.version;
  variables.desktopFolder = product.desktopFolder;
  variables.bitness = static_cast<uint8_t>(state.bitness);
  variables.shortcutMode = static_cast<uint8_t>(state.shortcutMode);
  variables.installFolder = state.installFolder;
  variables.uninstallFolder = state.uninstallFolder;
  variables.portable = state.portable;
  state.desktopFolder = pathVariables().desktopShortcuts();
  prepareUninstallWindows(state, product);
  return true;
}

bool loadUninstallData(UninstallState& state) {
  const std::u16string folder = state.uninstallFolder;
  state.dataPath = uninstallDataPath(folder);
  UninstallDataLoadError error;
  std::optional<UninstallData> data = LoadUninstallData(folder, &error);
  if (!data) {
    state.errorBox(u"The uninstall information for " + state.displayName + u" could not be loaded.\r\n\r\nFilepath: " +
                   state.dataPath + u"\r\nCode " + latin1ToUtf16(std::to_string(error.code)) + u": " +
                   narrowToUtf16(error.text));
    return false;
  }
  state.data = std::move(*data);
  takeUninstallStrings(state);
  // The stored strings are the uninstaller's string table from here on.
  setRecordsLanguageSource([strings = state.data.strings](int number) {
    auto it = strings.find(number);
    return it == strings.end() ? std::u16string() : it->second;
  });
  return true;
}

bool closeApplications(UninstallState& state, unsigned passMask) {
  CloseApplicationsSettings settings;
  settings.uninstalling = true;
  settings.automatic = state.automatic;
  settings.silent = state.silent;
  settings.codePage = 1252;  // the installer code page of the rules' 8-bit texts
  // The callbacks borrow state by reference; they belong to this local settings object and must
  // not outlive the call.
  settings.languageString = [&state](int number) { return state.text(number); };
  settings.askRetry = [&state](const std::u16string& text, const std::u16string& caption) {
    // Cancel and a closed box both count as "do not retry".
    return uninstallHooks().messageBox(text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
  };
  settings.cancelExit = [&state](const std::u16string& text, const std::u16string& caption) {
    // The message comes first because the default exitProcess hook ends the process. Automatic
    // runs skip the box but still exit with 1.
    if (!state.automatic && !text.empty()) uninstallHooks().messageBox(text, caption, MB_OK | MB_ICONEXCLAMATION);
    uninstallHooks().exitProcess(1);
  };
  return CloseRunningApplications(state.data.autoCloseRules, passMask, settings);
}

// A web address as the configuration stores it: a scheme, "://", a host without blanks.
bool isWellFormedAddress(const std::string& text) {
  size_t scheme = text.find("://");
  if (scheme == std::string::npos || scheme == 0) return false;
  for (size_t i = 0; i < scheme; ++i)
    if (!isalpha(static_cast<unsigned char>(text[i]))) return false;
  const std::string rest = text.substr(scheme + 3);
  if (rest.empty() || rest[0] == '/' || rest[0] == '.') return false;
  // Refuses blanks and control characters anywhere. The unsigned cast keeps bytes from 0x80 up
  // from comparing as negative.
  for (char c : text)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

}  // namespace

bool BeginUninstall(UninstallState& state) {
  if (!readUninstallEntry(state)) return false;
  if (!loadUninstallData(state)) return false;
  // Needs the rules and strings loaded just before, and runs ahead of the question, so a cancelled
  // AutoClose prompt ends things before the user is asked to confirm.
  if (!closeApplications(state, AutoCloseUninstallFirst)) return false;
  if (!state.automatic) {
    if (state.question(state.text(53), state.text(55), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      // The default hook does not come back; the return below matters for a replacement that does.
      uninstallHooks().exitProcess(1);
      return false;
    }
    // Taken from the still open product key; an absent or malformed address simply skips the
    // offer.
    const std::string offer = trimBlanks(state.productKey.readNarrowText("SupportOffer"));
    if (isWellFormedAddress(offer)) {
      const std::u16string address = narrowToUtf16(offer);
      if (uninstallHooks().supportOffer && uninstallHooks().supportOffer(address)) {
        // Accepting the offer opens the address and ends the run with the product still installed,
        // as no undo step has started yet.
        ShellRunNarrow(offer, "", "", "", SW_SHOWNORMAL);
        return false;
      }
    }
  }
  return closeApplications(state, AutoCloseUninstallSecond);
}

}  // namespace rp
