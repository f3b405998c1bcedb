/*
 * Writes, reads and deletes a product's uninstall entry under HKEY_LOCAL_MACHINE. A write builds
 * the entry in a ".partial" sibling key, applies the planned operations to it, reads the uninstall
 * command back and only then moves the key to the product's name. Values configured with a full
 * registry path bypass that sibling and go straight to their own place. Reading has two stages:
 * OpenUninstallEntry yields an open key and a status, and ReadUninstallEntry fills the product
 * from that key.
 */
#include "records/uninstall_entry_win32.h"

#include <cstdlib>

#include "core/datetime.h"
#include "core/file.h"
#include "core/text.h"
#include "payload/configuration_record.h"

namespace rp {
namespace {

using Op = UninstallValueOperation;

std::u16string productKeyPath(std::u16string_view name) {
  return std::u16string(kUninstallKeyPath) + u"\\" + std::u16string(name);
}

std::string todayText() {
  DateTime today;
  today.setNowLocal();
  return today.format("yymmdd");
}

// Carries out one planned operation on an open key and tells whether it succeeded.
// WriteUninstallEntry stops at a Corrupt operation before calling this, so that case is here only
// to complete the switch.
bool apply(RegistryKey& key, const Op& op) {
  switch (op.kind) {
    case Op::Kind::WideText: return key.write(op.name, RegistryValue::ofText(op.wide));
    case Op::Kind::ExpandableText:
      return key.write(op.name, RegistryValue::ofText(op.wide, REG_EXPAND_SZ), kRegWriteExpandable);
    case Op::Kind::NarrowText: return key.write(op.name, RegistryValue::ofNarrowText(op.narrow));
    case Op::Kind::Number: return key.writeNumber(op.name, op.number);
    case Op::Kind::Delete: {
      int result = key.deleteValue(op.name);
      // A value that was not there counts as deleted: the wanted state is reached either way.
      return result == kRegValueDeleted || result == kRegValueNotFound;
    }
    case Op::Kind::Corrupt: return false;
  }
  return false;
}

// A configured value whose name holds "\" is a full registry path: key and value name.
bool applyConfiguredPath(const Op& op, uint32_t view) {
  // The caller has already found a backslash in the name. The last one divides it: "R\S\V" opens
  // the path "R\S" and writes the value "V".
  size_t slash = op.name.rfind(u'\\');
  RegistryKey key;
  if (key.openPath(std::u16string_view(op.name).substr(0, slash), 0, kRegistryWrite | view) == kRegOpenFailed)
    return false;
  Op local = op;
  local.name = op.name.substr(slash + 1);
  return apply(key, local);
}

// The entry is made under a temporary name beside the product's key and renamed into place when
// it is whole, so that an interrupted or failed write never leaves a half-written entry under the
// product's name; values of an earlier entry are carried over first (an entry is updated, not
// replaced). A partial key left by an interrupted run is removed by the next write.
constexpr char16_t kPartialEntrySuffix[] = u".partial";

// Results are ignored because the key is often absent, as on a first installation. The tree goes
// first since RegDeleteKeyW refuses a key that still has subkeys.
void deleteEntryKey(const std::u16string& name) {
  const std::u16string path = productKeyPath(name);
  RegDeleteTreeW(HKEY_LOCAL_MACHINE, asWide(path));
  RegDeleteKeyW(HKEY_LOCAL_MACHINE, asWide(path));
}

void startPartialEntry(const std::u16string& name, const std::u16string& partialName) {
  deleteEntryKey(partialName);
  HKEY existing = nullptr;
  // Without an earlier entry there is nothing to carry over, and the partial key is left to
  // openKey in WriteUninstallEntry.
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, asWide(productKeyPath(name)), 0, KEY_READ, &existing) != ERROR_SUCCESS) return;
  HKEY partial = nullptr;
  if (RegCreateKeyExW(HKEY_LOCAL_MACHINE, asWide(productKeyPath(partialName)), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr,
                      &partial, nullptr) == ERROR_SUCCESS) {
    RegCopyTreeW(existing, nullptr, partial);
    RegCloseKey(partial);
  }
  RegCloseKey(existing);
}

