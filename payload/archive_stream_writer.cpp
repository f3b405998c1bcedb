#include "payload/archive_stream_writer.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <string>
#include <thread>

#include "payload/payload_checksum.h"

namespace rp {

namespace {

void put32(unsigned char* out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xFF);
}

// The record stream (length prefix, fields, data, data checksum of each record in turn) read
// front to back in pieces of any size, the data coming from the source as it is needed.
class RecordStreamReader {
 public:
  RecordStreamReader(const std::vector<FileRecord>& records, const ArchiveDataSource& source)
      : records_(records), source_(source) {}

  // The next `size` bytes into `out`; false when the source fails (on file `failedFile()`).
  bool fill(std::uint8_t* out, std::size_t size) {
    while (size > 0) {
      if (!started_ && !startRecord()) return false;
      std::size_t n = 0;
      switch (part_) {
        case Part::Head:
          n = std::min(size, head_.size() - at_);
          std::memcpy(out, head_.data() + at_, n);
          at_ += n;
          if (at_ == head_.size()) part_ = Part::Data;
          break;
        case Part::Data:
          n = static_cast<std::size_t>(std::min<std::uint64_t>(size, dataLeft_));
          if (n > 0 && !source_.read(out, n)) return false;
          sum_.add(out, n);
          dataLeft_ -= n;
          if (dataLeft_ == 0) {
            if (!source_.close()) return false;
            put32(trailer_, sum_.value());
            at_ = 0;
            part_ = Part::Checksum;
          }
          break;
        case Part::Checksum:
          n = std::min<std::size_t>(size, 4 - at_);
          std::memcpy(out, trailer_ + at_, n);
          at_ += n;
          if (at_ == 4) {
            started_ = false;
            ++index_;
          }
          break;
      }
      out += n;
      size -= n;
    }
    return true;
  }

  std::size_t failedFile() const { return index_; }

 private:
  enum class Part { Head, Data, Checksum };

  bool startRecord() {
    if (index_ >= records_.size() || !source_.open(index_)) return false;
    const FileRecord& r = records_[index_];
    const std::string fields = ArchiveWriter::recordHeadBytes(r);
    head_.assign(4, '\0');
    put32(reinterpret_cast<unsigned char*>(head_.data()), static_cast<std::uint32_t>(fields.size() + r.dataSize + 4));
    head_ += fields;
    at_ = 0;
    dataLeft_ = r.dataSize;
    sum_ = PayloadChecksumAccumulator{};
    part_ = Part::Head;
    started_ = true;
    return true;
  }

  const std::vector<FileRecord>& records_;
  const ArchiveDataSource& source_;
  std::size_t index_ = 0;
  bool started_ = false;
  Part part_ = Part::Head;
  std::string head_;
  std::size_t at_ = 0;
  std::uint64_t dataLeft_ = 0;
  PayloadChecksumAccumulator sum_;
  unsigned char trailer_[4] = {};
};

// One block on its way: read into `raw` by the reader, coded into `coded` by a worker, written
// and given back by the caller's thread.
struct Slot {
  enum class State { Free, Filled, Coded };
  State state = State::Free;
  std::size_t block = 0;
  std::string raw;
  std::string coded;
  std::uint32_t checksum = 0;  // of `coded`
};

std::string codeBlock(const std::string& raw, const ArchiveWriterOptions& options) {
  std::string block = options.compressed ? deflateStream(raw.data(), raw.size(), options.compressionLevel) : raw;
  if (options.cipher != nullptr) block = options.cipher->encipherBlock(block);
  return block;
}

}  // namespace

std::size_t archiveBlocksInHand(unsigned threads, std::size_t blockSize) {
  constexpr std::size_t kBlockBudget = std::size_t(128) << 20;
  const std::size_t t = std::max(1u, threads);
  const std::size_t byBudget = kBlockBudget / std::max<std::size_t>(1, blockSize);
  return std::max(t + 2, std::min(2 * t + 2, byBudget));
}

