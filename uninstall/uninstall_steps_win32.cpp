// The undo steps of the uninstall run, one function per step.
#include <windows.h>
#include <oleauto.h>
#include <shellapi.h>
#include <shlobj.h>

#include <algorithm>
#include <cstdlib>

#include "config/path_variables.h"
#include "config/system_facts.h"
#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "core/file_name_rules.h"
#include "core/handle_win32.h"
#include "core/path.h"
#include "core/process_win32.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/close_applications_win32.h"
#include "engine/firewall_win32.h"
#include "records/registry_entry_lines.h"
#include "engine/deferred_file_operations_win32.h"
#include "engine/shell_folders_win32.h"
#include "payload/configuration_record.h"
#include "records/csv_fields.h"
#include "records/uninstall_data.h"
#include "ui/progress_page_win32.h"
#include "uninstall/component_unregistration_win32.h"
#include "uninstall/uninstall_platform_win32.h"
#include "uninstall/uninstall_state_win32.h"

namespace rp {
namespace {

using namespace uninst;

// ---- registry ----------------------------------------------------------------------------
// Access for the keys the association undo reads, rewrites and deletes below.
constexpr uint32_t kClassesAccess = KEY_READ | KEY_WRITE;

// A key with neither subkeys nor values.
bool keyIsEmpty(HKEY key) {
  DWORD subkeys = 0, values = 0;
  if (RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr, nullptr,
                       nullptr) != ERROR_SUCCESS)
    return false;
  return subkeys == 0 && values == 0;
}

// Deletes root\subkey only when it has neither subkeys nor values; true when it was deleted.
bool deleteKeyIfEmpty(HKEY root, std::u16string_view subkey, uint32_t view) {
  RegistryKey key;
  if (subkey.empty() || !key.openKey(root, u"", kRegOpenExisting, kRegistryRead | view) ||
      !key.openRelative(subkey, kRegOpenExisting, kRegistryRead | view))
    return false;
  const bool empty = keyIsEmpty(key.handle());
  key.close();  // back to the root
  return empty && key.deleteKey(subkey, kRegDeleteKeepIfSubkeys, view) == kRegKeyDeleted;
}

// Deletes root\subkey with its whole subtree, never a protected key. True when it was deleted or
// did not exist.
bool deleteKeyTree(HKEY root, std::u16string_view subkey, uint32_t view) {
  if (subkey.empty() || isProtectedKey(root, subkey)) return false;
  RegistryKey key;
  if (!key.openKey(root, u"", kRegOpenExisting, kRegistryRead | view)) return false;
  const int result = key.deleteKey(subkey, 0, view);
  return result == kRegKeyDeleted || result == kRegKeyNotFound;
}

// Root and subkey of a key path in the prefix form ("\HKLM\...") or the name form
// ("HKEY_CURRENT_USER\...", "HKCU\..."); 0 when the path names no root.
uint32_t splitKeyPath(std::u16string_view path, std::u16string& subkey) {
  if (uint32_t root = splitPrefixPath(path, subkey)) return root;
  subkey.assign(path);
  return parseRootName(subkey);
}

// ---- associations --------------------------------------------------------------------------
std::u16string backupValueName(const std::u16string& displayName) {
  std::u16string name = displayName + u" Backup";
  std::erase_if(name, [](char16_t c) { return c == u'\\' || c == u'\r' || c == u'\n' || c == u'\t'; });
  return name;
}

// Opens `name` below an open key when both exist; the key stays closed otherwise.
void openExisting(RegistryKey& key, HKEY parent, std::u16string_view name) {
  if (parent) key.openKey(parent, name, kRegOpenExisting | kRegOpenNoPush, kClassesAccess);
}

// Puts the backup back as the default value; without a backup the default value goes.
bool restoreDefault(RegistryKey& key, std::u16string_view backup) {
  if (!key.isOpen()) return false;
  const std::u16string saved = key.readText(backup);
  if (!saved.empty()) {
    key.writeText(u"", saved);
    key.deleteValue(backup);
    return true;
  }
  key.deleteValue(u"");
  return false;
}

void deleteSubkeyIfEmpty(const RegistryKey& parent, std::u16string_view name) {
  if (parent.isOpen()) deleteKeyIfEmpty(parent.handle(), name, 0);
}

// The extension's default value names a type other than `label`.
bool extensionNamesAnotherType(std::u16string_view extension, std::u16string_view label) {
  RegistryKey key;
  openExisting(key, HKEY_CLASSES_ROOT, extension);
  if (!key.isOpen()) return false;
  const std::u16string type = key.readText(u"");
  return !type.empty() && !equalsIgnoreCase(type, label);
}

bool extensionNamesType(std::u16string_view extension, std::u16string_view label) {
  RegistryKey key;
  openExisting(key, HKEY_CLASSES_ROOT, extension);
  return key.isOpen() && equalsIgnoreCase(key.readText(u""), label);
}

void undoAssociation(const FileAssociation& record, std::u16string_view backup) {
  if (record.extension.empty() || record.label.empty()) return;
  const std::u16string extension = narrowToUtf16(record.extension, kAnsiCodePage);
  const std::u16string label = narrowToUtf16(record.label, kAnsiCodePage);
  const std::u16string verb = narrowToUtf16(record.verb, kAnsiCodePage);
  bool extensionNotRestored = true;
  {
    RegistryKey extensionKey;
    openExisting(extensionKey, HKEY_CLASSES_ROOT, extension);
    if (extensionKey.isOpen()) {
      const std::u16string saved = extensionKey.readText(backup);
      if (!saved.empty()) {
        extensionKey.writeText(u"", saved);
        extensionKey.deleteValue(backup);
        extensionNotRestored = false;
      }
      if (equalsIgnoreCase(verb, u"open")) {
        {
          RegistryKey progIds;
          openExisting(progIds, extensionKey.handle(), u"OpenWithProgids");
          if (progIds.isOpen()) progIds.deleteValue(label);
        }
        deleteSubkeyIfEmpty(extensionKey, u"OpenWithProgids");
      }
    }
  }
  bool labelGone = false;
  {
    RegistryKey labelKey;
    openExisting(labelKey, HKEY_CLASSES_ROOT, label);
    if (!labelKey.isOpen()) {
      // The installation claimed the extension but could not make the type: an extension left
      // naming this type would point at nothing.
      if (extensionNotRestored && extensionNamesType(extension, label)) {
        RegistryKey classes;
        if (classes.openKey(HKEY_CLASSES_ROOT, u"", kRegOpenExisting, kClassesAccess))
          classes.deleteKey(extension, kRegDeleteKeepIfSubkeys);
      }
      return;
    }
    const std::u16string saved = labelKey.readText(backup);
    if (!saved.empty()) {
      labelKey.writeText(u"", saved);
      labelKey.deleteValue(backup);
    }
    if (!record.icon.empty()) {
      bool restored = false;
      {
        RegistryKey icon;
        openExisting(icon, labelKey.handle(), u"DefaultIcon");
        restored = restoreDefault(icon, backup);
      }
      if (!restored) deleteSubkeyIfEmpty(labelKey, u"DefaultIcon");
    }
    {
      RegistryKey shell;
      openExisting(shell, labelKey.handle(), u"shell");
      // Without a backup the type's default verb is this installation's only when it names the
      // verb; another program's default verb stays.
      if (shell.isOpen() && (!shell.readText(backup).empty() || equalsIgnoreCase(shell.readText(u""), verb)))
        restoreDefault(shell, backup);
      bool commandRestored = false;
      {
        RegistryKey verbKey, command;
        openExisting(verbKey, shell.handle(), verb);
        openExisting(command, verbKey.handle(), u"command");
        commandRestored = restoreDefault(command, backup);
      }
      if (shell.isOpen() && !commandRestored) shell.deleteKey(verb);
      const bool bare = shell.isOpen() && !shell.hasSubkeys();
      shell.close();
      if (bare) deleteSubkeyIfEmpty(labelKey, u"shell");
    }
    labelGone = !labelKey.hasSubkeys();
  }
  if (labelGone) {
    RegistryKey classes;
    if (!classes.openKey(HKEY_CLASSES_ROOT, u"", kRegOpenExisting, kClassesAccess)) return;
    const bool labelDeleted = classes.deleteKey(label, kRegDeleteKeepIfSubkeys) == kRegKeyDeleted;
    // An "Open With" entry of another verb ("Open With" only associations) would name a type
    // that is gone now.
    if (labelDeleted) {
      RegistryKey extensionKey;
      openExisting(extensionKey, HKEY_CLASSES_ROOT, extension);
      if (extensionKey.isOpen()) {
        {
          RegistryKey progIds;
          openExisting(progIds, extensionKey.handle(), u"OpenWithProgids");
          if (progIds.isOpen()) progIds.deleteValue(label);
        }
        deleteSubkeyIfEmpty(extensionKey, u"OpenWithProgids");
      }
    }
    // Only a key with nothing below it goes; other programs' entries under it stay, and so does
    // an extension whose type is another program's (an "Open With" only association never took
    // it over).
    if (extensionNotRestored && !extensionNamesAnotherType(extension, label))
      classes.deleteKey(extension, kRegDeleteKeepIfSubkeys);
  }
}

// ---- fonts ---------------------------------------------------------------------------------
// One double-quoted string at pos (after leading spaces); "" inside stands for one quote.
std::string takeQuoted(const std::string& text, size_t& pos) {
  while (pos < text.size() && text[pos] == ' ') ++pos;
  if (pos >= text.size() || text[pos] != '"') return {};
  size_t i = pos + 1;
  std::string out;
  while (i < text.size()) {
    if (text[i] == '"') {
      if (i + 1 < text.size() && text[i + 1] == '"') { out += '"'; i += 2; continue; }
      ++i;
      pos = i;
      return out;
    }
    out += text[i++];
  }
  return {};  // no closing quote: nothing taken
}

// A font file name relative to the Fonts folder that stays inside it: not absolute, no drive, no
// ".." part.
bool isInsideFontsFolder(std::u16string_view name) {
  if (name.empty() || name.front() == u'\\' || name.front() == u'/' || name.find(u':') != std::u16string_view::npos)
    return false;
  size_t start = 0;
  for (;;) {
    const size_t end = name.find_first_of(u"\\/", start);
    const std::u16string_view part = name.substr(start, end == std::u16string_view::npos ? end : end - start);
    if (part == u".." || part.empty()) return false;
    if (end == std::u16string_view::npos) return true;
    start = end + 1;
  }
}

// ---- registry paths ------------------------------------------------------------------------
// Splits "\HKLM\Key\Name" into the key path and the value name.
bool splitValuePath(const std::u16string& path, std::u16string& key, std::u16string& name) {
  size_t slash = path.find_last_of(u'\\');
  if (slash == std::u16string::npos || slash == 0) return false;
  key = path.substr(0, slash);
  name = path.substr(slash + 1);
  return true;
}

void deleteRegistryValue(const std::u16string& keyPath, const std::u16string& name, uint32_t view) {
  std::u16string subkey;
  if (splitAllUsersPath(keyPath, subkey)) {
    if (!subkey.empty()) allUsersDeleteValue(subkey, name, 0, view);
    return;
  }
  const uint32_t root = splitKeyPath(keyPath, subkey);
  if (!root || subkey.empty()) return;
  RegistryKey key;
  if (key.openKey(registryRootHandle(root), subkey, kRegOpenExisting, KEY_SET_VALUE | view)) key.deleteValue(name);
}

void deleteEmptyRegistryKey(const std::u16string& keyPath, uint32_t view) {
  std::u16string subkey;
  if (splitAllUsersPath(keyPath, subkey)) {
    if (subkey.empty()) return;
    for (const std::u16string& user : registryUsers()) deleteKeyIfEmpty(HKEY_USERS, user + u"\\" + subkey, view);
    return;
  }
  const uint32_t root = splitKeyPath(keyPath, subkey);
  if (root && !subkey.empty()) deleteKeyIfEmpty(registryRootHandle(root), subkey, view);
}

// Deletes root\key with its subtree, then its parents while they are empty, never "Software"
// itself; at most maxKeys keys in all.
void deleteProductKey(HKEY root, const std::u16string& prefix, const std::u16string& key, uint32_t view, int maxKeys) {
  std::u16string current = key;
  if (!deleteKeyTree(root, prefix + current, view)) return;
  for (int done = 1; done < maxKeys; ++done) {
    size_t slash = current.find_last_of(u'\\');
    if (slash == std::u16string::npos) return;
    current.resize(slash);
    if (current.empty() || equalsIgnoreCase(current, u"Software")) return;
    if (!deleteKeyIfEmpty(root, prefix + current, view)) return;
  }
}

// ---- folders -------------------------------------------------------------------------------
bool sameFolder(const std::u16string& a, const std::u16string& b) {
  return equalsIgnoreCase(normalisedFolder(a), normalisedFolder(b));
}

std::vector<std::u16string> protectedFolders() {
  // The 32-bit and the 64-bit program-files and common-files folders (the same ones on a 32-bit
  // system).
  const PathVariableResolver system = pathVariables();
  std::vector<std::u16string> folders = {system.winDir(),
                                         system.systemDir(),
                                         system.programFilesFolder(1),
                                         system.programFilesFolder(2),
                                         system.commonFilesFolder(1),
                                         system.commonFilesFolder(2),
                                         system.userProfileDir()};
  std::erase_if(folders, [](const std::u16string& f) { return f.empty(); });
  for (std::u16string& f : folders) f = normalisedFolder(f);
  return folders;
}

// The folder is one of the protected folders or holds one of them.
bool isRefusedFolder(const std::u16string& path, const std::vector<std::u16string>& protectedList) {
  if (path.size() <= 3 || !isAbsolutePath(path)) return true;
  const std::u16string folder = normalisedFolder(path);
  for (const std::u16string& p : protectedList) {
    if (equalsIgnoreCase(folder, p)) return true;
    if (p.size() > folder.size() && p[folder.size()] == u'\\' && equalsIgnoreCase(p.substr(0, folder.size()), folder))
      return true;
  }
  return false;
}

void deleteTree(const std::u16string& folder, const std::vector<std::u16string>& protectedList,
                std::vector<std::u16string>& refused) {
  if (isRefusedFolder(folder, protectedList)) {
    refused.push_back(folder);
    return;
  }
  WIN32_FIND_DATAW found;
  HANDLE search = FindFirstFileW(asWide(joinPath(folder, u"*")), &found);
  if (search != INVALID_HANDLE_VALUE) {
    do {
      const std::u16string name = fromWide(found.cFileName);
      if (name == u"." || name == u"..") continue;
      const std::u16string path = joinPath(folder, name);
      if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
        // A link to a folder elsewhere is removed as a link; what it points at stays.
        if (found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) RemoveDirectoryW(asWide(path));
        else deleteTree(path, protectedList, refused);
      } else if (isRefusedFolder(path, protectedList)) {
        refused.push_back(path);
      } else {
        deleteFile(path, true);
      }
    } while (FindNextFileW(search, &found));
    FindClose(search);
  }
  SetFileAttributesW(asWide(folder), FILE_ATTRIBUTE_NORMAL);
  RemoveDirectoryW(asWide(folder));
}

