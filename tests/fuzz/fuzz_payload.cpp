// The whole section as the installer reads it: header, configuration block, archive records and
// the final checks. Every damaged section must end with a corrupt code or the version message.
#include <cstddef>
#include <cstdint>

#include "payload/archive_reader.h"
#include "payload/payload_reader.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::ExactCopy section(data, size);
  PayloadHeader header;
  ConfigurationRecord record;
  LanguageTables languages;
  PayloadCipher cipher;
  ConfigurationContext context;
  context.programsFolder32 = u"C:\\PF";
  const PayloadReadResult r = readPayload(section.bytes.get(), size, context, header, record, languages, cipher);
  if (!r.ok()) return 0;
  if (header.archiveOffset > size) return 0;
  MemoryArchiveSource source(section.bytes.get() + header.archiveOffset, size - header.archiveOffset);
  ArchiveReader reader(source, ArchiveSettings::from(header, record.productFlags, &cipher, false));
  if (reader.open()) return 0;
  for (std::int32_t i = 0; i < header.fileCount; ++i) {
    FileRecord f;
    if (reader.next(f)) return 0;
  }
  reader.finish();
  return 0;
}
