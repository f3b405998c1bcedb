#pragma once
// Writer of the file archive for files too large to hold: the record stream is made a block at a
// time from the files' data as it is read, the blocks are coded on several threads, and the coded
// blocks are handed out in archive order as they are done. At most a fixed number of blocks is in
// hand at any time, whatever the sizes of the files. The bytes are those of ArchiveWriter.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <vector>

#include "payload/archive.h"
#include "payload/archive_writer.h"

namespace rp {

// Where the files' data comes from. The writer reads the files in archive order, each from its
// first byte to its last, on a thread of its own (one call at a time).
struct ArchiveDataSource {
  // Starts file `index` (also a file of size 0). False when it cannot be opened.
  std::function<bool(std::size_t index)> open;
  // The next `size` bytes of the open file. False when they cannot be read.
  std::function<bool(std::uint8_t* into, std::size_t size)> read;
  // After the last byte: false when the file has more bytes than it had when it was counted.
  std::function<bool()> close;
};

// Where the coded archive region goes, in order. Called on the caller's thread.
struct ArchiveRegionSink {
  // Bytes of the region (a block's size and checksum, then its coded bytes). False stops the writer.
  std::function<bool(const void* data, std::size_t size)> write;
  // After each block: the record-stream bytes and region bytes so far, and the block count.
  std::function<void(std::uint64_t streamBytes, std::uint64_t regionBytes, std::size_t blocks)> blockWritten;
};

struct ArchiveStreamResult {
  bool ok = false;
  bool sourceFailed = false;          // the source said no (the sink's refusal leaves it false)
  std::size_t failedFile = 0;         // the file that failed to open, read or close
  std::uint64_t streamSize = 0;       // decoded bytes of all blocks
  std::uint64_t regionSize = 0;       // the archive size
  std::uint32_t checksum = 0;         // payload checksum of the region
  std::size_t blocks = 0;
};

// How many blocks may be in hand at once for `threads` coding threads and `blockSize`: enough
// that every thread has work while one block is read and one is written, but not more than about
// 128 MB of blocks unless the threads need them.
std::size_t archiveBlocksInHand(unsigned threads, std::size_t blockSize);

// Writes the archive of `records` (their dataSize says how many bytes each file gives; `data` is
// not used) with `options`, coding on `threads` threads. The region is the one
// ArchiveWriter::finish gives for the same records and data.
ArchiveStreamResult writeArchiveStream(const std::vector<FileRecord>& records, const ArchiveWriterOptions& options,
                                       unsigned threads, const ArchiveDataSource& source,
                                       const ArchiveRegionSink& sink);

}  // namespace rp
