#pragma once
// Reader of the file archive: checks the region, decodes only the blocks that the next record
// needs, and parses records whose bytes may run across several decoded blocks.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "payload/archive.h"
#include "payload/block_prefetch.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"

namespace rp {

// Where the archive bytes come from: the mapped section or the executable file.
class ArchiveSource {
 public:
  virtual ~ArchiveSource() = default;
  virtual std::uint64_t size() const = 0;
  // Reads `n` bytes at `offset` (relative to the first archive byte); false on a read failure.
  virtual bool read(std::uint64_t offset, void* destination, std::size_t n) = 0;
  // Direct view of the bytes when they are in memory (nullptr otherwise).
  virtual const std::uint8_t* view() const { return nullptr; }
  // Reads ahead of need: like read(), but a failure only returns false (the reader reads the
  // same bytes again with read() when it reaches them, and read() reports the failure).
  virtual bool readAhead(std::uint64_t offset, void* destination, std::size_t n) { return read(offset, destination, n); }
};

// Archive bytes already in memory (the mapped section, or a buffer).
class MemoryArchiveSource : public ArchiveSource {
 public:
  MemoryArchiveSource(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}
  std::uint64_t size() const override { return size_; }
  bool read(std::uint64_t offset, void* destination, std::size_t n) override;
  const std::uint8_t* view() const override { return data_; }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
};

struct ArchiveSettings {
  std::int32_t fileCount = 0;
  std::int32_t archiveSize = 0;
  std::uint32_t archiveChecksum = 0;
  std::vector<std::int32_t> fileSizes;
  bool compressed = false;                // ProductFlags flags 0x20
  const PayloadCipher* cipher = nullptr;  // ProductFlags2 0x1000
  bool silent = false;                    // kind 11 records get package UI level 2
  // Blocks decoded ahead on a worker thread while the caller writes (0: none, every block is
  // decoded when it is needed). Only compressed or enciphered blocks are worth it.
  int blocksAhead = 0;
  unsigned decodeThreads = 1;  // workers decoding those blocks side by side

  static ArchiveSettings from(const PayloadHeader& header, const ProductFlags& productFlags,
                              const PayloadCipher* cipher, bool silent);
};

// Region checks before anything is read: `regionLength` (what the section or the file holds from
// the archive offset on) must equal the header's archive size (code 46).
int checkArchiveRegionLength(std::uint64_t regionLength, std::int32_t archiveSize);

// Records up to this size (length prefix included) are held whole once their blocks are decoded;
// a larger record that its buffered blocks do not yet hold is streamed: its data comes in pieces
// of at most one decoded block (FileRecord::dataStream).
inline constexpr std::size_t kLargestWholeRecord = std::size_t(4) << 20;

class RecordCursor;

class ArchiveReader : public RecordDataStream {
 public:
  // `source` is owned by the caller and outlives the reader.
  ArchiveReader(ArchiveSource& source, ArchiveSettings settings);
  ~ArchiveReader() override;

  // Verifies the region size (46) and then the archive checksum (55): checkRegionSize() and
  // verifyChecksum() in one. Returns the corrupt code or 0; `readFailed` is set when the source
  // reported a read failure.
  int open();
  int checkRegionSize() const;
  // The payload checksum of the whole region against the header's archive checksum (55). Done
  // once; next() does it first when it has not been done, so no record is read before it.
  int verifyChecksum();
  bool checksumVerified() const { return checksumVerified_; }
  // Starts decoding the first blocks ahead (when the settings read ahead), so that the workers
  // decode while the checksum is computed. Nothing decoded is used before the checksum matched,
  // and what the workers find is reported when next() reaches that block, as always.
  void startReadingAhead();
  bool readFailed() const { return readFailed_; }

