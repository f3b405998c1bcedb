// Uninstaller start-up: product lookup, the uninstall entry, "Uninstall.DAT", the AutoClose
// passes, the confirmation and the support offer.
#include <windows.h>
#include <shellapi.h>
#include <shlobj.h>

#include <cstdlib>

#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/process_win32.h"
#include "core/fatal.h"
#include "core/text.h"
#include "engine/close_applications_win32.h"
#include "records/language_source.h"
#include "records/uninstall_entry_win32.h"
#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"
#include "payload/configuration_record.h"

namespace rp {
namespace {

std::wstring formatted(const wchar_t* format, const std::wstring& a) {
  std::wstring out;
  for (const wchar_t* p = format; *p; ++p) {
    if (p[0] == L'%' && p[1] == L's') { out += a; ++p; } else out += *p;
  }
  return out;
}

bool onPortableDrive(const std::wstring& folder) {
  if (folder.size() < 2 || folder[1] != L':') return false;
  const std::wstring root = folder.substr(0, 2) + L"\\";
  const UINT type = GetDriveTypeW(root.c_str());
  return type == DRIVE_REMOVABLE || type == DRIVE_CDROM || type == DRIVE_RAMDISK;
}

// Finds the product's uninstall entry and reads the values the run works from.
bool readUninstallEntry(UninstallState& state) {
  UninstalledProduct product;
  UninstallEntryStatus status = OpenUninstallEntry(fromWide(state.keyName), state.productKey);
  if (status == UninstallEntryStatus::Ok) status = ReadUninstallEntry(state.productKey, fromWide(state.keyName), product);
  state.displayName = uninst::wide(product.displayName);
  if (state.displayName.empty()) state.displayName = state.keyName;
  state.installFolder = uninst::trim(uninst::wide(product.installLocation));
  // A relative folder would make every later step work below the current folder instead.
  if (status == UninstallEntryStatus::Ok && !uninst::isAbsolutePath(state.installFolder)) status = UninstallEntryStatus::Corrupt;
  switch (status) {
    case UninstallEntryStatus::Ok:
      break;
    case UninstallEntryStatus::PermissionDenied:
      state.errorBox(L"Permission denied.  Please run the uninstaller with administrator rights.");
      return false;
    case UninstallEntryStatus::NotInstalled:
      state.errorBox(formatted(L"No product named '%s' is installed.", state.keyName));
      return false;
    case UninstallEntryStatus::Unreadable:
      state.errorBox(formatted(L"Unable to access the uninstall information for:\r\n%s\r\n\r\nThe uninstallation cannot be performed.",
                               state.keyName));
      return false;
    case UninstallEntryStatus::Corrupt:
      state.errorBox(formatted(L"The uninstall information for %s is corrupt.\r\n\r\nThe uninstallation cannot be performed.",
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
  state.version = uninst::fromCodePage(product.displayVersion, CP_ACP);
  state.uninstallSubdir = uninst::wide(product.uninstallSubdir);
  state.uninstallFolder = uninst::joinPath(state.installFolder, state.uninstallSubdir);
  state.addToPathSubfolder = uninst::wide(product.addToPathSubfolder);
  state.productFonts = product.productFonts;
  state.shortcutMode = product.shortcutMode;
  state.notifyUrl = uninst::fromCodePage(product.notifyUrl, CP_ACP);
  PathVariableContext& variables = pathVariableContext();
  variables.productName = product.displayName.empty() ? fromWide(state.keyName) : product.displayName;
  variables.version = fromWide(state.version);
  variables.desktopFolder = product.desktopFolder;
  variables.bitness = static_cast<uint8_t>(state.bitness);
  variables.shortcutMode = static_cast<uint8_t>(state.shortcutMode);
  variables.installFolder = fromWide(state.installFolder);
  variables.uninstallFolder = fromWide(state.uninstallFolder);
  variables.portable = state.portable;
  state.desktopFolder = uninst::joinPath(
      uninst::specialFolder(state.shortcutMode == 1 ? CSIDL_COMMON_DESKTOPDIRECTORY : CSIDL_DESKTOPDIRECTORY),
      uninst::wide(product.desktopFolder));
  return true;
}

bool loadUninstallData(UninstallState& state) {
  const std::u16string folder = fromWide(state.uninstallFolder);
  state.dataPath = uninst::wide(uninstallDataPath(folder));
  UninstallDataLoadError error;
  std::optional<UninstallData> data = LoadUninstallData(folder, &error);
  if (!data) {
    state.errorBox(L"The uninstall information for " + state.displayName + L" could not be loaded.\r\n\r\nFilepath: " +
                   state.dataPath + L"\r\nCode " + std::to_wstring(error.code) + L": " +
                   uninst::fromCodePage(error.text, CP_ACP));
    return false;
  }
  state.data = std::move(*data);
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
  settings.languageString = [&state](int number) { return state.text(number); };
  settings.askRetry = [&state](const std::wstring& text, const std::wstring& caption) {
    return uninstallHooks().messageBox(text, caption, MB_RETRYCANCEL | MB_ICONWARNING) == IDRETRY;
  };
  settings.cancelExit = [&state](const std::wstring& text, const std::wstring& caption) {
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
  for (char c : text)
    if (static_cast<unsigned char>(c) <= ' ') return false;
  return true;
}

}  // namespace

bool BeginUninstall(UninstallState& state) {
  if (!readUninstallEntry(state)) return false;
  if (!loadUninstallData(state)) return false;
  if (!closeApplications(state, AutoCloseUninstallFirst)) return false;
  if (!state.automatic) {
    if (state.question(state.text(53), state.text(55), MB_YESNO | MB_ICONQUESTION) != IDYES) {
      uninstallHooks().exitProcess(1);
      return false;
    }
    const std::string offer = uninst::trim(state.productKey.readNarrowText("SupportOffer"));
    if (isWellFormedAddress(offer)) {
      const std::wstring address = uninst::fromCodePage(offer, CP_ACP);
      if (uninstallHooks().supportOffer && uninstallHooks().supportOffer(address)) {
        ShellRunNarrow(offer, "", "", "", SW_SHOWNORMAL);
        return false;
      }
    }
  }
  return closeApplications(state, AutoCloseUninstallSecond);
}

}  // namespace rp
