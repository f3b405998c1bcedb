#pragma once
// Writer of the file archive: serialises FileRecords into the record stream and cuts it into
// archive blocks (deflated and/or enciphered), so that ArchiveReader reads it back.
#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "payload/archive.h"
#include "payload/payload_decoding.h"

namespace rp {

inline constexpr std::size_t kDefaultArchiveBlockSize = 1u << 20;

struct ArchiveWriterOptions {
  bool compressed = true;                 // ProductFlags flags 0x20 must match
  int compressionLevel = 9;
  const PayloadCipher* cipher = nullptr;  // ProductFlags2 0x1000 must match
  // Decoded bytes per block (the record stream is cut at this size; a cut never falls inside a
  // record's 4-byte length prefix). At least 8.
  std::size_t blockSize = kDefaultArchiveBlockSize;
};

// The archive region and the header values that describe it.
struct ArchiveImage {
  std::string region;                     // archive blocks back to back
  std::int32_t fileCount = 0;
  std::vector<std::int32_t> fileSizes;    // header file size table
  std::uint32_t checksum = 0;             // payload checksum of `region`
};

class ArchiveWriter {
 public:
  explicit ArchiveWriter(ArchiveWriterOptions options = {});
  // Appends one record; its data is record.data / record.dataSize (copied). The data checksum is
  // computed here (record.dataChecksum is ignored). The icon is written only when the record has
  // flags 0x1 or 0x2, the package UI level only for kind 11.
  void add(const FileRecord& record);
  // Serialised bytes of one record without its length prefix (for tests).
  static std::string recordBytes(const FileRecord& record);
  // The fields in front of the data (1 to 11): recordBytes() is these, the data and its checksum.
  static std::string recordHeadBytes(const FileRecord& record);
  // Cuts and codes the blocks, on up to `threads` threads.
  ArchiveImage finish(unsigned threads = 1) const;

 private:
  ArchiveWriterOptions options_;
  std::string stream_;                    // record stream: length-prefixed records
  std::vector<std::size_t> prefixOffsets_;
  std::vector<std::int32_t> sizes_;
};

// The end of the block that starts at `start` of a record stream of `streamSize` bytes: at most
// `blockSize` further, moved back to a length prefix (sorted `prefixOffsets`) that the cut would
// split, or past it when the block cannot give up those bytes. Cutting a stream block by block
// with this gives the cuts of archiveBlockCuts without holding them all.
template <class Offset>
Offset nextArchiveBlockCut(Offset start, Offset streamSize, const std::vector<Offset>& prefixOffsets,
                           Offset blockSize) {
  Offset cut = streamSize - start > blockSize ? start + blockSize : streamSize;
  if (cut < streamSize) {
    // A prefix that would straddle the cut starts the next block instead.
    auto it = std::upper_bound(prefixOffsets.begin(), prefixOffsets.end(), cut);
    if (it != prefixOffsets.begin()) {
      const Offset prefix = *(it - 1);
      if (prefix < cut && cut < prefix + 4 && prefix > start) cut = prefix;
      else if (prefix < cut && cut < prefix + 4) cut = prefix + 4;  // block too small to move back
    }
  }
  return cut;
}

// Cuts `stream` into blocks of at most `blockSize` decoded bytes, moving a cut that would split a
// length prefix (starting at one of `prefixOffsets`) back to that prefix. Returns the cut points.
std::vector<std::size_t> archiveBlockCuts(std::size_t streamSize, const std::vector<std::size_t>& prefixOffsets,
                                          std::size_t blockSize);

}  // namespace rp