// A file entry that could not be undone lies somewhere below `folder`.
bool holdsLeftoverFile(const UninstallState& state, const std::u16string& folder) {
  std::u16string prefix = folder;
  while (!prefix.empty() && (prefix.back() == u'\\' || prefix.back() == u'/')) prefix.pop_back();
  prefix += u'\\';
  for (const auto& [path, kind] : state.leftovers)
    if (kind == UninstallEntryKind::FileEntry && path.size() > prefix.size() &&
        equalsIgnoreCase(std::u16string_view(path).substr(0, prefix.size()), prefix))
      return true;
  return false;
}

void addFailure(UninstallState& state, const std::u16string& path) {
  state.failureSummary += state.text(58) + u" " + path + u"\r\n";
}

}  // namespace

void RunAssociationsStep(UninstallState& state) {
  const std::u16string backup = backupValueName(state.displayName);
  for (const FileAssociation& record : state.data.associations) undoAssociation(record, backup);
}

void RunFontsStep(UninstallState& state) {
  const std::u16string fontsFolder = pathVariables().fontDir();
  RegistryKey fontList;
  fontList.openKey(HKEY_LOCAL_MACHINE,
                   isNTFamily()
                       ? std::u16string_view(u"Software\\Microsoft\\Windows NT\\CurrentVersion\\Fonts")
                       : std::u16string_view(u"Software\\Microsoft\\Windows\\CurrentVersion\\Fonts"),
                   kRegOpenExisting, KEY_SET_VALUE);
  const std::string& text = state.productFonts;
  size_t pos = 0;
  bool removedAny = false;
  for (;;) {
    size_t next = pos;
    const std::string name = takeQuoted(text, next);
    if (name.empty()) break;
    const std::string file = takeQuoted(text, next);
    if (file.empty()) break;
    pos = next;
    const std::u16string fontName = utf8ToUtf16(name);
    if (!state.automatic && (state.flags & flags::kAskBeforeRemovingFonts) &&
        state.question(formatLanguageText(state.text(56), fontName), state.text(57), MB_YESNO | MB_ICONQUESTION) != IDYES)
      continue;
    fontList.deleteValue(fontName);
    const std::u16string fileName = fromNarrowPath(file);
    const std::u16string fontPath = joinPath(fontsFolder, fileName);
    if (RemoveFontResourceW(asWide(fontPath)) || RemoveFontResourceW(asWide(fileName))) removedAny = true;
    // Only a file inside the Fonts folder is deleted (the name is relative to it).
    if (isInsideFontsFolder(fileName) && deleteFile(fontPath, true)) removedAny = true;
  }
  std::string rest = text.substr(std::min(pos, text.size()));
  state.productFonts = trimBlanks(rest);
  state.productKey.write(std::u16string_view(u"ProductFonts"), RegistryValue::ofNarrowText(state.productFonts),
                         kRegWriteDeleteIfEmpty);
  if (removedAny) PostMessageW(HWND_BROADCAST, WM_FONTCHANGE, 0, 0);
}

