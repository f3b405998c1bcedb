/*
 * Turns the raw section bytes into a filled record in three steps, each needing the result of the
 * one before. The header gives the block's place, size and checksum, the decoder restores the
 * block in a private copy, and the record reader parses that copy. The first step that fails ends
 * the read, and its code goes to the caller.
 */
#include "payload/payload_reader.h"

#include <string>

#include "payload/corrupt_codes.h"

namespace rp {

PayloadReadResult readPayload(const std::uint8_t* section, std::size_t size, ConfigurationContext& context,
                              PayloadHeader& header, ConfigurationRecord& record, LanguageTables& languages,
                              PayloadCipher& cipher) {
  PayloadReadResult result;
  const HeaderReadResult h = readPayloadHeader(section, size, header);
  if (!h.ok()) {
    result.corruptCode = h.corruptCode;
    result.versionMismatch = h.versionMismatch;
    return result;
  }
  const bool enciphered = header.productFlags2.has(flags2::kEnciphered);
  // The key must be in place before decoding, and the caller's cipher stays keyed with it
  // afterwards.
  if (enciphered) cipher.setKey(header.cipherKey.data(), header.cipherKey.size());
  // Decoding changes the block in place, while the section is read-only here, hence the copy. The
  // header read has already checked that offset and size stay inside the section.
  std::string block(reinterpret_cast<const char*>(section + header.configurationBlockOffset),
                    static_cast<std::size_t>(header.configurationBlockSize));
  if (int code = decodeConfiguration(block, header.configurationChecksum, enciphered ? &cipher : nullptr)) {
    result.corruptCode = code;
    return result;
  }
  result.corruptCode = readConfiguration(block, header.configurationChecksum, context, record, languages);
  return result;
}

}  // namespace rp