ArchiveStreamResult writeArchiveStream(const std::vector<FileRecord>& records, const ArchiveWriterOptions& given,
                                       unsigned threads, const ArchiveDataSource& source,
                                       const ArchiveRegionSink& sink) {
  ArchiveWriterOptions options = given;
  if (options.blockSize < 8) options.blockSize = 8;
  ArchiveStreamResult result;

  // Where each length prefix lies: the cuts must not split one.
  std::vector<std::uint64_t> prefixes;
  prefixes.reserve(records.size());
  std::uint64_t streamSize = 0;
  for (const FileRecord& r : records) {
    prefixes.push_back(streamSize);
    streamSize += 4 + ArchiveWriter::recordHeadBytes(r).size() + r.dataSize + 4;
  }
  result.streamSize = streamSize;

  const unsigned workers = std::max(1u, threads);
  std::vector<Slot> slots(archiveBlocksInHand(workers, options.blockSize));
  std::mutex mutex;
  std::condition_variable changed;
  std::deque<std::size_t> filled;  // slots waiting for a worker, in block order
  bool stop = false, readerDone = false, sourceFailed = false;
  std::size_t blockCount = 0;
  std::size_t failedFile = 0;

  auto reader = [&] {
    RecordStreamReader stream(records, source);
    std::size_t block = 0;
    for (std::uint64_t start = 0; start < streamSize; ++block) {
      const std::uint64_t cut = nextArchiveBlockCut<std::uint64_t>(start, streamSize, prefixes, options.blockSize);
      Slot& slot = slots[block % slots.size()];
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || slot.state == Slot::State::Free; });
        if (stop) break;
      }
      slot.raw.resize(static_cast<std::size_t>(cut - start));
      const bool ok = stream.fill(reinterpret_cast<std::uint8_t*>(slot.raw.data()), slot.raw.size());
      std::lock_guard<std::mutex> lock(mutex);
      if (!ok) {
        sourceFailed = stop = true;
        failedFile = stream.failedFile();
        break;
      }
      slot.block = block;
      slot.state = Slot::State::Filled;
      filled.push_back(block % slots.size());
      changed.notify_all();
      start = cut;
    }
    std::lock_guard<std::mutex> lock(mutex);
    readerDone = true;
    blockCount = block;
    changed.notify_all();
  };

  auto worker = [&] {
    for (;;) {
      std::size_t index = 0;
      {
        std::unique_lock<std::mutex> lock(mutex);
        changed.wait(lock, [&] { return stop || !filled.empty() || readerDone; });
        if (stop || filled.empty()) return;
        index = filled.front();
        filled.pop_front();
      }
      Slot& slot = slots[index];
      std::string coded = codeBlock(slot.raw, options);
      const std::uint32_t checksum = payloadChecksum(coded);
      std::lock_guard<std::mutex> lock(mutex);
      slot.coded = std::move(coded);
      slot.checksum = checksum;
      slot.state = Slot::State::Coded;
      changed.notify_all();
    }
  };

  std::thread readerThread(reader);
  std::vector<std::thread> pool;
  for (unsigned t = 0; t < workers; ++t) pool.emplace_back(worker);

  PayloadChecksumAccumulator regionSum;
  std::uint64_t streamDone = 0;
  bool written = true;
  for (std::size_t block = 0;; ++block) {
    Slot& slot = slots[block % slots.size()];
    {
      std::unique_lock<std::mutex> lock(mutex);
      changed.wait(lock, [&] {
        return stop || (slot.state == Slot::State::Coded && slot.block == block) || (readerDone && block >= blockCount);
      });
      if (stop || (readerDone && block >= blockCount)) break;
    }
    unsigned char head[8];
    put32(head, static_cast<std::uint32_t>(slot.coded.size()));
    put32(head + 4, slot.checksum);
    written = sink.write(head, 8) && sink.write(slot.coded.data(), slot.coded.size());
    regionSum.add(head, 8);
    regionSum.add(slot.coded.data(), slot.coded.size());
    result.regionSize += 8 + slot.coded.size();
    result.blocks = block + 1;
    streamDone += slot.raw.size();
    std::string().swap(slot.coded);
    if (written && sink.blockWritten) sink.blockWritten(streamDone, result.regionSize, result.blocks);
    std::lock_guard<std::mutex> lock(mutex);
    if (!written) {
      stop = true;
      changed.notify_all();
      break;
    }
    slot.state = Slot::State::Free;
    changed.notify_all();
  }

  readerThread.join();
  for (std::thread& t : pool) t.join();
  result.sourceFailed = sourceFailed;
  result.failedFile = failedFile;
  result.checksum = regionSum.value();
  result.ok = written && !sourceFailed && result.blocks == blockCount;
  return result;
}

}  // namespace rp
