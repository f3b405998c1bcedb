// "Uninstall.DAT" as the uninstaller reads it back, and the rewrite of what it read.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "records/uninstall_data.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExactCopy copy(data, size);
  const UninstallData parsed = ParseUninstallData(std::string_view(reinterpret_cast<const char*>(copy.bytes.get()), size));
  for (const std::string& line : parsed.mainEntries) {
    std::string_view name;
    uninstallEntryKind(line, &name);
  }
  UninstallRecords records;
  records.restoreSections(parsed);
  BuildUninstallData(records, [](int) { return std::u16string(u"text"); });
  return 0;
}