  // Reads and checks record `index` (the next one): blocks as needed (61, 62, 63, 60), the record
  // fields (70, 71, 72, 110), the data checksum (100). The record stays valid until the next call.
  // A streamed record (record.dataStream == this) has its fields checked here and its data
  // checksum when the last piece has been taken (nextPiece); a record whose data the caller did
  // not take is drained and checked by skipData(), which next() calls first.
  int next(FileRecord& record);
  // The streamed record's next data piece (RecordDataStream); n is 0 when the data was used up
  // (or no record is being streamed).
  int nextPiece(const std::uint8_t*& piece, std::size_t& n) override;
  // Takes what is left of a streamed record's data, unwritten, and checks its checksum.
  int skipData();
  bool streaming() const { return streaming_; }
  // Called after each streamed piece with the bytes of the record's data taken so far and its size.
  void setDataProgress(std::function<void(std::uint64_t, std::uint64_t)> progress) { dataProgress_ = std::move(progress); }
  std::int32_t recordsRead() const { return index_; }
  // Called each time next() is about to read and decode another block (the progress page shows
  // its "reading" status first); not for the blocks of a streamed record's data.
  void setBeforeBlock(std::function<void()> beforeBlock) { beforeBlock_ = std::move(beforeBlock); }

  // After the last file: region used up (80) and no decoded bytes left (83).
  int finish() const;

  // Bytes currently held in decoded blocks (for tests of the streaming behaviour).
  std::size_t bufferedBytes() const;
  std::int32_t blocksDecoded() const { return blocksDecoded_; }
  // Room the record stream holds (for tests of how much is planned for a long record).
  std::size_t streamCapacity() const { return stream_.capacity(); }

 private:
  int readBlock();
  bool readsAhead() const;
  void startPrefetcher();
  int readPrefetchedBlock();
  void readAhead();
  void decodePrefetched(PrefetchedBlock& block) const;
  int readBlockIfDrained();
  bool takeRecord(std::string_view& bytes);
  int startStreaming(FileRecord& record, bool& started);
  int finishStreamedData();
  void dropConsumed();
  std::uint64_t reachableStreamBytes(std::size_t codedSize) const;
  int parseRecord(std::string_view bytes, FileRecord& record);
  static bool parseFields(RecordCursor& cursor, FileRecord& record, bool silent);

  ArchiveSource& source_;
  ArchiveSettings settings_;
  std::uint64_t regionPos_ = 0;
  // The record stream: decoded blocks appended back to back, so a record that runs across blocks
  // is contiguous without being joined. Bytes before `streamPos_` are consumed; they are dropped
  // when the next block is appended. `blockEnds_` holds where each unconsumed block ends (a
  // record's length prefix must lie within one block).
  std::string stream_;
  std::size_t streamPos_ = 0;
  std::deque<std::size_t> blockEnds_;
  std::function<void()> beforeBlock_;
  std::size_t pendingRecord_ = 0;  // bytes (prefix included) of a record at streamPos_ still incomplete
  std::string coded_;  // a block's coded bytes when they must be copied before decoding
  std::int32_t index_ = 0;
  // The record being streamed: data bytes still to come, bytes after them in the record (its
  // checksum and any slack), the checksum's bytes and the sum of the data taken so far.
  bool streaming_ = false;
  std::uint64_t dataLeft_ = 0;
  std::uint64_t dataSize_ = 0;
  std::uint64_t trailLeft_ = 0;
  std::uint8_t storedChecksum_[4] = {};
  std::size_t storedChecksumBytes_ = 0;
  PayloadChecksumAccumulator dataSum_;
  int afterData_ = 0;  // the code reported once the data checked out (110 for a record of no kind)
  std::function<void(std::uint64_t, std::uint64_t)> dataProgress_;
  // Decoding ahead (settings_.blocksAhead): where the next block to read ahead starts, whether
  // reading ahead has stopped (at the region's end or a damaged block), and the worker.
  std::uint64_t aheadPos_ = 0;
  bool aheadStopped_ = false;
  std::unique_ptr<BlockPrefetcher> prefetcher_;
  std::vector<std::string> spareBuffers_;  // stream buffers given back, decoded into again
  std::int32_t blocksDecoded_ = 0;
  bool readFailed_ = false;
  bool checksumVerified_ = false;
};

// The record's data whole in `out` (appended): a streamed record's pieces are taken and checked
// (for tools that hold the files, like the builder's listing; the install run writes the pieces).
int takeWholeData(FileRecord& record, std::string& out);

}  // namespace rp
