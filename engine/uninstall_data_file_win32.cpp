#include "engine/uninstall_data_file_win32.h"

#include "engine/registry_entries_win32.h"
#include "payload/configuration_record.h"
#include "payload/language_tables.h"
#include "records/language_source.h"
#include "records/uninstall_data.h"

namespace rp {

bool writeUninstallData(const std::u16string& folder, std::string& errorText) {
  UninstallRecords& records = uninstallRecords();
  const ConfigurationRecord& config = configurationRecord();
  records.folder = folder;
  // The heading the wizard pages showed: language string 114, else the configured header text
  // (its placeholders were filled in when the configuration was read).
  records.productHeading = languageString(114);
  if (records.productHeading.empty()) records.productHeading = config.headerText;
  // The uninstaller applies the registry entry text again to remove what it created, and the
  // deletion rules meant for uninstallation (the writer keeps only those).
  // Entries that a portable installation skipped were never made and are not recorded.
  records.registryText = registryEntriesSkipped() ? std::u16string() : config.registryEntryText;
  records.fileDeletions = config.fileDeletions;
  setRecordsLanguageSource([](int number) { return languageString(number); });
  return WriteUninstallData(&errorText);
}

}  // namespace rp
