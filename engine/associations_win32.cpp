/*
 * Registers the configured file types under the classes root of the registry. createAssociations
 * walks the configuration inside a crash guard, and createAssociation handles one entry: it
 * settles which label the extension uses, writes icon, verb and command below that label, then
 * records the association for the uninstaller. Values that get replaced are first kept under a
 * backup name derived from the product name. Problems go to the log or the failure summary, and
 * the remaining entries are still tried.
 */
#include "engine/associations_win32.h"

#include <windows.h>
#include <shlobj.h>

#include <algorithm>

#include "config/path_variables.h"
#include "core/path.h"
#include "core/crash_guard_win32.h"
#include "core/file.h"
#include "payload/language_tables.h"
#include "records/install_log.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "records/uninstall_data.h"

namespace rp {
namespace {

constexpr uint32_t kClassesAccess = kRegistryWrite;

// Empty text counts as blank too.
bool isBlankText(std::u16string_view text) {
  return std::all_of(text.begin(), text.end(), [](char16_t c) { return c == u' ' || c == u'\t'; });
}

// Opens or creates `name` below `parent` into `key` (which must be closed).
bool openChild(RegistryKey& key, HKEY parent, std::u16string_view name, bool create = true) {
  if (!parent) return false;
  return key.openKey(parent, name, kRegOpenNoPush | (create ? 0 : kRegOpenExisting), kClassesAccess) != kRegOpenFailed;
}

// The default value becomes `value`; a different, non-blank value that was there is kept under
// the backup name first.
bool setDefaultWithBackup(RegistryKey& key, std::u16string_view value, const std::u16string& backupName) {
  const std::u16string current = key.readText(u"");
  // Installing the same product again finds its own value here and skips the backup; otherwise the
  // second run would overwrite the saved foreign value with the product's own.
  if (!isBlankText(current) && !equalsIgnoreCase(current, value)) key.writeText(backupName, current);
  return key.writeText(u"", value);
}

std::u16string expandedPath(std::string_view narrowPath) {
  return expandedPathVariables(fromNarrowPath(narrowPath));
}

bool languageConditionHolds(const FileAssociation& association) {
  if (association.language.empty()) return true;
  const LanguageTables& tables = languageTables();
  // The index is checked first, so an entry bound to a language is skipped when no valid language
  // is selected. Names must match exactly, including case.
  return tables.current < tables.names.size() && tables.names[tables.current] == association.language;
}

}  // namespace

std::u16string associationBackupName(const std::u16string& displayName) {
  std::u16string name = displayName + u" Backup";
  // Characters are dropped, not replaced: a product named "Foo\Bar" gives "FooBar Backup".
  std::erase_if(name, [](char16_t c) { return c == u'\\' || c == u'\r' || c == u'\n' || c == u'\t'; });
  return name;
}

void createAssociation(const FileAssociation& association, const std::u16string& backupName) {
  std::u16string extension = narrowToUtf16(association.extension, kAnsiCodePage);
  if (extension.empty()) return;
  if (extension[0] != u'.') extension.insert(extension.begin(), u'.');
  const std::string logExtension = utf16ToNarrow(extension);
  std::u16string label = narrowToUtf16(association.label, kAnsiCodePage);
  const bool createWhenMissing = !label.empty() && label[0] == u'!';
  // True while the extension's existing class is to be used. With ".txt" already set to "txtfile",
  // the label "!App.Doc" yields to "txtfile" and the verb is added there. With no value set, the
  // mark is removed, "App.Doc" is used and the flag turns false.
  bool reused = label.empty() || createWhenMissing;
  const std::u16string verb = narrowToUtf16(association.verb, kAnsiCodePage);
  const std::u16string command = expandedPath(association.command);
  std::u16string icon;
  if (!association.icon.empty()) {
    icon = expandedPath(association.icon);
    if (!isAbsolutePath(icon)) icon = joinPath(installState().installFolder.wide, icon);
  }

  bool claimed = false;
  RegistryKey extensionKey;
  // With an empty label the extension is only opened, not created, because there would be no class
  // to give it.
  if (!openChild(extensionKey, HKEY_CLASSES_ROOT, extension, !label.empty())) {
    // Only a reused class depends on this key. An entry with its own label goes on and still
    // registers that class, but does not claim the extension.
    if (reused) {
      logText("Association failed/key inaccessible:  \"" + logExtension + "\".\r\n\r\n");
      return;
    }
  } else {
    // Kind 2 leaves the extension's default value alone and only offers the program under "Open
    // With".
    if (association.kind != 2) {
      if (reused) {
        const std::u16string current = extensionKey.readText(u"");
        if (!current.empty()) {
          label = current;
        } else if (createWhenMissing) {
          label.erase(0, 1);
          reused = false;
        } else {
          logText("Association failed/no label:  \"" + logExtension + "\".\r\n\r\n");
          return;
        }
      }
      if (!reused) {
        setDefaultWithBackup(extensionKey, label, backupName);
        claimed = true;
      }
    } else if (createWhenMissing) {
      label.erase(0, 1);  // "Open With" only: the label itself, the extension's default stays
    }
    RegistryKey progIds;
    if (!label.empty() && (association.kind == 2 || equalsIgnoreCase(verb, u"open")) &&
        openChild(progIds, extensionKey.handle(), u"OpenWithProgids")) {
      // Windows reads the labels from the value names under OpenWithProgids, so the data stays
      // empty.
      progIds.writeText(label, u"");
      logText(extension + u" Open With " + command + u"\r\n");
    }
  }
  // A label that is still empty would name the classes root itself.
  if (label.empty()) {
    logText("Association failed/no label:  \"" + logExtension + "\".\r\n\r\n");
    return;
  }

  bool made = false;
  RegistryKey labelKey;
  if (openChild(labelKey, HKEY_CLASSES_ROOT, label)) {
    const std::u16string description = narrowToUtf16(association.description, kAnsiCodePage);
    // The description of a reused class belongs to whoever registered it and is left as it is.
    if (!reused && !isBlankText(description)) setDefaultWithBackup(labelKey, description, backupName);
    RegistryKey iconKey;
    if (!icon.empty() && openChild(iconKey, labelKey.handle(), u"DefaultIcon"))
      setDefaultWithBackup(iconKey, icon, backupName);
    RegistryKey shell, verbKey, commandKey;
    if (openChild(shell, labelKey.handle(), u"shell")) {
      // The default value of "shell" names the verb a double-click runs, so kind 1 makes this verb
      // the default action.
      if (association.kind == 1) setDefaultWithBackup(shell, verb, backupName);
      if (!verb.empty() && openChild(verbKey, shell.handle(), verb)) {
        verbKey.writeText(u"", narrowToUtf16(association.verbText, kAnsiCodePage));
        if (openChild(commandKey, verbKey.handle(), u"command"))
          made = setDefaultWithBackup(commandKey, command, backupName);
      }
    }
  }

  // Recorded even when the command could not be written, as some keys may exist by then. The label
  // is the one finally used, not the configured one.
  FileAssociation record;
  record.extension = utf16ToNarrow(extension);
  record.label = utf16ToNarrow(label);
  record.verb = association.verb;
  record.icon = association.icon;
  uninstallRecords().addAssociation(record);

  if (!made) failureSummary().append("Failed to associate file type:  \"" + logExtension + "\".\r\n\r\n");
  else if (claimed) logText(u"Associated " + extension + u" with " + command + u"\r\n");
}

void createAssociations() {
  const ConfigurationRecord& config = configurationRecord();
  if (config.fileAssociations.empty()) return;
  const std::u16string backupName = associationBackupName(config.DisplayName);
  // A crash ends the step; the associations made so far stay.
  const GuardOutcome outcome = runGuarded("associations", [&] {
    for (const FileAssociation& association : config.fileAssociations)
      if (languageConditionHolds(association)) createAssociation(association, backupName);
    // Makes Explorer reload icons and file types. Sent once after the loop, since each such
    // notification causes a full refresh.
    SHChangeNotify(SHCNE_ASSOCCHANGED, SHCNF_IDLIST, nullptr, nullptr);
  });
  if (outcome.crashed()) failureSummary().append("Crashed while installing associations.\r\n");
}


}  // namespace rp
