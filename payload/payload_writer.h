#pragma once
// Writer of the whole payload: header, coded configuration block and archive, as the bytes of the
// ".setup" section. The builder puts these bytes into a copy of the runtime.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "payload/language_tables.h"
#include "payload/archive_writer.h"
#include "payload/configuration_record.h"

namespace rp {

struct PayloadWriterOptions {
  std::string version = "38.0";
  // Bits of the header flag word; 0x1000 is set or cleared by `cipherKey`.
  ProductFlags2 productFlags2;
  // Enciphered with this 8-byte key (header field 12) when set; masked with the configuration
  // checksum otherwise. The ArchiveWriter must use a PayloadCipher keyed with the same bytes.
  std::optional<std::array<std::uint8_t, 8>> cipherKey;
  int compressionLevel = 9;
  // Stub checksum written into the header (computed by the builder from the runtime's headers
  // with stubChecksum(), payload/payload_header.h, once the section table is final).
  std::uint32_t stubChecksum = 0;
};

// The assembled payload and where its parts lie.
struct PayloadImage {
  std::string bytes;                   // header + configuration block + archive
  std::size_t headerSize = 0;          // bytes before the configuration block
  std::size_t archiveOffset = 0;       // first archive byte, from the section's start
  std::uint32_t configurationChecksum = 0;
  std::size_t stubChecksumOffset = 0;  // where field 6 lies, for patching after layout
  std::size_t payloadSizeOffset = 0;   // where field 7 lies (fields 9 and 10 follow field 8)
};

// Encodes the configuration (`record` + `languages`) and joins it with `archive` (from
// ArchiveWriter, built with the same cipher and record.productFlags flags 0x20). The archive comes
// last, so with record.archiveInFile set the builder can make the section's raw data end the file.
PayloadImage writePayload(const ConfigurationRecord& record, const LanguageTables& languages,
                          const ArchiveImage& archive, const PayloadWriterOptions& options);

// The header and the configuration block alone, for an archive of `fileSizes` that is written
// behind them separately: the payload size, archive size and archive checksum are zero until
// setArchiveFields gives them.
PayloadImage writePayloadHead(const ConfigurationRecord& record, const LanguageTables& languages,
                              const std::vector<std::int32_t>& fileSizes, const PayloadWriterOptions& options);
// Writes fields 7, 9 and 10 of a head for an archive region of `archiveSize` bytes.
void setArchiveFields(PayloadImage& head, std::uint64_t archiveSize, std::uint32_t archiveChecksum);

// Writes `value` as field 6 into an assembled payload (after the PE layout is final).
void patchStubChecksum(PayloadImage& image, std::uint32_t value);

}  // namespace rp
