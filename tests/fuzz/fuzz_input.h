#pragma once
// Shared pieces of the fuzz programs: the fixed cipher key of the enciphered seeds, an exact-size
// copy of the input, so that a read one byte past the end is an overflow, and the coding of a
// payload or of archive blocks given in their decoded form.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>

#include "core/checksum.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"

namespace rp::fuzz {

inline constexpr std::array<std::uint8_t, 8> kSeedKey = {0xA1, 0xB2, 0xC3, 0xD4, 0xE5, 0xF6, 0x07, 0x18};

struct ExactCopy {
  ExactCopy(const std::uint8_t* data, std::size_t size) : bytes(new std::uint8_t[size ? size : 1]), size(size) {
    if (size) std::memcpy(bytes.get(), data, size);
  }
  std::unique_ptr<std::uint8_t[]> bytes;
  std::size_t size;
};

// Codes an archive region given as decoded blocks, each a 32-bit length L, 4 bytes that are not
// used and L decoded bytes (a length that runs past the end takes the rest; 0 takes none): every
// block is deflated and/or enciphered as the writer does and gets its matching checksum. A
// mutation of the record stream then reaches the record parser instead of ending at a block
// checksum or an inflate error. The region of the plain (not compressed, not enciphered) writer
// is already in this form.
inline std::string codeArchiveBlocks(const std::uint8_t* data, std::size_t size, bool compressed,
                                     const PayloadCipher* cipher) {
  std::string region;
  std::size_t pos = 0;
  while (size - pos >= 8) {
    std::uint32_t length;
    std::memcpy(&length, data + pos, 4);
    pos += 8;
    const std::size_t n = length < size - pos ? length : size - pos;
    std::string block(reinterpret_cast<const char*>(data + pos), n);
    pos += n;
    if (compressed) block = deflateStream(block.data(), block.size(), 1);
    if (cipher != nullptr) block = cipher->encipherBlock(block);
    const std::uint32_t coded = static_cast<std::uint32_t>(block.size()), sum = payloadChecksum(block);
    region.append(reinterpret_cast<const char*>(&coded), 4);
    region.append(reinterpret_cast<const char*>(&sum), 4);
    region += block;
  }
  region.append(reinterpret_cast<const char*>(data + pos), size - pos);
  return region;
}

// Codes a payload section whose configuration block holds the plain configuration stream and
// whose archive holds decoded blocks (codeArchiveBlocks; compressed with `compressedArchive`, which
// has to agree with the configuration's flag): the stream is deflated and masked or enciphered
// with the header's key, and the header gets the block size, the configuration checksum and the
// archive fields that match. A section whose header does not read is returned as it is.
inline std::string codePreparedSection(const std::uint8_t* data, std::size_t size, bool compressedArchive) {
  std::string section(reinterpret_cast<const char*>(data), size);
  PayloadHeader header;
  if (!readPayloadHeader(data, size, header).ok()) return section;
  const std::string stream = section.substr(header.configurationBlockOffset,
                                            static_cast<std::size_t>(header.configurationBlockSize));
  const std::uint32_t checksum = payloadChecksum(stream);
  std::string block = deflateStream(stream.data(), stream.size(), 1);
  PayloadCipher cipher;
  const bool enciphered = header.productFlags2.has(flags2::kEnciphered);
  if (enciphered) {
    cipher.setKey(header.cipherKey.data(), header.cipherKey.size());
    block = cipher.encipherBlock(block);
  } else {
    maskBlock(block, checksum);
  }
  const std::string archive = codeArchiveBlocks(data + header.archiveOffset, size - header.archiveOffset,
                                                compressedArchive, enciphered ? &cipher : nullptr);
  std::string out = section.substr(0, header.configurationBlockOffset) + block + archive;
  const std::size_t fields = 4 + header.version.size() + 1 + 4;  // field 4 onwards
  auto put = [&](std::size_t field, std::size_t value) {
    const std::uint32_t v = static_cast<std::uint32_t>(value);
    std::memcpy(out.data() + fields + 4 * (field - 4), &v, 4);
  };
  put(4, block.size());
  put(5, checksum);
  put(7, out.size());
  put(9, archive.size());
  put(10, payloadChecksum(archive));
  return out;
}

}  // namespace rp::fuzz