void RunSharedFilesStep(UninstallState& state) {
  const std::string text = state.productKey.readNarrowText("SharedFiles");
  if (text.empty()) return;
  RegistryKey counters;
  if (!counters.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(u"Software\\Microsoft\\Windows\\CurrentVersion\\SharedDLLs"),
                        kRegOpenExisting, KEY_READ | KEY_WRITE)) {
    state.failureSummary += u"REGISTRY ERROR:  Unable to adjust shared file reference counts.\r\n\r\n";
    return;
  }
  size_t pos = 0;
  while (pos < text.size()) {
    size_t open = text.find('"', pos);
    if (open == std::string::npos) break;
    size_t close = text.find('"', open + 1);
    if (close == std::string::npos) break;
    std::string entry = text.substr(open + 1, close - open - 1);
    pos = close + 1;
    bool com = false, keep = false, typeLibrary = false;
    if (!entry.empty() && entry.back() == '^') { com = true; entry.pop_back(); }
    if (!entry.empty() && entry.back() == ' ') { keep = true; entry.pop_back(); }
    if (!entry.empty() && static_cast<unsigned char>(entry.back()) == 0xA9) { typeLibrary = true; entry.pop_back(); }
    if (entry.empty()) continue;
    const std::u16string path = fromNarrowPath(entry);
    uint32_t count = 0;
    if (!counters.readNumber(path, count)) continue;
    const LONG value = static_cast<LONG>(count);
    if (value > 0) {
      const LONG remaining = value - 1;
      if (remaining == 0) {
        counters.deleteValue(path);
      } else {
        counters.writeNumber(path, static_cast<uint32_t>(remaining));
        continue;
      }
    }
    if (keep) continue;
    if (com || typeLibrary) {
      if (com) {
        unregisterComServer(path, pathVariables().systemDir());
      } else {
        unregisterTypeLibrary(path);
      }
      PumpPendingMessages();
      // regsvr32 may have taken the focus.
      if (HWND page = ui::progressPage()) SetForegroundWindow(page);
    }
    if (isExistingFile(path)) {
      if (!state.automatic && (state.flags & flags::kAskBeforeRemovingSharedFiles) &&
          state.question(formatLanguageText(state.text(59), path), state.text(35), MB_YESNO | MB_ICONQUESTION) != IDYES)
        break;
      deleteFile(path, true);
    }
  }
  counters.close();
  // The counts have been lowered once; a second run must not lower them again.
  state.productKey.deleteValue(u"SharedFiles");
}