// Replaces the product's key by the whole partial one: renamed where the system can (Vista and
// later), else copied and the partial key removed.
bool movePartialEntryIntoPlace(const std::u16string& name, const std::u16string& partialName) {
  using RenameKey = LONG(WINAPI*)(HKEY, LPCWSTR, LPCWSTR);
  HKEY parent = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, asWide(kUninstallKeyPath), 0, KEY_ALL_ACCESS, &parent) != ERROR_SUCCESS)
    return false;
  // The old key has to go first, because a rename cannot take a name that is in use.
  deleteEntryKey(name);
  // RegRenameKey is looked up at run time: a static import would keep the program from loading on
  // systems whose advapi32.dll lacks it. A null result leads to the copy below.
  auto rename = reinterpret_cast<RenameKey>(
      reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"advapi32.dll"), "RegRenameKey")));
  bool moved = rename && rename(parent, asWide(partialName), asWide(name)) == ERROR_SUCCESS;
  if (!moved) {
    HKEY partial = nullptr, target = nullptr;
    if (RegOpenKeyExW(parent, asWide(partialName), 0, KEY_READ, &partial) == ERROR_SUCCESS) {
      if (RegCreateKeyExW(parent, asWide(name), 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &target, nullptr) ==
          ERROR_SUCCESS) {
        moved = RegCopyTreeW(partial, nullptr, target) == ERROR_SUCCESS;
        RegCloseKey(target);
      }
      RegCloseKey(partial);
    }
    // Reached whether or not the copy worked, so the partial key does not outlive this branch.
    deleteEntryKey(partialName);
  }
  RegCloseKey(parent);
  return moved;
}

void appendSystemError(std::string& summary, DWORD error) {
  std::string text = systemErrorText(error);
  if (!text.empty()) summary += "System error: " + text + "\r\n\r\n";
}

}  // namespace

