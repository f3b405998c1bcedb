// Small text parsers of the records: CSV lines, colour texts, product flag texts. The first byte
// picks the parser.
#include <cstddef>
#include <cstdint>
#include <string>

#include "records/csv_fields.h"
#include "records/uninstall_entry.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::string text(reinterpret_cast<const char*>(data + 1), size - 1);
  switch (data[0] % 3) {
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
    default: {
      std::uint32_t flags = 0, flagsHigh = 0;
      parseProductFlags(text, flags, flagsHigh);
      break;
    }
  }
  return 0;
}