void RunUnpinStep(UninstallState& state) {
  for (const std::string& entry : state.data.mainEntries) {
    if (entry.find("\\User Pinned\\") == std::string::npos) continue;
    // The shell's pin handler runs inside this process: a fault there leaves the pin, not the run.
    runGuarded("taskbar unpin", [&] { ShellRunNarrow(entry, "", "", "taskbarunpin", SW_SHOWNORMAL); });
  }
}

UINT RemoveMsiPackage(MsiSetInternalUiFunction setUi, MsiInstallProductFunction install, const std::u16string& package,
                      int uiLevel) {
  if (!setUi || !install) return ERROR_CALL_NOT_IMPLEMENTED;  // the package engine is missing
  // The engine runs the package's own actions: a fault there fails this package, not the run.
  constexpr UINT kPackageCrashed = 0x8000FFFFu;
  UINT result = kPackageCrashed;
  if (runGuarded("package removal", [&] {
        setUi(uiLevel, nullptr);
        result = install(asWide(package), L"REBOOT=R REMOVE=ALL");
      }).crashed())
    return kPackageCrashed;
  return result;
}

void RunMsiStep(UninstallState& state) {
  std::vector<std::string> lines;
  lines.swap(state.data.msiLines);
  HMODULE msi = LoadLibraryW(L"MSI.DLL");
  auto setUi = msi ? reinterpret_cast<MsiSetInternalUiFunction>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiSetInternalUI"))) : nullptr;
  auto install = msi ? reinterpret_cast<MsiInstallProductFunction>(reinterpret_cast<void*>(GetProcAddress(msi, "MsiInstallProductW"))) : nullptr;
  for (const std::string& line : lines) {
    std::vector<std::string> fields = splitCsvLine(line, true);
    if (fields.size() != 2) continue;
    const std::u16string package = fromNarrowPath(fields[0]);
    UINT result = RemoveMsiPackage(setUi, install, package, std::atoi(fields[1].c_str()));
    if (result != 0) {
      state.failureSummary += u"Failed to uninstall " + package + u", code " + latin1ToUtf16(std::to_string(static_cast<int32_t>(result))) + u": " +
                              narrowToUtf16(systemErrorText(result)) + u"\r\n";
      state.data.msiLines.push_back(line);
    }
  }
  if (msi) FreeLibrary(msi);
}

