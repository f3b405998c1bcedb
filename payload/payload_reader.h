#pragma once
// The portable part of the installer's payload path: header, configuration block decoding and the
// configuration record, over the bytes of the ".setup" section.
#include <cstddef>
#include <cstdint>

#include "payload/language_tables.h"
#include "payload/configuration_reader.h"
#include "payload/configuration_record.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"

namespace rp {

struct PayloadReadResult {
  int corruptCode = 0;
  bool versionMismatch = false;  // header version differs: the version message, not a code
  bool ok() const { return corruptCode == 0 && !versionMismatch; }
};

// Reads the header (keying `cipher` when the payload is enciphered), decodes the configuration
// block and reads the record and the language tables.
PayloadReadResult readPayload(const std::uint8_t* section, std::size_t size, ConfigurationContext& context,
                              PayloadHeader& header, ConfigurationRecord& record, LanguageTables& languages,
                              PayloadCipher& cipher);

}  // namespace rp
