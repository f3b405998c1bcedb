// The archive written block by block from files read in pieces: the same region as the writer that
// holds everything, in every coding and with any number of threads, a bounded number of blocks in
// hand, and a stop at the first file that cannot be read.
#include <gtest/gtest.h>

#include <atomic>
#include <cstring>

#include "payload/archive_stream_writer.h"
#include "payload/payload_checksum.h"
#include "tests/payload/payload_samples.h"

namespace rp {
namespace {

PayloadCipher& streamCipher() {
  static PayloadCipher cipher = [] {
    PayloadCipher c;
    c.setKey("\x10\x32\x54\x76\x98\xBA\xDC\xFE", 8);
    return c;
  }();
  return cipher;
}

// Data over several blocks that compresses somewhat.
std::string patterned(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1664525u + 1013904223u;
    data[i] = static_cast<char>((i % 32) < 20 ? (x >> 24) : 'q');
  }
  return data;
}

std::vector<test::SampleFile> streamFiles() {
  std::vector<test::SampleFile> files = test::sampleFiles();
  files.insert(files.begin() + 2, {"media\\movie.bin", 0, 0, patterned((3u << 20) + 12345, 5)});
  files.push_back({"tail.txt", 0, 0, "the end"});
  return files;
}

// The files' data in memory, handed out in the pieces the writer asks for; one file can be made
// to fail at each step.
struct MemorySource {
  enum class Fault { None, Open, Read, Longer };
  const std::vector<test::SampleFile>& files;
  Fault fault = Fault::None;
  std::size_t faultyFile = 0;
  std::size_t current = 0, at = 0;
  std::atomic<std::uint64_t> bytesRead{0};
  std::vector<std::size_t> opened;

  ArchiveDataSource source() {
    ArchiveDataSource s;
    s.open = [this](std::size_t index) {
      opened.push_back(index);
      current = index;
      at = 0;
      return !(fault == Fault::Open && index == faultyFile);
    };
    s.read = [this](std::uint8_t* into, std::size_t size) {
      if (fault == Fault::Read && current == faultyFile) return false;
      const std::string& data = files[current].data;
      if (at + size > data.size()) return false;
      std::memcpy(into, data.data() + at, size);
      at += size;
      bytesRead += size;
      return true;
    };
    s.close = [this] { return !(fault == Fault::Longer && current == faultyFile); };
    return s;
  }
};

std::vector<FileRecord> recordsOf(const std::vector<test::SampleFile>& files) {
  std::vector<FileRecord> records;
  for (const test::SampleFile& f : files) {
    FileRecord r = test::toRecord(f);
    r.data = nullptr;  // the stream writer takes the data from the source only
    records.push_back(r);
  }
  return records;
}

struct Written {
  ArchiveStreamResult result;
  std::string region;
  std::vector<std::uint64_t> streamAfterBlock;
};

Written writeStreamed(const std::vector<test::SampleFile>& files, const ArchiveWriterOptions& options, unsigned threads,
                      MemorySource& source) {
  Written w;
  ArchiveRegionSink sink;
  sink.write = [&w](const void* data, std::size_t size) {
    w.region.append(static_cast<const char*>(data), size);
    return true;
  };
  sink.blockWritten = [&w](std::uint64_t stream, std::uint64_t region, std::size_t blocks) {
    EXPECT_EQ(region, w.region.size());
    EXPECT_EQ(blocks, w.streamAfterBlock.size() + 1);
    w.streamAfterBlock.push_back(stream);
  };
  w.result = writeArchiveStream(recordsOf(files), options, threads, source.source(), sink);
  return w;
}

}  // namespace

TEST(ArchiveStreamWriter, WritesTheRegionOfTheWholeArchiveWriterInEveryCoding) {
  const std::vector<test::SampleFile> large = streamFiles(), small = test::sampleFiles();
  const struct {
    bool compressed;
    bool enciphered;
    std::size_t blockSize;
    unsigned threads;
    const std::vector<test::SampleFile>& files;
  } cases[] = {
      {true, false, 1u << 20, 4, large},   {true, true, 1u << 20, 1, large}, {false, false, 1u << 20, 2, large},
      {false, true, 256u << 10, 3, large}, {true, true, 4096, 8, large},
      {true, false, 9, 2, small},  // cuts moved to the length prefixes
  };
  for (const auto& c : cases) {
    const std::vector<test::SampleFile>& files = c.files;
    SCOPED_TRACE(testing::Message() << (c.compressed ? "deflated" : "stored") << (c.enciphered ? ", enciphered" : "")
                                    << ", blocks of " << c.blockSize << ", " << c.threads << " threads");
    ArchiveWriterOptions options;
    options.compressed = c.compressed;
    options.compressionLevel = 1;
    options.cipher = c.enciphered ? &streamCipher() : nullptr;
    options.blockSize = c.blockSize;
    const ArchiveImage whole = test::sampleArchive(files, options);

    MemorySource source{files};
    const Written w = writeStreamed(files, options, c.threads, source);
    ASSERT_TRUE(w.result.ok);
    EXPECT_TRUE(w.region == whole.region) << w.region.size() << " bytes against " << whole.region.size();
    EXPECT_EQ(w.result.regionSize, whole.region.size());
    EXPECT_EQ(w.result.checksum, whole.checksum);
    EXPECT_EQ(w.result.blocks, w.streamAfterBlock.size());
    ASSERT_FALSE(w.streamAfterBlock.empty());
    EXPECT_EQ(w.streamAfterBlock.back(), w.result.streamSize);
    EXPECT_EQ(source.opened.size(), files.size());
  }
}