void RunPendingOperationsStep(UninstallState& state) {
  std::set<std::string> deleted;
  for (const std::u16string& path : state.deletedFiles) deleted.insert(toNarrowPath(path));
  CleanPendingRenames(deleted, false);
  const std::u16string installFolder = state.installFolder;
  std::erase_if(state.data.fileDeletions, [&](const FileDeletion& rule) {
    FileDeletionResult result = applyFileDeletionRule(rule.path, rule.condition, rule.value, rule.flags, false, installFolder);
    if (result.restartRequired) state.flagsHigh |= flags_high::kUninstallRestartRequired;
    return result.anyHandled;
  });
}

void RunMainEntriesStep(UninstallState& state) {
  const std::u16string ownProgram = lowerCaseInvariant(ownProgramPath());
  const size_t total = state.data.mainEntries.size();
  for (size_t index = 0; index < total; ++index) {
    const std::string& line = state.data.mainEntries[index];
    if (line.empty()) continue;
    const char marker = line[0];
    const std::u16string name = fromNarrowPath(marker == '~' || marker == '!' || marker == '^' || marker == '*' ? line.substr(1) : line);
    switch (marker) {
      case '~':
        // Like a file entry: only a full path of ordinary names is a folder of the installation.
        if (checkAbsolutePath(name) == NameFault::None) state.folders.push_back(name);
        break;
      case '!': {
        // The recorded values (the install-folder value) were written in the product's view.
        std::u16string key, value;
        if (splitValuePath(name, key, value)) deleteRegistryValue(key, value, state.view());
        break;
      }
      case '^':
      case '*': {
        const uint32_t view = marker == '*' ? kRegistryView64 : 0;
        std::u16string subkey;
        if (splitAllUsersPath(name, subkey)) {
          if (!subkey.empty())
            for (const std::u16string& user : registryUsers()) deleteKeyTree(HKEY_USERS, user + u"\\" + subkey, view);
          break;
        }
        const uint32_t root = splitKeyPath(name, subkey);
        if (root) deleteKeyTree(registryRootHandle(root), subkey, view);
        break;
      }
      default: {
        if (!(state.flagsHigh & flags_high::kHideFileNames) && uninstallHooks().progress) uninstallHooks().progress(-1, name);
        state.progress(11 + static_cast<int>(81 * index / total), 0);
        // Only full paths are ours to delete; the running uninstaller goes through self-removal.
        if (!isAbsolutePath(name) || lowerCaseInvariant(name) == ownProgram) break;
        // A path whose form Windows reads otherwise (a device, a stream, a ".." step out of
        // its folder) is no file of the installation: it is dropped, neither deleted nor kept.
        if (checkAbsolutePath(name) != NameFault::None) break;
        if (!isExistingFile(name)) break;
        if (deleteFile(name, true)) {
          state.deletedFiles.insert(lowerCaseInvariant(name));
        } else {
          addFailure(state, name);
          state.leftovers.emplace_back(name, UninstallEntryKind::FileEntry);
        }
      }
    }
  }
}

