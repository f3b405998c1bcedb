#include "payload/archive_reader.h"

#include <cstring>
#include <new>

#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"

namespace rp {

namespace {
constexpr std::size_t kChecksumPiece = 1u << 16;
// Stream buffers up to this size are kept for reuse between records.
constexpr std::size_t kKeptStreamCapacity = std::size_t(64) << 20;
// zlib never inflates one input byte to more than 1,032 output bytes (a little headroom kept).
constexpr std::uint64_t kLargestInflateRatio = 1040;
// The largest file plus room for a record's texts.
constexpr std::size_t kLargestPlannedRecord = std::size_t(kMaxFileSize) + (std::size_t(16) << 20);

std::uint32_t le32(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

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

 private:
  const std::uint8_t* p_;
  std::size_t n_;
  std::size_t pos_ = 0;
};
}  // namespace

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

int ArchiveReader::readBlock() {
  const std::uint64_t left = source_.size() - regionPos_;
  if (left < 8) return left == 0 ? corrupt::kBlockLength : corrupt::kBlockPastRegion;
  std::uint8_t head[8];
  if (!source_.read(regionPos_, head, 8)) {
    readFailed_ = true;
    return corrupt::kBlockPastRegion;
  }
  const auto length = static_cast<std::int32_t>(le32(head));
  const std::uint32_t checksum = le32(head + 4);
  if (length <= 0) return corrupt::kBlockLength;
  if (static_cast<std::uint64_t>(length) > left - 8) return corrupt::kBlockPastRegion;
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
  // A record known to run on: room for all of it (and this block) at once, so that a record of
  // hundreds of megabytes is never copied into ever larger buffers.
  // Only a plausible length is planned for, and only as far as memory allows: a damaged length
  // must still end in its corrupt code, not in an allocation failure.
  // The room left over for the block that ends the record is generous (an eighth more), so that
  // the blocks in between never ask for more, and no copy of the record is made on the way.
  // Nor is more planned than the rest of the region could still deliver: a damaged length in a
  // small archive would otherwise ask for a gigabyte that no block ever fills.
  if (pendingRecord_ > 0 && pendingRecord_ <= kLargestPlannedRecord && pendingRecord_ <= reachableStreamBytes(codedSize)) {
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
    pendingRecord_ = 4 + n;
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
  if (int code = verifyChecksum()) return code;
  std::string_view bytes;
  while (!takeRecord(bytes)) {
    if (beforeBlock_) beforeBlock_();
    if (int code = readBlock()) return code;
  }
  const int code = parseRecord(bytes, record);
  ++index_;
  return code;
}

int ArchiveReader::parseRecord(std::string_view bytes, FileRecord& r) {
  RecordCursor c(bytes);
  // A record that ends early has lost its tail; the data checksum is what reports it.
  if (!c.text(r.name) || r.name.empty()) return corrupt::kEmptyFileName;
  const std::size_t i = static_cast<std::size_t>(index_);
  if (i >= settings_.fileSizes.size()) return corrupt::kRecordStreamNotConsumed;
  const std::int32_t size = settings_.fileSizes[i];
  bool whole = c.i32(r.kind) && c.u32(r.flags) && c.i32(r.attributes) && c.i32(r.timestamp.year) &&
               c.i32(r.timestamp.month) && c.i32(r.timestamp.day) && c.i32(r.timestamp.hour) &&
               c.i32(r.timestamp.minute) && c.i32(r.timestamp.second) && c.text(r.info);
  if (whole && r.hasIcon()) whole = c.text(r.icon);
  whole = whole && c.text(r.arguments) && c.wideText(r.destination) && c.text(r.workingFolder);
  if (whole && r.kind == static_cast<std::int32_t>(FileKind::MsiPackage)) {
    whole = c.i32(r.packageUiLevel);
    if (settings_.silent) r.packageUiLevel = 2;
  }
  if (size < 0) return corrupt::kFileSizeNegative;
  if (size > kMaxFileSize) return corrupt::kFileSizeTooLarge;
  if (!whole || !c.span(static_cast<std::size_t>(size), r.data) || !c.u32(r.dataChecksum)) return corrupt::kDataChecksum;
  r.dataSize = static_cast<std::size_t>(size);
  if (payloadChecksum(r.data, r.dataSize) != r.dataChecksum) return corrupt::kDataChecksum;
  if (!isValidFileKind(r.kind) && r.destination.empty() && (r.flags & file_flags::kUninstallFolder) == 0)
    return corrupt::kFileKind;
  return corrupt::kNone;
}

int ArchiveReader::finish() const {
  if (regionPos_ != source_.size()) return corrupt::kArchiveNotConsumed;
  if (stream_.size() != streamPos_) return corrupt::kRecordStreamNotConsumed;
  return corrupt::kNone;
}

bool isValidFileKind(std::int32_t kind) { return kind >= 0 && kind <= 12 && kind != 2 && kind != 3; }

}  // namespace rp
