// The decoded configuration stream with its checksum made to match, so that the mutations reach
// every field after the checksum test.
#include <cstddef>
#include <cstdint>
#include <string>

#include "core/checksum.h"
#include "payload/configuration_reader.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string stream(reinterpret_cast<const char*>(data), size);
  ConfigurationRecord record;
  LanguageTables languages;
  ConfigurationContext context;
  context.programsFolder32 = u"C:\\PF";
  context.programsFolder64 = u"C:\\PF64";
  context.windowsFolder = u"C:\\Windows";
  readConfiguration(stream, payloadChecksum(stream), context, record, languages);
  return 0;
}