void RemoveFolderAndParents(const std::u16string& folder, const std::u16string& stopFolder, int maxLevels) {
  std::u16string current = folder;
  for (int level = 0; level < maxLevels && !current.empty(); ++level) {
    if (!stopFolder.empty() && sameFolder(current, stopFolder)) return;
    // The user's and all users' desktop and Start-menu folders stay, even when emptied.
    if (isShellFolder(current)) return;
    if (!isAbsolutePath(current) || !removeFolder(current)) return;
    current = parentFolder(current);
  }
}

void RunFoldersStep(UninstallState& state) {
  std::stable_sort(state.folders.begin(), state.folders.end(),
                   [](const std::u16string& a, const std::u16string& b) { return a.size() > b.size(); });
  for (const std::u16string& folder : state.folders) {
    if (!(state.flagsHigh & flags_high::kHideFileNames) && uninstallHooks().progress) uninstallHooks().progress(-1, folder);
    RemoveFolderAndParents(folder, state.installFolder, 50);
    // A folder that stays because it holds a file that could not be deleted is recorded again
    // (after the files), so that the second run removes it once that file is gone.
    if (isExistingFolder(folder) && !sameFolder(folder, state.installFolder) && holdsLeftoverFile(state, folder))
      state.leftovers.emplace_back(folder, UninstallEntryKind::FolderEntry);
  }
}

