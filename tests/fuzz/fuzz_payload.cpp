// The whole section as the installer reads it: header, configuration block, archive records and
// the final checks. Every damaged section must end with a corrupt code or the version message.
// The first byte: bit 0 the section is given prepared (plain configuration stream, decoded archive
// blocks) and coded here with matching checksums (fuzz::codePreparedSection), so that mutations
// reach the configuration and the records; bit 1 its archive blocks are compressed.
#include <cstddef>
#include <cstdint>
#include <string>

#include "payload/archive_reader.h"
#include "payload/payload_reader.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 1) return 0;
  const std::uint8_t mode = data[0];
  std::string prepared;
  if (mode & 1) prepared = fuzz::codePreparedSection(data + 1, size - 1, (mode & 2) != 0);
  else prepared.assign(reinterpret_cast<const char*>(data + 1), size - 1);
  size = prepared.size();
  fuzz::ExactCopy section(reinterpret_cast<const std::uint8_t*>(prepared.data()), size);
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
