// The archive reader over a region with its checksum made to match. Input layout:
//   byte 0: bit 0 compressed blocks, bit 1 enciphered blocks (seed key), bit 2 silent, bit 3 the
//           region's blocks are given decoded and coded here (fuzz::codeArchiveBlocks), so that
//           mutations reach the records; bit 4 blocks decoded ahead on worker threads (two with
//           bit 5) as the install run reads them
//   byte 1: file count (0..31)
//   then the file size table (4 bytes per file, little-endian), then the region.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/checksum.h"
#include "payload/archive_reader.h"
#include "tests/fuzz/fuzz_input.h"

using namespace rp;

volatile std::uint8_t dataSink = 0;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (size < 2) return 0;
  static PayloadCipher cipher = [] {
    PayloadCipher c;
    c.setKey(fuzz::kSeedKey.data(), fuzz::kSeedKey.size());
    return c;
  }();
  const std::uint8_t mode = data[0];
  const std::int32_t count = data[1] & 31;
  std::size_t pos = 2;
  if (size - pos < static_cast<std::size_t>(count) * 4) return 0;
  ArchiveSettings settings;
  settings.fileCount = count;
  for (std::int32_t i = 0; i < count; ++i, pos += 4) {
    std::int32_t s;
    std::memcpy(&s, data + pos, 4);
    settings.fileSizes.push_back(s);
  }
  const bool compressed = (mode & 1) != 0;
  const PayloadCipher* blockCipher = (mode & 2) ? &cipher : nullptr;
  std::string coded;
  if (mode & 8) coded = fuzz::codeArchiveBlocks(data + pos, size - pos, compressed, blockCipher);
  else coded.assign(reinterpret_cast<const char*>(data + pos), size - pos);
  fuzz::ExactCopy region(reinterpret_cast<const std::uint8_t*>(coded.data()), coded.size());
  settings.archiveSize = static_cast<std::int32_t>(region.size);
  settings.archiveChecksum = payloadChecksum(region.bytes.get(), region.size);
  settings.compressed = compressed;
  settings.cipher = blockCipher;
  settings.silent = (mode & 4) != 0;
  settings.blocksAhead = (mode & 16) ? 2 : 0;
  settings.decodeThreads = (mode & 32) ? 2 : 1;
  MemoryArchiveSource source(region.bytes.get(), region.size);
  ArchiveReader reader(source, settings);
  if (reader.open()) return 0;
  for (std::int32_t i = 0; i < count; ++i) {
    FileRecord f;
    if (reader.next(f)) return 0;
    // Touch the data so that a record pointing outside its bytes is caught; a streamed record's
    // pieces are taken as the install run takes them.
    std::uint8_t sum = 0;
    if (f.dataStream != nullptr) {
      const std::uint8_t* piece = nullptr;
      std::size_t n = 0;
      do {
        if (reader.nextPiece(piece, n)) return 0;
        if (n) sum = static_cast<std::uint8_t>(sum ^ piece[0] ^ piece[n - 1]);
      } while (n != 0);
    } else {
      for (std::size_t k = 0; k < f.dataSize; k += 997) sum = static_cast<std::uint8_t>(sum ^ f.data[k]);
      if (f.dataSize) sum = static_cast<std::uint8_t>(sum ^ f.data[f.dataSize - 1]);
    }
    dataSink = sum;
  }
  reader.finish();
  return 0;
}