void RunRewriteDataStep(UninstallState& state) {
  UninstallRecords& records = uninstallRecords();
  records.reset();
  records.folder = state.uninstallFolder;
  records.productHeading = state.data.productHeading.value_or(std::u16string());
  records.autoCloseRules = state.data.autoCloseRules;
  for (const FileAssociation& association : state.data.associations) records.addAssociation(association);
  for (const std::string& line : state.data.firewallLines) records.firewallText += line + "\r\n";
  for (const std::string& line : state.data.infLines) records.infText += line + "\r\n";
  for (const std::string& line : state.data.msiLines) records.msiText += line + "\r\n";
  records.registryText = state.data.registryText;
  records.fileDeletions = state.data.fileDeletions;
  for (const auto& [path, kind] : state.leftovers) AddUninstallEntry(path, kind);
  WriteUninstallData();
  records.reset();
  state.leftovers.clear();
}

void RunStartMenuStep(UninstallState& state) {
  if (trimBlanks(state.productStartMenu).empty()) return;
  const PathVariableResolver folders = pathVariables();
  const std::u16string programs = state.shortcutMode == 1 ? folders.smProgramsAllDir() : folders.smProgramsDir();
  if (programs.empty()) return;
  // The Programs folder itself stays, even when the product's folder was the last one in it.
  RemoveFolderAndParents(joinPath(programs, state.productStartMenu), programs, 20);
}