TEST(ArchiveStreamWriter, AnEmptyArchiveIsAnEmptyRegion) {
  const std::vector<test::SampleFile> none;
  MemorySource source{none};
  const Written w = writeStreamed(none, ArchiveWriterOptions{}, 4, source);
  ASSERT_TRUE(w.result.ok);
  EXPECT_TRUE(w.region.empty());
  EXPECT_EQ(w.result.blocks, 0u);
  EXPECT_EQ(w.result.checksum, payloadChecksum(nullptr, 0));
}

// The reader runs ahead of the writing by at most the blocks in hand, however large the file.
TEST(ArchiveStreamWriter, ReadsNoFurtherAheadThanTheBlocksInHand) {
  const std::vector<test::SampleFile> files = {{"one.bin", 0, 0, patterned(6u << 20, 9)}};
  ArchiveWriterOptions options;
  options.compressionLevel = 1;
  options.blockSize = 64u << 10;
  for (unsigned threads : {1u, 4u}) {
    SCOPED_TRACE(threads);
    const std::size_t inHand = archiveBlocksInHand(threads, options.blockSize);
    EXPECT_GE(inHand, threads + 2);
    MemorySource source{files};
    std::uint64_t furthest = 0;
    ArchiveRegionSink sink;
    sink.write = [](const void*, std::size_t) { return true; };
    sink.blockWritten = [&](std::uint64_t stream, std::uint64_t, std::size_t) {
      const std::uint64_t read = source.bytesRead.load();  // data only: the stream also holds the fields
      if (read > stream) furthest = std::max(furthest, read - stream);
    };
    const ArchiveStreamResult r = writeArchiveStream(recordsOf(files), options, threads, source.source(), sink);
    ASSERT_TRUE(r.ok);
    EXPECT_GT(r.blocks, 90u);
    EXPECT_LE(furthest, inHand * options.blockSize);
  }
  // Large blocks: fewer of them in hand, but never fewer than the threads need.
  EXPECT_EQ(archiveBlocksInHand(8, 1u << 20), 18u);
  EXPECT_EQ(archiveBlocksInHand(8, 64u << 20), 10u);
  EXPECT_EQ(archiveBlocksInHand(0, 1u << 20), 4u);
}

TEST(ArchiveStreamWriter, StopsAtTheFileThatCannotBeReadAndWhenTheSinkRefuses) {
  const std::vector<test::SampleFile> files = streamFiles();
  ArchiveWriterOptions options;
  options.compressionLevel = 1;
  options.blockSize = 64u << 10;
  const struct {
    MemorySource::Fault fault;
    std::size_t file;
  } cases[] = {
      {MemorySource::Fault::Open, 0},
      {MemorySource::Fault::Read, 2},    // the large file
      {MemorySource::Fault::Longer, 2},
      {MemorySource::Fault::Longer, 6},  // the last
      {MemorySource::Fault::Open, 3},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << "fault " << static_cast<int>(c.fault) << " on file " << c.file);
    MemorySource source{files, c.fault, c.file};
    const Written w = writeStreamed(files, options, 3, source);
    EXPECT_FALSE(w.result.ok);
    EXPECT_TRUE(w.result.sourceFailed);
    EXPECT_EQ(w.result.failedFile, c.file);
    ASSERT_FALSE(source.opened.empty());
    EXPECT_EQ(source.opened.back(), c.file);  // nothing opened after it
  }

  MemorySource source{files};
  ArchiveRegionSink refusing;
  int writes = 0;
  refusing.write = [&](const void*, std::size_t) { return ++writes < 3; };
  const ArchiveStreamResult r = writeArchiveStream(recordsOf(files), options, 2, source.source(), refusing);
  EXPECT_FALSE(r.ok);
  EXPECT_FALSE(r.sourceFailed);
  EXPECT_EQ(writes, 3);
}

}  // namespace rp
