// Small text parsers of the records: CSV lines, colour texts, product flag texts, registry entry
// lines, firewall lines, folder lists. The first byte picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/folder_list.h"
#include "core/text.h"
#include "records/csv_fields.h"
#include "records/firewall_lines.h"
#include "records/registry_entry_lines.h"
#include "records/uninstall_entry.h"

using namespace rp;

// Hands the bytes after the selector to one parser and drops the results, so a run can fail by a
// crash, a hang or a sanitizer report but not by a wrong value. Some outputs go straight into a
// counterpart, as with CSV fields that are written again.
extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 6) {
    case 0: {
      const auto fields = splitCsvLine(text);
      writeCsvLine(fields);
      break;
    }
    case 1: {
      std::uint32_t colour = 0;
      parseColourText(text, colour);
      break;
    }
    case 3: {
      const std::u16string wide = utf8ToUtf16(text);
      for (std::u16string_view line : registryEntryLines(wide)) {
        const RegistryEntry entry = parseRegistryEntry(line);
        registryEntryBytes(entry.type, entry.data);
      }
      registryUndoRecords(wide);
      break;
    }
    case 4: {
      for (const FirewallLine& line : firewallLines(text)) firewallException(line);
      break;
    }
    case 5: {
      const std::u16string wide = utf8ToUtf16(text);
      const size_t split = wide.find(u'|');
      // Without a bar split is npos, so the whole text is the list and the folder becomes C:\App.
      // The text a;b|c gives list a;b and folder c; a closing bar gives an empty folder.
      const std::u16string list = wide.substr(0, split);
      const std::u16string folder = split == std::u16string::npos ? u"C:\\App" : wide.substr(split + 1);
      folderListWithout(folderListWith(list, folder), folder);
      break;
    }
    // Remainder 2 lands here, so first bytes 2 and 8 both reach it.
    default: {
      std::uint32_t flags = 0, flagsHigh = 0;
      parseProductFlags(text, flags, flagsHigh);
      break;
    }
  }
  return 0;
}