void RunProductRegistryStep(UninstallState& state) {
  const std::u16string product = trimBlanks(state.productKey.readText(u"ProductRegistry"));
  if (product.empty()) return;
  const std::u16string key = u"Software\\" + product;
  deleteProductKey(HKEY_LOCAL_MACHINE, u"", key, state.view(), 20);
  for (const std::u16string& user : registryUsers()) deleteProductKey(HKEY_USERS, user + u"\\", key, state.view(), 20);
  state.productKey.deleteValue(u"ProductRegistry");
}

void RunRegistryRecordsStep(UninstallState& state) {
  // Read with the install run's own line rules, so that both see the same keys and values.
  const RegistryUndo undo = registryUndoRecords(state.data.registryText);
  for (const RegistryUndo::Value& value : undo.values) deleteRegistryValue(value.key, value.name, state.view());
  // Keys after the values, deeper keys first (the last listed first among equals), so that a key
  // whose values and subkeys went is empty when its turn comes, in whatever order they are listed.
  std::vector<std::u16string> keys(undo.emptyKeys.rbegin(), undo.emptyKeys.rend());
  auto depth = [](const std::u16string& key) { return std::count(key.begin(), key.end(), u'\\'); };
  std::stable_sort(keys.begin(), keys.end(),
                   [&](const std::u16string& a, const std::u16string& b) { return depth(a) > depth(b); });
  for (const std::u16string& key : keys) deleteEmptyRegistryKey(key, state.view());
}

void RunFirewallStep(UninstallState& state) {
  // The firewall objects run inside this process: a fault there leaves the exceptions, not the run.
  runGuarded("firewall exception removal",
             [&] { removeFirewallExceptions(state.data.firewallLines, state.installFolder, systemFirewall()); });
}

void RunInfStep(UninstallState& state) {
  if (state.data.infLines.empty()) return;
  HMODULE setupapi = LoadLibraryW(L"Setupapi.dll");
  if (!setupapi) return;
  using UninstallInf = BOOL(WINAPI*)(PCWSTR, DWORD, PVOID);
  auto uninstallInf = reinterpret_cast<UninstallInf>(reinterpret_cast<void*>(GetProcAddress(setupapi, "SetupUninstallOEMInfW")));
  if (uninstallInf) {
    for (const std::string& line : state.data.infLines) {
      const std::u16string path = fromNarrowPath(line);
      DWORD attributes = GetFileAttributesW(asWide(path));
      if (attributes != INVALID_FILE_ATTRIBUTES) SetFileAttributesW(asWide(path), attributes & ~FILE_ATTRIBUTE_READONLY);
      size_t slash = path.find_last_of(u"\\/");
      const std::u16string fileName = slash == std::u16string::npos ? path : path.substr(slash + 1);
      runGuarded("driver removal", [&] { uninstallInf(asWide(fileName), 1, nullptr); });
    }
  }
  FreeLibrary(setupapi);
}

std::vector<std::u16string> DeleteFolderTree(const std::u16string& folder) {
  std::vector<std::u16string> refused;
  deleteTree(trimBlanks(folder), protectedFolders(), refused);
  return refused;
}

void RunInstallTreeStep(UninstallState& state) {
  if (!(state.flags & flags::kDeleteInstallFolderTree)) return;
  // After failures the data file just rewritten holds what a second run must retry, and the entry
  // stays to start it: the file stays too (held open without delete sharing while the tree goes),
  // and with it the folders that lead to it.
  UniqueHandle keptData;
  if (!state.failureSummary.empty())
    keptData = UniqueHandle(
        CreateFileW(asWide(state.dataPath), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  for (const std::u16string& path : DeleteFolderTree(state.installFolder)) addFailure(state, path);
}

void RunSharedFolderStep(UninstallState& state) {
  if (!trimBlanks(state.sharedPath).empty()) RemoveFolderAndParents(trimBlanks(state.sharedPath), u"", 1);
}

}  // namespace rp