bool WriteUninstallEntry(const UninstallEntry& entry, std::string& failureSummary, const UninstallEntryWriteHooks& hooks) {
  // For a key name "Demo" the work is done in "Demo.partial".
  const std::u16string partialName = entry.keyName + kPartialEntrySuffix;
  startPartialEntry(entry.keyName, partialName);
  RegistryKey key;
  if (key.openKey(HKEY_LOCAL_MACHINE, productKeyPath(partialName), 0, kRegistryRead | kRegistryWrite) ==
      kRegOpenFailed) {
    appendSystemError(failureSummary, GetLastError());
    failureSummary += kUninstallEntryFailure;
    deleteEntryKey(partialName);
    return false;
  }
  UninstallEntry e = entry;
  if (e.installDate.empty()) e.installDate = todayText();
  // The 64-bit view applies only to values with their own registry path and to the install-folder
  // value; the entry's own key is opened without it.
  const uint32_t view = e.installed64 ? kRegistryView64 : 0;

  bool commandWritten = false;
  DWORD commandError = 0;
  for (const Op& op : planUninstallEntry(e, hooks.expand)) {
    if (op.kind == Op::Kind::Corrupt) {
      // The partial key is removed before the hook is called, because the hook may end the
      // process. The product's existing key has not been touched at this point.
      key.closeAll();
      deleteEntryKey(partialName);
      if (hooks.corrupt) hooks.corrupt(200);
      return false;
    }
    if (!op.configured) {
      bool ok = apply(key, op);
      // The outcome of this one write is kept, with its error code read at once, since later
      // registry calls could change the last error before it is reported.
      if (op.name == u"UninstallString") {
        commandWritten = ok;
        commandError = ok ? 0 : GetLastError();
      }
      continue;
    }
    // A failed configured value is only noted in the summary; it neither stops the loop nor
    // changes the return value.
    bool ok = op.name.find(u'\\') != std::u16string::npos ? applyConfiguredPath(op, view) : apply(key, op);
    if (!ok) {
      failureSummary += "Failed to save data in registry key \"" + utf16ToNarrow(op.name, kAnsiCodePage) +
                        "\": " + systemErrorText(GetLastError()) + "\r\n";
    }
  }

  // Success is judged by the stored command, not by the write results: the text read back must
  // equal the command computed from the same entry.
  bool verified = key.readText(u"UninstallString") == uninstallCommand(e, false);
  // The handle must be closed before the key is moved or deleted, since Windows keeps a deleted
  // key until its last handle is closed.
  key.closeAll();
  if (verified && !movePartialEntryIntoPlace(e.keyName, partialName)) {
    verified = false;
    commandWritten = false;
    commandError = GetLastError();
  }
  if (!verified) {
    if (!commandWritten) appendSystemError(failureSummary, commandError);
    failureSummary += kUninstallEntryFailure;
    deleteEntryKey(partialName);
  }

  // The configured install-folder value receives the install folder.
  const std::string& folderValue = e.installFolderRegistryValue;
  // This runs even when the entry itself failed, and its result is not reported. "R\S\Dir" puts
  // the folder into value "Dir" of "R\S"; text without a backslash, or with its only one at the
  // start, is skipped.
  size_t slash = folderValue.rfind('\\');
  if (!folderValue.empty() && slash != std::string::npos && slash > 0) {
    RegistryKey folderKey;
    if (folderKey.openPath(std::string_view(folderValue).substr(0, slash), 0, kRegistryWrite | view) != kRegOpenFailed)
      folderKey.write(std::string_view(folderValue).substr(slash + 1), RegistryValue::ofText(e.installLocation));
  }
  return verified;
}

UninstallEntryStatus OpenUninstallEntry(std::u16string_view name, RegistryKey& key) {
  std::u16string path = productKeyPath(name);
  RegistryKey probe;
  // A read-only probe comes first so that a missing key or denied access can be told from a key
  // that can be read but not opened for writing, which gives Unreadable.
  if (probe.openKey(HKEY_LOCAL_MACHINE, path, kRegOpenExisting, kRegistryRead) == kRegOpenFailed) {
    return GetLastError() == ERROR_ACCESS_DENIED ? UninstallEntryStatus::PermissionDenied
                                                 : UninstallEntryStatus::NotInstalled;
  }
  probe.closeAll();
  if (key.openKey(HKEY_LOCAL_MACHINE, path, kRegOpenExisting, kRegistryRead | kRegistryWrite) == kRegOpenFailed)
    return UninstallEntryStatus::Unreadable;
  return UninstallEntryStatus::Ok;
}

