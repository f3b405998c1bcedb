#include "engine/registry_entries_win32.h"

#include <windows.h>

#include "config/path_variables.h"
#include "engine/deferred_file_operations_win32.h"
#include "records/install_log.h"
#include "core/file.h"
#include "core/process_win32.h"
#include "core/registry_win32.h"
#include "core/text.h"
#include "engine/failure_summary.h"
#include "engine/install_state.h"
#include "payload/configuration_record.h"
#include "records/registry_entry_lines.h"

namespace rp {
namespace {

constexpr uint32_t kEntryAccess = kRegistryWrite;  // read and write
constexpr int kInstallerCodePage = 1252;

// 0 adds no view bit, which leaves the system's default view for the process.
uint32_t registryView() { return configurationRecord().Bitness == 1 ? kRegistryView64 : 0; }

// The failure summary is 8-bit text, so keys, names and lines pass through here first.
std::string installerText(std::u16string_view text) { return utf16ToNarrow(text, kInstallerCodePage, '?'); }

// Creates the key through the all-users function and then below HKEY_LOCAL_MACHINE. A name "Tool"
// gives "Software\Tool"; an empty name creates nothing.
void createProductKey(uint32_t view) {
  const std::u16string& name = configurationRecord().ProductRegistry;
  if (name.empty()) return;
  const std::u16string subkey = u"Software\\" + name;
  allUsersCreateKey(subkey, view);
  RegistryKey key;
  if (key.openKey(HKEY_LOCAL_MACHINE, std::u16string_view(subkey), 0, kEntryAccess | view)) return;
  // Read at once, because building the message could change the last error.
  const DWORD error = GetLastError();
  if (error)
    failureSummary().appendf("Error creating registry keys at \\Software\\%s\r\nCode %d: %s\r\n\r\n",
                             utf16ToNarrow(name).c_str(), static_cast<int>(error),
                             systemErrorText(error).c_str());
}

void writeValue(const RegistryEntry& entry, uint32_t view) {
  std::u16string data = entry.data;
  // Expansion must precede registryEntryBytes, which makes the stored bytes from this text. Data
  // of other types is used as written.
  if (entry.type == 1) data = expandedPathVariables(data);
  const RegistryValue value = RegistryValue::ofRaw(entry.type, registryEntryBytes(entry.type, data));
  // WriteIfMissing differs from WriteValue only in this flag, which leaves a value that is already
  // there unchanged.
  const uint32_t flags = entry.action == RegistryEntryAction::WriteIfMissing ? kRegWriteKeepExisting : 0;
  std::u16string rest;
  if (splitAllUsersPath(entry.key, rest)) {
    allUsersWriteValue(rest, entry.valueName, value, flags, view);
    return;
  }
  RegistryKey key;
  if (!key.openPath(std::u16string_view(entry.key), 0, kEntryAccess | view)) {
    failureSummary().append("Failed to create registry key: " + installerText(entry.key) + "\r\n");
    return;
  }
  if (!key.write(std::u16string_view(entry.valueName), value, flags))
    failureSummary().append("Failed to create registry value \"" + installerText(entry.valueName) +
                            "\": " + lastErrorText() + "\r\n");
}

void deleteValue(const RegistryEntry& entry, uint32_t view) {
  std::u16string rest;
  if (splitAllUsersPath(entry.key, rest)) {
    allUsersDeleteValue(rest, entry.valueName, 0, view);
    return;
  }
  RegistryKey key;
  // kRegOpenExisting keeps a deletion from creating the key it looks in. If the key cannot be
  // opened, nothing is deleted or reported.
  if (key.openPath(std::u16string_view(entry.key), kRegOpenExisting, kEntryAccess | view))
    key.deleteValue(std::u16string_view(entry.valueName));
}

void createKey(const RegistryEntry& entry, uint32_t view) {
  std::u16string rest;
  if (splitAllUsersPath(entry.key, rest)) {
    allUsersCreateKey(rest, view);
    return;
  }
  RegistryKey key;
  // Opening without kRegOpenExisting is what creates the key; the object itself is not needed
  // further.
  key.openPath(std::u16string_view(entry.key), 0, kEntryAccess | view);
}

}  // namespace

void applyRegistryEntryLine(std::u16string_view line, uint32_t viewBits) {
  const RegistryEntry entry = parseRegistryEntry(line);
  switch (entry.action) {
    case RegistryEntryAction::Ignore: break;
    case RegistryEntryAction::CreateKey: createKey(entry, viewBits); break;
    case RegistryEntryAction::DeleteValue: deleteValue(entry, viewBits); break;
    case RegistryEntryAction::WriteValue:
    case RegistryEntryAction::WriteIfMissing: writeValue(entry, viewBits); break;
    case RegistryEntryAction::Illegal:
      failureSummary().append("Illegal registry entry: " + installerText(line) + "\r\n");
      break;
  }
}

// Lines are applied in the order registryEntryLines returns them, so a later write to the same
// value replaces an earlier one.
void writeRegistryEntries() {
  const uint32_t view = registryView();
  createProductKey(view);
  const std::u16string& text = configurationRecord().registryEntryText;
  for (std::u16string_view line : registryEntryLines(text)) applyRegistryEntryLine(line, view);
}

void mergeRegistryFile() {
  const std::string& text = configurationRecord().registryMergeText;
  if (text.empty()) return;
  const std::u16string path = makeTempFileName({}, u"reg");
  if (path.empty()) {
    failureSummary().append("Failed to create the registry merge file: " + lastErrorText() + "\r\n");
    return;
  }
  {
    // The inner block ends the life of this object before regedit is started, so the file is no
    // longer held open for writing when it is read.
    File file;
    if (file.open(std::u16string_view(path), kCreateAlways) != FileError::Success ||
        !file.write(text.data(), static_cast<int32_t>(text.size()))) {
      failureSummary().append("Failed to create the registry merge file: " + file.errorText() + "\r\n");
      DeleteFileW(asWide(path));
      return;
    }
  }
  logText("Merging registry file...");
  // "OK" records that regedit was started; the outcome of the import is not read here.
  if (LaunchProcess(u"regedit /s \"" + path + u"\"", 0) != LaunchNotStarted) {
    logText("OK\r\n");
  } else {
    // Taken before logging, whose own system calls could replace the error number.
    const std::string error = lastErrorText();
    logText("FAILED!\r\n" + error + "\r\n");
    failureSummary().append("Failed to import the registry merge file: " + error + "\r\n");
  }
  // The editor may still be reading the file.
  DeleteFileDeferred(path);
}

bool registryEntriesSkipped() {
  return installState().portable && productFlags2().has(flags2::kNoRegistryEntriesWhenPortable);
}

}  // namespace rp
