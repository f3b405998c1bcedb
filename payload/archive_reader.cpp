#include "payload/archive_reader.h"

#include <cstring>
#include <new>

#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"

namespace rp {

namespace {
constexpr std::size_t kChecksumPiece = 1u << 20;
// Room a block decoded ahead keeps in front of its bytes for the unread rest of the blocks before.
constexpr std::size_t kPrefetchHeadroom = std::size_t(256) << 10;
// Stream buffers up to this size are kept for reuse between records.
constexpr std::size_t kKeptStreamCapacity = std::size_t(64) << 20;
// zlib never inflates one input byte to more than 1,032 output bytes (a little headroom kept).
constexpr std::uint64_t kLargestInflateRatio = 1040;

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

// A block's head: the length must be above 0 (61); then the checksum field and the length's
// bytes must fit in the `left` bytes of the region from the head on (63). A length that can be
// read is judged even when the checksum field behind it is cut off.
int checkBlockHead(std::int32_t length, std::uint64_t left) {
  if (length <= 0) return corrupt::kBlockLength;
  if (left < 8 || static_cast<std::uint64_t>(length) > left - 8) return corrupt::kBlockPastRegion;
  return corrupt::kNone;
}

}  // namespace

// A cursor over one record's bytes; reads past the end fail.
class RecordCursor {
 public:
  explicit RecordCursor(std::string_view bytes) : p_(reinterpret_cast<const std::uint8_t*>(bytes.data())), n_(bytes.size()) {}
  bool i32(std::int32_t& v) {
    if (n_ - pos_ < 4) return false;
    v = static_cast<std::int32_t>(le32(p_ + pos_));
    pos_ += 4;
    return true;
  }
  bool u32(std::uint32_t& v) {
    if (n_ - pos_ < 4) return false;
    v = le32(p_ + pos_);
    pos_ += 4;
    return true;
  }
  bool text(std::string& out) {
    const void* zero = pos_ < n_ ? std::memchr(p_ + pos_, 0, n_ - pos_) : nullptr;
    if (!zero) return false;
    const std::size_t len = static_cast<const std::uint8_t*>(zero) - (p_ + pos_);
    out.assign(reinterpret_cast<const char*>(p_ + pos_), len);
    pos_ += len + 1;
    return true;
  }
  bool wideText(std::u16string& out) {
    out.clear();
    while (n_ - pos_ >= 2) {
      const char16_t c = static_cast<char16_t>(p_[pos_] | (p_[pos_ + 1] << 8));
      pos_ += 2;
      if (c == 0) return true;
      out += c;
    }
    return false;
  }
  bool span(std::size_t n, const std::uint8_t*& at) {
    if (n_ - pos_ < n) return false;
    at = p_ + pos_;
    pos_ += n;
    return true;
  }
  std::size_t position() const { return pos_; }

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};

bool MemoryArchiveSource::read(std::uint64_t offset, void* destination, std::size_t n) {
  if (offset > size_ || size_ - offset < n) return false;
  if (n) std::memcpy(destination, data_ + offset, n);
  return true;
}

ArchiveSettings ArchiveSettings::from(const PayloadHeader& header, const ProductFlags& productFlags,
                                      const PayloadCipher* cipher, bool silent) {
  ArchiveSettings s;
  s.fileCount = header.fileCount;
  s.archiveSize = header.archiveSize;
  s.archiveChecksum = header.archiveChecksum;
  s.fileSizes = header.fileSizes;
  s.compressed = productFlags.has(flags::kCompressedArchive);
  s.cipher = header.productFlags2.has(flags2::kEnciphered) ? cipher : nullptr;
  s.silent = silent;
  return s;
}

int checkArchiveRegionLength(std::uint64_t regionLength, std::int32_t archiveSize) {
  if (archiveSize < 0 || regionLength != static_cast<std::uint64_t>(archiveSize)) return corrupt::kArchiveRegionSize;
  return corrupt::kNone;
}

ArchiveReader::ArchiveReader(ArchiveSource& source, ArchiveSettings settings)
    : source_(source), settings_(std::move(settings)) {}

ArchiveReader::~ArchiveReader() = default;

int ArchiveReader::open() {
  if (int code = checkRegionSize()) return code;
  return verifyChecksum();
}

int ArchiveReader::checkRegionSize() const { return checkArchiveRegionLength(source_.size(), settings_.archiveSize); }

int ArchiveReader::verifyChecksum() {
  if (checksumVerified_) return corrupt::kNone;
  PayloadChecksumAccumulator sum;
  if (const std::uint8_t* view = source_.view()) {
    sum.add(view, static_cast<std::size_t>(source_.size()));
  } else {
    std::string piece(kChecksumPiece, '\0');
    for (std::uint64_t at = 0; at < source_.size();) {
      const std::size_t n = static_cast<std::size_t>(source_.size() - at < kChecksumPiece ? source_.size() - at : kChecksumPiece);
      if (!source_.read(at, piece.data(), n)) {
        readFailed_ = true;
        return corrupt::kArchiveChecksum;
      }
      sum.add(piece.data(), n);
      at += n;
    }
  }
  if (sum.value() != settings_.archiveChecksum) return corrupt::kArchiveChecksum;
  checksumVerified_ = true;
  return corrupt::kNone;
}

std::size_t ArchiveReader::bufferedBytes() const { return stream_.size() - streamPos_; }

// Drops the consumed front of the stream before more is appended. A buffer that grew far beyond
// what is left (after a very large record) is given back instead of being kept for the rest of
// the run.
void ArchiveReader::dropConsumed() {
  if (streamPos_ == 0) return;
  const std::size_t left = stream_.size() - streamPos_;
  if (stream_.capacity() > kKeptStreamCapacity && left < stream_.capacity() / 4) {
    std::string smaller(stream_, streamPos_, left);
    stream_.swap(smaller);
  } else {
    stream_.erase(0, streamPos_);
  }
  for (std::size_t& end : blockEnds_) end -= streamPos_;
  streamPos_ = 0;
}

bool ArchiveReader::readsAhead() const {
  return settings_.blocksAhead > 0 && (settings_.compressed || settings_.cipher != nullptr) && !aheadStopped_;
}

void ArchiveReader::startPrefetcher() {
  aheadPos_ = regionPos_;
  prefetcher_ = std::make_unique<BlockPrefetcher>([this](PrefetchedBlock& b) { decodePrefetched(b); },
                                                  settings_.decodeThreads);
}

void ArchiveReader::startReadingAhead() {
  if (prefetcher_ || !readsAhead() || settings_.fileCount <= 0 || source_.size() == 0) return;
  startPrefetcher();
  readAhead();
}

int ArchiveReader::readBlock() {
  if (readsAhead()) {
    if (!prefetcher_) startPrefetcher();
    return readPrefetchedBlock();
  }
  if (prefetcher_ && prefetcher_->queued() > 0) return readPrefetchedBlock();
  const std::uint64_t left = source_.size() - regionPos_;
  if (left < 4) return left == 0 ? corrupt::kBlockLength : corrupt::kBlockPastRegion;
  std::uint8_t head[8] = {};
  if (!source_.read(regionPos_, head, left < 8 ? static_cast<std::size_t>(left) : 8)) {
    readFailed_ = true;
    return corrupt::kBlockPastRegion;
  }
  const auto length = static_cast<std::int32_t>(le32(head));
  const std::uint32_t checksum = le32(head + 4);
  if (int code = checkBlockHead(length, left)) return code;
  const std::size_t n = static_cast<std::size_t>(length);
  // The coded bytes: in place when the region is in memory and nothing has to be deciphered.
  const std::uint8_t* coded = nullptr;
  const std::uint8_t* view = source_.view();
  if (view != nullptr && settings_.cipher == nullptr) {
    coded = view + regionPos_ + 8;
  } else {
    coded_.resize(n);
    if (view != nullptr) {
      std::memcpy(coded_.data(), view + regionPos_ + 8, n);
    } else if (!source_.read(regionPos_ + 8, coded_.data(), n)) {
      readFailed_ = true;
      return corrupt::kBlockPastRegion;
    }
    coded = reinterpret_cast<const std::uint8_t*>(coded_.data());
  }
  if (payloadChecksum(coded, n) != checksum) return corrupt::kBlockChecksum;
  regionPos_ += 8 + static_cast<std::uint64_t>(length);
  if (settings_.cipher != nullptr) {
    if (!settings_.cipher->decipherBlock(coded_, coded_)) return corrupt::kBlockDecode;
    coded = reinterpret_cast<const std::uint8_t*>(coded_.data());
  }
  const std::size_t codedSize = settings_.cipher != nullptr ? coded_.size() : n;
  dropConsumed();
  // A record known to run on (one that will be held whole, so at most kLargestWholeRecord): room
  // for all of it and this block at once, so that it is not copied into ever larger buffers on
  // the way. Only as far as memory allows, and never more than the rest of the region could still
  // deliver: a damaged length must end in its corrupt code, not in an allocation failure.
  if (pendingRecord_ > 0 && pendingRecord_ <= reachableStreamBytes(codedSize)) {
    const std::size_t block = settings_.compressed ? 3 * codedSize + 1024 : codedSize;
    if (stream_.capacity() < pendingRecord_ + block) {
      try {
        growCapacity(stream_, pendingRecord_ + pendingRecord_ / 8 + block + (std::size_t(1) << 20));
      } catch (const std::bad_alloc&) {
      }
    }
  }
  const std::size_t before = stream_.size();
  if (settings_.compressed) {
    if (inflateAppend(coded, codedSize, stream_, true) != InflateStatus::Ok) {
      stream_.resize(before);
      return corrupt::kBlockDecode;
    }
  } else {
    if (stream_.capacity() - stream_.size() < codedSize) growCapacity(stream_, stream_.size() + codedSize);
    stream_.append(reinterpret_cast<const char*>(coded), codedSize);
  }
  ++blocksDecoded_;
  if (stream_.size() != before) blockEnds_.push_back(stream_.size());
  return corrupt::kNone;
}

// Reads the coded bytes of the next blocks (on this thread) and queues them for the worker, up
// to settings_.blocksAhead. A block found damaged while reading ahead is queued with its code and
// ends the reading ahead; so does a failed read, which is then done again in step.
void ArchiveReader::readAhead() {
  while (!aheadStopped_ && prefetcher_->queued() < static_cast<std::size_t>(settings_.blocksAhead)) {
    auto block = std::make_unique<PrefetchedBlock>();
    block->offset = aheadPos_;
    if (!spareBuffers_.empty()) {
      block->decoded = std::move(spareBuffers_.back());
      spareBuffers_.pop_back();
    }
    const std::uint64_t left = source_.size() - aheadPos_;
    std::uint8_t head[8] = {};
    if (left < 4) {
      block->code = left == 0 ? corrupt::kBlockLength : corrupt::kBlockPastRegion;
    } else if (!source_.readAhead(aheadPos_, head, left < 8 ? static_cast<std::size_t>(left) : 8)) {
      block->readAgain = true;
    } else {
      const auto length = static_cast<std::int32_t>(le32(head));
      block->checksum = le32(head + 4);
      if (int code = checkBlockHead(length, left)) {
        block->code = code;
      } else {
        block->size = static_cast<std::size_t>(length);
        block->end = aheadPos_ + 8 + block->size;
        if (const std::uint8_t* view = source_.view()) {
          block->view = view + aheadPos_ + 8;
        } else {
          block->coded.resize(block->size);
          if (!source_.readAhead(aheadPos_ + 8, block->coded.data(), block->size)) block->readAgain = true;
        }
      }
    }
    if (block->decodable()) {
      aheadPos_ = block->end;
      if (aheadPos_ == source_.size()) aheadStopped_ = true;  // nothing left to read ahead
    } else {
      aheadStopped_ = true;
    }
    prefetcher_->submit(std::move(block));
  }
}

// On the worker: the same checks and steps as readBlock(), into the block's own buffer.
void ArchiveReader::decodePrefetched(PrefetchedBlock& b) const {
  try {
    const std::uint8_t* coded = b.view != nullptr ? b.view : reinterpret_cast<const std::uint8_t*>(b.coded.data());
    if (payloadChecksum(coded, b.size) != b.checksum) {
      b.code = corrupt::kBlockChecksum;
      return;
    }
    std::size_t size = b.size;
    if (settings_.cipher != nullptr) {
      if (b.view != nullptr) b.coded.assign(reinterpret_cast<const char*>(b.view), b.size);
      if (!settings_.cipher->decipherBlock(b.coded, b.coded)) {
        b.code = corrupt::kBlockDecode;
        return;
      }
      coded = reinterpret_cast<const std::uint8_t*>(b.coded.data());
      size = b.coded.size();
    }
    b.headroom = kPrefetchHeadroom;
    b.decoded.assign(b.headroom, '\0');
    if (settings_.compressed) {
      if (inflateAppend(coded, size, b.decoded, true) != InflateStatus::Ok) b.code = corrupt::kBlockDecode;
    } else {
      b.decoded.append(reinterpret_cast<const char*>(coded), size);
    }
  } catch (const std::bad_alloc&) {
    b.code = corrupt::kBlockDecode;
  }
  if (b.code != 0) b.decoded.clear();
}

// Takes the next block from the worker (reading further ahead first, so that it stays busy while
// the caller writes what this block holds).
int ArchiveReader::readPrefetchedBlock() {
  readAhead();
  std::unique_ptr<PrefetchedBlock> block = prefetcher_->take();
  if (block->readAgain) {
    // The worker has nothing after this block: the block is read in step, as without it.
    regionPos_ = block->offset;
    prefetcher_.reset();
    return readBlock();
  }
  if (block->code == corrupt::kBlockChecksum || block->code == corrupt::kBlockLength ||
      block->code == corrupt::kBlockPastRegion)
    return block->code;
  regionPos_ = block->end;
  if (block->code != 0) return block->code;
  const std::size_t left = stream_.size() - streamPos_;
  std::size_t before = 0;
  if (left <= block->headroom) {
    // The unread rest goes in front of the new bytes, and the block's buffer becomes the stream;
    // the old buffer is decoded into again.
    const std::size_t start = block->headroom - left;
    if (left) std::memcpy(block->decoded.data() + start, stream_.data() + streamPos_, left);
    for (std::size_t& end : blockEnds_) end = end - streamPos_ + start;
    stream_.swap(block->decoded);
    streamPos_ = start;
    before = block->headroom;
    block->decoded.clear();
    if (spareBuffers_.size() < static_cast<std::size_t>(settings_.blocksAhead)) spareBuffers_.push_back(std::move(block->decoded));
  } else {
    dropConsumed();
    before = stream_.size();
    stream_.append(block->decoded, block->headroom, std::string::npos);
  }
  ++blocksDecoded_;
  if (stream_.size() != before) blockEnds_.push_back(stream_.size());
  readAhead();
  return corrupt::kNone;
}

// The most the record stream can still hold once the block just read (`codedSize` coded bytes) is
// appended: what is buffered, plus that block and the rest of the region decoded at the largest
// expansion zlib can reach.
std::uint64_t ArchiveReader::reachableStreamBytes(std::size_t codedSize) const {
  const std::uint64_t coded = static_cast<std::uint64_t>(codedSize) + (source_.size() - regionPos_);
  return static_cast<std::uint64_t>(stream_.size() - streamPos_) + (settings_.compressed ? coded * kLargestInflateRatio : coded);
}

// Takes the next record's bytes when the buffered blocks hold all of it.
bool ArchiveReader::takeRecord(std::string_view& bytes) {
  // Blocks used up exactly move on to the next buffered block.
  while (!blockEnds_.empty() && streamPos_ == blockEnds_.front()) blockEnds_.pop_front();
  if (blockEnds_.empty()) return false;
  if (blockEnds_.front() - streamPos_ < 4) return false;  // a length prefix is never split across blocks
  const auto length = static_cast<std::int32_t>(le32(reinterpret_cast<const std::uint8_t*>(stream_.data()) + streamPos_));
  if (length < 0) return false;
  const std::size_t n = static_cast<std::size_t>(length);
  if (stream_.size() - streamPos_ - 4 < n) {
    // Room is planned only for a record that will be held whole.
    pendingRecord_ = 4 + n <= kLargestWholeRecord ? 4 + n : 0;
    return false;
  }
  pendingRecord_ = 0;
  bytes = std::string_view(stream_.data() + streamPos_ + 4, n);
  streamPos_ += 4 + n;
  // Blocks the record used up are done with.
  while (!blockEnds_.empty() && blockEnds_.front() < streamPos_) blockEnds_.pop_front();
  return true;
}

int ArchiveReader::next(FileRecord& record) {
  record = FileRecord{};
  if (int code = skipData()) return code;
  if (int code = verifyChecksum()) return code;
  std::string_view bytes;
  while (!takeRecord(bytes)) {
    bool started = false;
    if (int code = startStreaming(record, started)) {
      ++index_;
      return code;
    }
    if (started) {
      ++index_;
      if (afterData_ != corrupt::kNone) {
        // A record of no kind: its data is checked first, as for a record held whole.
        if (int code = skipData()) return code;
        return afterData_;
      }
      return corrupt::kNone;
    }
    if (beforeBlock_) beforeBlock_();
    if (int code = readBlock()) return code;
  }
  const int code = parseRecord(bytes, record);
  ++index_;
  return code;
}

// Fields 2-11 of a record (the name is read before); false when the bytes end first.
bool ArchiveReader::parseFields(RecordCursor& c, FileRecord& r, bool silent) {
  bool whole = c.i32(r.kind) && c.u32(r.flags) && c.i32(r.attributes) && c.i32(r.timestamp.year) &&
               c.i32(r.timestamp.month) && c.i32(r.timestamp.day) && c.i32(r.timestamp.hour) &&
               c.i32(r.timestamp.minute) && c.i32(r.timestamp.second) && c.text(r.info);
  if (whole && r.hasIcon()) whole = c.text(r.icon);
  whole = whole && c.text(r.arguments) && c.wideText(r.destination) && c.text(r.workingFolder);
  if (whole && r.kind == static_cast<std::int32_t>(FileKind::MsiPackage)) {
    whole = c.i32(r.packageUiLevel);
    if (silent) r.packageUiLevel = 2;
  }
  return whole;
}

int ArchiveReader::parseRecord(std::string_view bytes, FileRecord& r) {
  RecordCursor c(bytes);
  // A record that ends early has lost its tail; the data checksum is what reports it.
  if (!c.text(r.name) || r.name.empty()) return corrupt::kEmptyFileName;
  const std::size_t i = static_cast<std::size_t>(index_);
  if (i >= settings_.fileSizes.size()) return corrupt::kRecordStreamNotConsumed;
  const std::int32_t size = settings_.fileSizes[i];
  const bool whole = parseFields(c, r, settings_.silent);
  if (size < 0) return corrupt::kFileSizeNegative;
  if (size > kMaxFileSize) return corrupt::kFileSizeTooLarge;
  if (!whole || !c.span(static_cast<std::size_t>(size), r.data) || !c.u32(r.dataChecksum)) return corrupt::kDataChecksum;
  r.dataSize = static_cast<std::size_t>(size);
  if (payloadChecksum(r.data, r.dataSize) != r.dataChecksum) return corrupt::kDataChecksum;
  if (!isValidFileKind(r.kind) && r.destination.empty() && (r.flags & file_flags::kUninstallFolder) == 0)
    return corrupt::kFileKind;
  return corrupt::kNone;
}

// A record larger than kLargestWholeRecord that the buffered blocks do not hold: once its fields
// up to the data are buffered, they are parsed and checked as for a whole record, and the data
// is left to nextPiece(). `started` stays false while the fields need another block.
int ArchiveReader::startStreaming(FileRecord& r, bool& started) {
  started = false;
  while (!blockEnds_.empty() && streamPos_ == blockEnds_.front()) blockEnds_.pop_front();
  if (blockEnds_.empty() || blockEnds_.front() - streamPos_ < 4) return corrupt::kNone;
  const auto length = static_cast<std::int32_t>(le32(reinterpret_cast<const std::uint8_t*>(stream_.data()) + streamPos_));
  if (length < 0 || 4 + static_cast<std::size_t>(length) <= kLargestWholeRecord) return corrupt::kNone;
  const std::size_t n = static_cast<std::size_t>(length);
  const std::size_t buffered = stream_.size() - streamPos_ - 4;
  RecordCursor c(std::string_view(stream_.data() + streamPos_ + 4, buffered < n ? buffered : n));
  FileRecord head;
  if (!c.text(head.name)) return corrupt::kNone;
  if (head.name.empty()) return corrupt::kEmptyFileName;
  const std::size_t i = static_cast<std::size_t>(index_);
  if (i >= settings_.fileSizes.size()) return corrupt::kRecordStreamNotConsumed;
  if (!parseFields(c, head, settings_.silent)) return corrupt::kNone;
  const std::int32_t size = settings_.fileSizes[i];
  if (size < 0) return corrupt::kFileSizeNegative;
  if (size > kMaxFileSize) return corrupt::kFileSizeTooLarge;
  // The record must hold the data and its checksum.
  if (n - c.position() < 4 || n - c.position() - 4 < static_cast<std::size_t>(size)) return corrupt::kDataChecksum;
  pendingRecord_ = 0;
  r = std::move(head);
  r.dataSize = static_cast<std::size_t>(size);
  r.dataStream = this;
  streaming_ = true;
  dataSize_ = dataLeft_ = static_cast<std::uint64_t>(size);
  trailLeft_ = n - c.position() - static_cast<std::size_t>(size);
  storedChecksumBytes_ = 0;
  dataSum_ = PayloadChecksumAccumulator{};
  afterData_ = (!isValidFileKind(r.kind) && r.destination.empty() && (r.flags & file_flags::kUninstallFolder) == 0)
                   ? corrupt::kFileKind
                   : corrupt::kNone;
  streamPos_ += 4 + c.position();
  started = true;
  return corrupt::kNone;
}

// Reads the next block when every buffered byte has been taken. Blocks read for a streamed
// record's data are not announced: the record's own file is what is being written meanwhile.
int ArchiveReader::readBlockIfDrained() {
  while (stream_.size() == streamPos_) {
    if (int code = readBlock()) return code;
  }
  return corrupt::kNone;
}

int ArchiveReader::nextPiece(const std::uint8_t*& piece, std::size_t& n) {
  piece = nullptr;
  n = 0;
  if (!streaming_) return corrupt::kNone;
  if (dataLeft_ == 0) return finishStreamedData();
  if (int code = readBlockIfDrained()) {
    streaming_ = false;
    return code;
  }
  const std::size_t available = stream_.size() - streamPos_;
  n = dataLeft_ < available ? static_cast<std::size_t>(dataLeft_) : available;
  piece = reinterpret_cast<const std::uint8_t*>(stream_.data()) + streamPos_;
  streamPos_ += n;
  dataLeft_ -= n;
  dataSum_.add(piece, n);
  while (!blockEnds_.empty() && blockEnds_.front() < streamPos_) blockEnds_.pop_front();
  if (dataProgress_) dataProgress_(dataSize_ - dataLeft_, dataSize_);
  return corrupt::kNone;
}

// After the data: the stored checksum (which may run across blocks) and any slack of the record.
int ArchiveReader::finishStreamedData() {
  while (trailLeft_ > 0) {
    if (int code = readBlockIfDrained()) {
      streaming_ = false;
      return code;
    }
    const std::size_t available = stream_.size() - streamPos_;
    const std::size_t take = trailLeft_ < available ? static_cast<std::size_t>(trailLeft_) : available;
    for (std::size_t k = 0; k < take && storedChecksumBytes_ < 4; ++k)
      storedChecksum_[storedChecksumBytes_++] = static_cast<std::uint8_t>(stream_[streamPos_ + k]);
    streamPos_ += take;
    trailLeft_ -= take;
  }
  while (!blockEnds_.empty() && blockEnds_.front() < streamPos_) blockEnds_.pop_front();
  streaming_ = false;
  if (le32(storedChecksum_) != dataSum_.value()) return corrupt::kDataChecksum;
  return corrupt::kNone;
}

int ArchiveReader::skipData() {
  const std::uint8_t* piece = nullptr;
  std::size_t n = 0;
  while (streaming_) {
    if (int code = nextPiece(piece, n)) return code;
  }
  return corrupt::kNone;
}

int ArchiveReader::finish() const {
  if (streaming_) return corrupt::kRecordStreamNotConsumed;
  if (regionPos_ != source_.size()) return corrupt::kArchiveNotConsumed;
  if (stream_.size() != streamPos_) return corrupt::kRecordStreamNotConsumed;
  return corrupt::kNone;
}

int takeWholeData(FileRecord& record, std::string& out) {
  if (record.dataStream == nullptr) {
    out.append(reinterpret_cast<const char*>(record.data), record.dataSize);
    return corrupt::kNone;
  }
  const std::uint8_t* piece = nullptr;
  std::size_t n = 0;
  do {
    if (int code = record.dataStream->nextPiece(piece, n)) return code;
    out.append(reinterpret_cast<const char*>(piece), n);
  } while (n != 0);
  return corrupt::kNone;
}

bool isValidFileKind(std::int32_t kind) { return kind >= 0 && kind <= 12 && kind != 2 && kind != 3; }

}  // namespace rp
