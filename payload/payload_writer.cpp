#include "payload/payload_writer.h"

#include "payload/configuration_writer.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"

namespace rp {

namespace {
// Writes the low byte first whatever the host's byte order: 0xA4F23DE5 becomes E5 3D F2 A4.
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
}  // namespace

PayloadImage writePayloadHead(const ConfigurationRecord& record, const LanguageTables& languages,
                              const std::vector<std::int32_t>& fileSizes, const PayloadWriterOptions& options) {
  PayloadImage image;
  const std::string stream = writeConfigurationStream(record, languages);
  image.configurationChecksum = payloadChecksum(stream);
  std::string block = deflateStream(stream.data(), stream.size(), options.compressionLevel);
  ProductFlags2 bits = options.productFlags2;
  bits.set(flags2::kEnciphered, options.cipherKey.has_value());
  if (options.cipherKey) {
    PayloadCipher cipher;
    cipher.setKey(options.cipherKey->data(), options.cipherKey->size());
    block = cipher.encipherBlock(block);
  } else {
    maskBlock(block, image.configurationChecksum);
  }

  std::string& out = image.bytes;
  put32(out, kPayloadMagic);                                      // 1
  out += options.version;                                         // 2
  out += '\0';
  put32(out, bits.bits);                                          // 3
  put32(out, static_cast<std::uint32_t>(block.size()));           // 4
  put32(out, image.configurationChecksum);                        // 5
  image.stubChecksumOffset = out.size();
  put32(out, options.stubChecksum);                               // 6
  image.payloadSizeOffset = out.size();
  put32(out, 0);                                                  // 7 (setArchiveFields)
  put32(out, static_cast<std::uint32_t>(fileSizes.size()));       // 8
  put32(out, 0);                                                  // 9 (setArchiveFields)
  put32(out, 0);                                                  // 10 (setArchiveFields)
  for (std::int32_t size : fileSizes) put32(out, static_cast<std::uint32_t>(size));  // 11
  if (options.cipherKey) out.append(reinterpret_cast<const char*>(options.cipherKey->data()), 8);  // 12
  image.headerSize = out.size();
  out += block;                                                   // 13
  image.archiveOffset = out.size();
  return image;
}

void setArchiveFields(PayloadImage& head, std::uint64_t archiveSize, std::uint32_t archiveChecksum) {
  std::string fields;
  put32(fields, static_cast<std::uint32_t>(head.archiveOffset + archiveSize));
  head.bytes.replace(head.payloadSizeOffset, 4, fields);
  fields.clear();
  put32(fields, static_cast<std::uint32_t>(archiveSize));
  put32(fields, archiveChecksum);
  head.bytes.replace(head.payloadSizeOffset + 8, 8, fields);
}

PayloadImage writePayload(const ConfigurationRecord& record, const LanguageTables& languages,
                          const ArchiveImage& archive, const PayloadWriterOptions& options) {
  PayloadImage image = writePayloadHead(record, languages, archive.fileSizes, options);
  setArchiveFields(image, archive.region.size(), archive.checksum);
  image.bytes += archive.region;                                  // 14
  return image;
}

void patchStubChecksum(PayloadImage& image, std::uint32_t value) {
  std::string bytes;
  put32(bytes, value);
  image.bytes.replace(image.stubChecksumOffset, 4, bytes);
}

}  // namespace rp
