#include "payload/archive_writer.h"

#include <algorithm>
#include <atomic>
#include <thread>

#include "payload/payload_checksum.h"

namespace rp {

namespace {
void put32(std::string& out, std::uint32_t v) {
  for (int i = 0; i < 4; ++i) out += static_cast<char>((v >> (8 * i)) & 0xFF);
}
// Appending c_str() stops at the first zero byte, so the terminator is the only zero a reader
// meets.
void putText(std::string& out, const std::string& text) {
  out.append(text.c_str());
  out += '\0';
}
void putWide(std::string& out, const std::u16string& text) {
  for (char16_t c : text) {
    if (c == 0) break;
    out += static_cast<char>(c & 0xFF);
    out += static_cast<char>(c >> 8);
  }
  out.append(2, '\0');
}
}  // namespace

// A block size of 0 would keep archiveBlockCuts() from advancing; 8 also leaves room for a whole
// prefix at a block's start.
ArchiveWriter::ArchiveWriter(ArchiveWriterOptions options) : options_(options) {
  if (options_.blockSize < 8) options_.blockSize = 8;
}

std::string ArchiveWriter::recordHeadBytes(const FileRecord& r) {
  std::string out;
  putText(out, r.name);
  put32(out, static_cast<std::uint32_t>(r.kind));
  put32(out, r.flags);
  put32(out, static_cast<std::uint32_t>(r.attributes));
  for (std::int32_t v : {r.timestamp.year, r.timestamp.month, r.timestamp.day, r.timestamp.hour, r.timestamp.minute,
                         r.timestamp.second})
    put32(out, static_cast<std::uint32_t>(v));
  putText(out, r.info);
  if (r.hasIcon()) putText(out, r.icon);
  putText(out, r.arguments);
  putWide(out, r.destination);
  putText(out, r.workingFolder);
  if (r.kind == static_cast<std::int32_t>(FileKind::MsiPackage)) put32(out, static_cast<std::uint32_t>(r.packageUiLevel));
  return out;
}

std::string ArchiveWriter::recordBytes(const FileRecord& r) {
  std::string out = recordHeadBytes(r);
  if (r.dataSize) out.append(reinterpret_cast<const char*>(r.data), r.dataSize);
  put32(out, payloadChecksum(r.data, r.dataSize));
  return out;
}

void ArchiveWriter::add(const FileRecord& record) {
  std::string bytes = recordBytes(record);
  // Taken before the prefix is written, so it points at the prefix's first byte; the offsets come
  // out ascending, as the binary search in archiveBlockCuts() needs.
  prefixOffsets_.push_back(stream_.size());
  put32(stream_, static_cast<std::uint32_t>(bytes.size()));
  stream_ += bytes;
  sizes_.push_back(static_cast<std::int32_t>(record.dataSize));
}

std::vector<std::size_t> archiveBlockCuts(std::size_t streamSize, const std::vector<std::size_t>& prefixOffsets,
                                          std::size_t blockSize) {
  std::vector<std::size_t> cuts;
  for (std::size_t start = 0; start < streamSize; start = cuts.back())
    cuts.push_back(nextArchiveBlockCut(start, streamSize, prefixOffsets, blockSize));
  return cuts;
}

ArchiveImage ArchiveWriter::finish(unsigned threads) const {
  ArchiveImage image;
  image.fileCount = static_cast<std::int32_t>(sizes_.size());
  image.fileSizes = sizes_;
  const std::vector<std::size_t> cuts = archiveBlockCuts(stream_.size(), prefixOffsets_, options_.blockSize);
  // Blocks are coded independently of each other, so they can be coded on several threads; the
  // output is the same whatever the number of threads.
  std::vector<std::string> coded(cuts.size());
  std::atomic<std::size_t> next{0};
  auto work = [&] {
    // The atomic counter hands out each index once and a thread writes only its own coded[b], so
    // no lock is needed.
    for (std::size_t b = next++; b < cuts.size(); b = next++) {
      const std::size_t start = b == 0 ? 0 : cuts[b - 1];
      std::string block = stream_.substr(start, cuts[b] - start);
      // Deflating comes first because enciphered bytes hardly compress.
      if (options_.compressed) block = deflateStream(block.data(), block.size(), options_.compressionLevel);
      if (options_.cipher != nullptr) block = options_.cipher->encipherBlock(block);
      coded[b] = std::move(block);
    }
  };
  // The calling thread works too: 8 threads and 3 blocks start two extra ones.
  const unsigned count = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(cuts.size())));
  std::vector<std::thread> pool;
  for (unsigned t = 1; t < count; ++t) pool.emplace_back(work);
  work();
  for (std::thread& t : pool) t.join();

  std::size_t total = 0;
  for (const std::string& block : coded) total += 8 + block.size();
  image.region.reserve(total);
  for (const std::string& block : coded) {
    put32(image.region, static_cast<std::uint32_t>(block.size()));
    put32(image.region, payloadChecksum(block));
    image.region += block;
  }
  image.checksum = payloadChecksum(image.region);
  return image;
}

}  // namespace rp
