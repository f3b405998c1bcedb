// Records too large to be held whole: their data comes in pieces of at most one decoded block,
// with the data checksum checked at the end, in every coding.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "payload/archive_reader.h"
#include "payload/archive_writer.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"
#include "tests/payload/payload_samples.h"

namespace rp {
namespace {

constexpr std::size_t kBlock = 1u << 20;

PayloadCipher& streamingCipher() {
  static PayloadCipher cipher = [] {
    PayloadCipher c;
    c.setKey("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    return c;
  }();
  return cipher;
}

// Several blocks' worth of data that compresses only a little.
std::string largeData(std::size_t size, std::uint32_t seed) {
  std::string data(size, '\0');
  std::uint32_t x = seed;
  for (std::size_t i = 0; i < size; ++i) {
    x = x * 1103515245u + 12345u;
    data[i] = static_cast<char>((i % 64) < 48 ? (x >> 24) : 'z');
  }
  return data;
}

struct Streamed {
  ArchiveImage image;
  ArchiveSettings settings;
  std::vector<test::SampleFile> files;
};

Streamed streamedArchive(bool compressed, const PayloadCipher* cipher, std::vector<test::SampleFile> files) {
  ArchiveWriterOptions options;
  options.compressed = compressed;
  options.compressionLevel = 1;
  options.cipher = cipher;
  options.blockSize = kBlock;
  Streamed s;
  s.files = std::move(files);
  s.image = test::sampleArchive(s.files, options);
  s.settings.fileCount = s.image.fileCount;
  s.settings.archiveSize = static_cast<std::int32_t>(s.image.region.size());
  s.settings.archiveChecksum = s.image.checksum;
  s.settings.fileSizes = s.image.fileSizes;
  s.settings.compressed = compressed;
  s.settings.cipher = cipher;
  return s;
}

std::vector<test::SampleFile> smallBigSmall(std::size_t bigSize) {
  return {{"before.txt", 0, 0, "before"},
          {"sub\\large.bin", 0, 0, largeData(bigSize, 7)},
          {"after.txt", 0, 0, "after"}};
}

// Takes a streamed record's pieces; returns the code of the last call.
int takePieces(ArchiveReader& reader, std::string& data, std::size_t& largestPiece, int& pieces) {
  const std::uint8_t* piece = nullptr;
  std::size_t n = 0;
  largestPiece = 0;
  pieces = 0;
  for (;;) {
    if (int code = reader.nextPiece(piece, n)) return code;
    if (n == 0) return 0;
    data.append(reinterpret_cast<const char*>(piece), n);
    largestPiece = std::max(largestPiece, n);
    ++pieces;
  }
}

// Recomputes every block's checksum and the region's, after a test changed coded bytes.
void rechecksum(Streamed& s) {
  std::string& region = s.image.region;
  for (std::size_t at = 0; at + 8 <= region.size();) {
    std::uint32_t length = 0;
    std::memcpy(&length, region.data() + at, 4);
    const std::uint32_t sum = payloadChecksum(region.data() + at + 8, length);
    std::memcpy(region.data() + at + 4, &sum, 4);
    at += 8 + length;
  }
  s.image.checksum = s.settings.archiveChecksum = payloadChecksum(region);
}

struct StreamCoding {
  bool compressed;
  bool enciphered;
  int blocksAhead;
};
class ArchiveStreamingTest : public ::testing::TestWithParam<StreamCoding> {};

TEST_P(ArchiveStreamingTest, ALargeRecordStreamsByteExactWithinOneBlockOfMemory) {
  const StreamCoding coding = GetParam();
  const std::size_t bigSize = 9 * kBlock + 12345;
  Streamed s = streamedArchive(coding.compressed, coding.enciphered ? &streamingCipher() : nullptr, smallBigSmall(bigSize));
  s.settings.blocksAhead = coding.blocksAhead;
  s.settings.decodeThreads = coding.blocksAhead > 2 ? 3 : 1;
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
  ArchiveReader reader(source, s.settings);
  ASSERT_EQ(reader.open(), 0);
  std::vector<std::uint64_t> progress;
  reader.setDataProgress([&](std::uint64_t done, std::uint64_t total) {
    EXPECT_EQ(total, bigSize);
    progress.push_back(done);
  });
  FileRecord r;
  ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(r.dataView(), "before");
  EXPECT_EQ(r.dataStream, nullptr);

  ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(r.name, "sub\\large.bin");
  ASSERT_EQ(r.dataStream, &reader);
  EXPECT_EQ(r.data, nullptr);
  EXPECT_EQ(r.dataSize, bigSize);
  const FileRecord expected = test::toRecord(s.files[1]);
  EXPECT_EQ(r.attributes, expected.attributes);
  EXPECT_EQ(r.timestamp.year, expected.timestamp.year);
  EXPECT_EQ(r.timestamp.second, expected.timestamp.second);
  EXPECT_EQ(r.workingFolder, expected.workingFolder);
  std::string data;
  std::size_t largest = 0;
  int pieces = 0;
  ASSERT_EQ(takePieces(reader, data, largest, pieces), 0);
  EXPECT_TRUE(data == s.files[1].data);
  EXPECT_GE(pieces, 9);
  EXPECT_LE(largest, kBlock);
  // Never more than a few blocks held, whatever the record's size.
  EXPECT_LT(reader.streamCapacity(), 4 * kBlock);
  EXPECT_EQ(reader.blocksDecoded(), static_cast<std::int32_t>(pieces));
  // The progress moved with every piece, up to the whole size.
  ASSERT_EQ(progress.size(), static_cast<std::size_t>(pieces));
  for (std::size_t i = 1; i < progress.size(); ++i) EXPECT_GT(progress[i], progress[i - 1]);
  EXPECT_EQ(progress.back(), bigSize);

  ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(r.dataView(), "after");
  EXPECT_EQ(reader.finish(), 0);
}

TEST_P(ArchiveStreamingTest, AStreamedRecordNotTakenIsDrainedAndChecked) {
  const StreamCoding coding = GetParam();
  Streamed s = streamedArchive(coding.compressed, coding.enciphered ? &streamingCipher() : nullptr,
                               smallBigSmall(5 * kBlock));
  s.settings.blocksAhead = coding.blocksAhead;
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
  ArchiveReader reader(source, s.settings);
  FileRecord r;
  ASSERT_EQ(reader.next(r), 0);
  ASSERT_EQ(reader.next(r), 0);
  ASSERT_NE(r.dataStream, nullptr);
  const std::uint8_t* piece = nullptr;
  std::size_t n = 0;
  ASSERT_EQ(reader.nextPiece(piece, n), 0);  // one piece taken, the rest left
  ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(r.dataView(), "after");
  EXPECT_EQ(reader.finish(), 0);
}

INSTANTIATE_TEST_SUITE_P(Codings, ArchiveStreamingTest,
                         ::testing::Values(StreamCoding{true, false, 0}, StreamCoding{false, false, 0},
                                           StreamCoding{true, true, 0}, StreamCoding{false, true, 0},
                                           StreamCoding{true, false, 4}, StreamCoding{true, true, 2},
                                           StreamCoding{false, true, 4}));

// What a run sees, record by record: the code of each read and what the record held.
// `early`: the reading ahead starts before the checksum is taken, as the install run does.
std::vector<std::string> outcome(const Streamed& s, int blocksAhead, bool fromFile, unsigned threads = 1,
                                 bool early = false) {
  MemoryArchiveSource memory(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
  // A source without a view, as the file source is.
  struct Unmapped : MemoryArchiveSource {
    using MemoryArchiveSource::MemoryArchiveSource;
    const std::uint8_t* view() const override { return nullptr; }
  } unmapped(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
  ArchiveSource& source = fromFile ? static_cast<ArchiveSource&>(unmapped) : memory;
  ArchiveSettings settings = s.settings;
  settings.blocksAhead = blocksAhead;
  settings.decodeThreads = threads;
  ArchiveReader reader(source, settings);
  std::vector<std::string> seen;
  if (early) {
    reader.startReadingAhead();
    if (int code = reader.verifyChecksum()) return {"checksum " + std::to_string(code)};
  }
  for (std::int32_t i = 0; i < settings.fileCount; ++i) {
    FileRecord r;
    int code = reader.next(r);
    std::string data;
    if (code == 0) code = takeWholeData(r, data);
    seen.push_back(std::to_string(code) + " " + r.name + " " + std::to_string(payloadChecksum(data)));
    if (code != 0) return seen;
  }
  seen.push_back("finish " + std::to_string(reader.finish()));
  return seen;
}

// Blocks decoded ahead on the workers give every code at the same record as blocks decoded when
// needed, whether the damage is found reading ahead (61, 63) or decoding (62, 60).
TEST(ArchiveStreaming, DecodingAheadReportsEveryCodeAtTheSameRecord) {
  std::vector<test::SampleFile> files;
  for (int i = 0; i < 12; ++i) files.push_back({"f" + std::to_string(i), 0, 0, largeData(300000 + 7919 * i, i)});
  files.push_back({"large.bin", 0, 0, largeData(6 * kBlock, 99)});
  files.push_back({"last.txt", 0, 0, "last"});
  const Streamed good = streamedArchive(true, nullptr, files);
  std::vector<std::size_t> heads;
  for (std::size_t at = 0; at + 8 <= good.image.region.size();) {
    heads.push_back(at);
    std::uint32_t length = 0;
    std::memcpy(&length, good.image.region.data() + at, 4);
    at += 8 + length;
  }
  ASSERT_GE(heads.size(), 8u);
  using Damage = std::function<void(Streamed&)>;
  struct Case {
    const char* what;
    std::string lastSeen;  // the start of the last outcome line: the code the run ends with
    Damage damage;
  };
  const std::size_t third = heads[3], sixth = heads[6];
  const std::vector<Case> damages = {
      {"none", "finish 0", [](Streamed&) {}},
      {"block checksum", "62", [&](Streamed& s) { s.image.region[third + 20] ^= 1; }},
      {"block length 0", "61", [&](Streamed& s) { std::memset(&s.image.region[sixth], 0, 4); }},
      {"block past the region", "63", [&](Streamed& s) { std::memset(&s.image.region[third], 0x7F, 3); }},
      {"block does not inflate", "60", [&](Streamed& s) {
         s.image.region[sixth + 30] ^= 0x55;
         const std::uint32_t sum = payloadChecksum(s.image.region.data() + sixth + 8,
                                                   heads[7] - sixth - 8);
         std::memcpy(&s.image.region[sixth + 4], &sum, 4);
       }},
      {"region ends early", "61", [&](Streamed& s) { s.image.region.resize(heads.back()); }},
      {"a block nobody reads", "finish 80", [&](Streamed& s) { s.image.region += std::string("\x02\0\0\0\x9f\xbc\xe2\x79xx", 10); }},
  };
  for (const Case& c : damages) {
    const char* what = c.what;
    Streamed s = good;
    c.damage(s);
    s.settings.archiveSize = static_cast<std::int32_t>(s.image.region.size());
    s.settings.archiveChecksum = payloadChecksum(s.image.region);
    for (bool fromFile : {false, true}) {
      const std::vector<std::string> inStep = outcome(s, 0, fromFile);
      EXPECT_EQ(inStep.back().rfind(c.lastSeen, 0), 0u) << what << ": " << inStep.back();
      EXPECT_GT(inStep.size(), 2u) << what;  // the damage is found after some records were read
      EXPECT_EQ(outcome(s, 4, fromFile), inStep) << what << " " << fromFile;
      EXPECT_EQ(outcome(s, 1, fromFile), inStep) << what << " " << fromFile;
      EXPECT_EQ(outcome(s, 8, fromFile, 3), inStep) << what << " " << fromFile;
      EXPECT_EQ(outcome(s, 8, fromFile, 3, true), inStep) << what << " " << fromFile << " early";
    }
    // A region whose checksum fails gives 55 although its blocks were already being decoded.
    s.settings.archiveChecksum ^= 1;
    EXPECT_EQ(outcome(s, 8, false, 3, true), std::vector<std::string>{"checksum 55"}) << what;
  }
}

// Stored blocks: a data byte of the large record changed and every block and region checksum
// made to match again, so only the record's data checksum can tell.
Streamed damagedStoredArchive(std::size_t damageAt) {
  Streamed s = streamedArchive(false, nullptr, smallBigSmall(6 * kBlock));
  // The region is the record stream cut into blocks with an 8-byte head each.
  const std::size_t streamOffset = damageAt;
  const std::size_t blockIndex = streamOffset / kBlock;
  const std::size_t at = streamOffset + 8 * (blockIndex + 1);
  s.image.region[at] = static_cast<char>(s.image.region[at] ^ 0x5A);
  rechecksum(s);
  return s;
}

TEST(ArchiveStreaming, ADamagedDataChecksumShowsAfterTheLastPiece) {
  Streamed s = damagedStoredArchive(4 * kBlock + 100);
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
  ArchiveReader reader(source, s.settings);
  ASSERT_EQ(reader.open(), 0);  // the blocks and the region still match
  FileRecord r;
  ASSERT_EQ(reader.next(r), 0);
  ASSERT_EQ(reader.next(r), 0);
  ASSERT_NE(r.dataStream, nullptr);
  std::string data;
  std::size_t largest = 0;
  int pieces = 0;
  EXPECT_EQ(takePieces(reader, data, largest, pieces), corrupt::kDataChecksum);
  EXPECT_EQ(data.size(), 6 * kBlock);  // every piece came before the check
  EXPECT_FALSE(reader.streaming());
}

TEST(ArchiveStreaming, ADamagedRecordLeftUntakenEndsTheNextRead) {
  Streamed s = damagedStoredArchive(2 * kBlock);
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
  ArchiveReader reader(source, s.settings);
  FileRecord r;
  ASSERT_EQ(reader.next(r), 0);
  ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(reader.next(r), corrupt::kDataChecksum);
}

// A large record of no kind: its data is checked first (100 when damaged), then the kind (110),
// the order a record held whole has.
TEST(ArchiveStreaming, AStreamedRecordOfNoKindChecksItsDataFirst) {
  for (bool damaged : {false, true}) {
    Streamed s = streamedArchive(false, nullptr, {{"nokind.bin", 3, 0, largeData(5 * kBlock, 3)}});
    if (damaged) {
      s.image.region[8 + 3 * kBlock] ^= 1;
      rechecksum(s);
    }
    MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
    ArchiveReader reader(source, s.settings);
    FileRecord r;
    EXPECT_EQ(reader.next(r), damaged ? corrupt::kDataChecksum : corrupt::kFileKind) << damaged;
  }
}

// Size table entries or record lengths that promise more than the region holds: the record is
// streamed, so nothing of that size is ever planned, and the region's own code ends the read.
TEST(ArchiveStreaming, PromisesBeyondTheRegionPlanNoRoom) {
  for (std::int32_t claimed : {std::int32_t(64) << 20, 0x40000000}) {
    Streamed s = streamedArchive(true, nullptr, smallBigSmall(5 * kBlock));
    s.settings.fileSizes[1] = claimed;
    MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(s.image.region.data()), s.image.region.size());
    ArchiveReader reader(source, s.settings);
    FileRecord r;
    ASSERT_EQ(reader.next(r), 0);
    // The record's own length cannot hold the claimed size.
    EXPECT_EQ(reader.next(r), corrupt::kDataChecksum) << claimed;
    EXPECT_LT(reader.streamCapacity(), 4 * kBlock);
  }
}

}  // namespace
}  // namespace rp