// Resets the product first, so nothing survives from an earlier read. An empty install location
// ends the read early with Corrupt, when only the display name and that location have been filled
// in.
UninstallEntryStatus ReadUninstallEntry(RegistryKey& key, std::u16string_view name, UninstalledProduct& p) {
  p = UninstalledProduct{};
  auto number = [&key](const char16_t* value, std::uint32_t fallback) {
    std::uint32_t n = 0;
    return key.readNumber(value, n) ? n : fallback;
  };
  // Reads a real number stored as text. "1.5x" gives 1.5, while text with no leading number, such
  // as "abc" or an empty value, leaves `end` at the start and gives the fallback.
  auto real = [&key](const char16_t* value, double fallback) {
    if (!key.valueExists(std::u16string_view(value))) return fallback;
    std::string text = utf16ToNarrow(key.readText(value), kCodePage1252);
    char* end = nullptr;
    double v = std::strtod(text.c_str(), &end);
    return end == text.c_str() ? fallback : v;
  };
  auto narrow = [&key](const char16_t* value) { return utf16ToNarrow(key.readText(value), kAnsiCodePage); };

  p.displayName = key.readText(u"DisplayName");
  if (p.displayName.empty()) p.displayName = std::u16string(name);
  p.installLocation = key.readText(u"InstallLocation");
  if (p.installLocation.empty()) return UninstallEntryStatus::Corrupt;
  parseProductFlags(narrow(u"ProductFlags"), p.flags, p.flagsHigh);
  std::string flags2 = narrow(u"ProductFlags2");
  // Parsed as 64-bit because long has 32 bits on Windows: "4294967295" becomes 0xFFFFFFFF here,
  // where strtol would stop at 2147483647. Empty text gives 0.
  p.flags2 = static_cast<std::uint32_t>(std::strtoll(flags2.c_str(), nullptr, 10));
  p.installed64 = number(u"Bitness", 0) == 1;

  p.displayTitle = key.readText(u"DisplayTitle");
  p.titleColor = number(u"TitleColor", GetSysColor(COLOR_WINDOWTEXT));
  p.titleSize = real(u"TitleSize", 1.0);
  p.topColor = number(u"TopColor", GetSysColor(COLOR_WINDOW));
  p.bottomColor = number(u"BottomColor", 0);
  p.monoColor = number(u"MonoColor", 1) != 0;
  p.titleShadow = number(u"TitleShadow", 1);
  p.titlePosition = number(u"TitlePosition", 0);
  p.titleFont = narrow(u"TitleFont");
  // Without the value, the text keeps its initial state from the reset above.
  if (key.valueExists(std::u16string_view(u"TaskbarText"))) p.taskbarText = key.readText(u"TaskbarText");
  p.copyrightText = key.readText(u"CopyrightText");
  p.copyrightFont = narrow(u"CopyrightFont");
  p.copyrightSize = real(u"CopyrightSize", 0);
  if (!parseColourText(narrow(u"CopyrightColor"), p.copyrightColor)) p.copyrightColor = 0xFEFCEC;
  p.copyrightPos = number(u"CopyrightPos", 0);

  p.displayVersion = narrow(u"DisplayVersion");
  p.uninstallSubdir = key.readText(u"UninstallSubdir");
  p.addToPathSubfolder = key.readText(u"AddToPathSubfolder");
  p.productFonts = narrow(u"ProductFonts");
  p.shortcutMode = number(u"ShortcutMode", 0);
  p.notifyUrl = narrow(u"NotifyURL");
  p.desktopFolder = key.readText(u"DesktopFolder");
  // Depends on the flags parsed earlier in this function. The default of -1 passes through the
  // unsigned reader as 0xFFFFFFFF and is cast back to -1.
  if (p.flags & flags::kWriteBackgroundBitmap) {
    p.bitmapTpi = static_cast<std::int32_t>(number(u"BitmapTPI", static_cast<std::uint32_t>(-1)));
    p.stretchMode = static_cast<std::int32_t>(number(u"StretchMode", 0));
    p.bitmapSize = static_cast<std::int32_t>(number(u"BitmapSize", 0));
  }
  return UninstallEntryStatus::Ok;
}

// The product is left untouched unless the key could be opened.
UninstallEntryStatus ReadUninstallEntry(std::u16string_view name, UninstalledProduct& product) {
  RegistryKey key;
  UninstallEntryStatus status = OpenUninstallEntry(name, key);
  if (status != UninstallEntryStatus::Ok) return status;
  return ReadUninstallEntry(key, name, product);
}

// Opens the parent key, because a subkey is deleted by name from there. Any result other than
// kRegKeyDeleted returns false.
bool RemoveUninstallEntry(std::u16string_view name) {
  RegistryKey key;
  if (key.openKey(HKEY_LOCAL_MACHINE, kUninstallKeyPath, kRegOpenExisting, kRegistryRead | kRegistryWrite) ==
      kRegOpenFailed)
    return false;
  return key.deleteKey(name) == kRegKeyDeleted;
}

}  // namespace rp
