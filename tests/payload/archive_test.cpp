// The file archive: writer and reader in every coding, blocks and records across blocks, checks.
#include <gtest/gtest.h>

#include <cstring>

#include "payload/archive_reader.h"
#include "payload/archive_writer.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"
#include "tests/payload/payload_samples.h"

namespace rp {
namespace {

// One row of the coding matrix. EveryRecordReadsBackWhole hands the same three values to the
// writer and the reader, because an image records neither its compression nor its cipher.
struct Coding {
  bool compressed;
  bool enciphered;
  std::size_t blockSize;
};

class ArchiveCodingTest : public ::testing::TestWithParam<Coding> {};

// The cipher is a function static, so the pointer kept in writer options and reader settings stays
// valid through every test, and both sides use the same key.
PayloadCipher& testCipher() {
  static PayloadCipher cipher = [] {
    PayloadCipher c;
    c.setKey("\x10\x20\x30\x40\x50\x60\x70\x80", 8);
    return c;
  }();
  return cipher;
}

// Builds the settings that match an undamaged image. The compressed flag and the cipher must be
// those the image was written with, since nothing in ArchiveImage carries them.
ArchiveSettings settingsFor(const ArchiveImage& image, bool compressed, const PayloadCipher* cipher) {
  ArchiveSettings s;
  s.fileCount = image.fileCount;
  s.archiveSize = static_cast<std::int32_t>(image.region.size());
  s.archiveChecksum = image.checksum;
  s.fileSizes = image.fileSizes;
  s.compressed = compressed;
  s.cipher = cipher;
  return s;
}

TEST_P(ArchiveCodingTest, EveryRecordReadsBackWhole) {
  const Coding coding = GetParam();
  ArchiveWriterOptions options;
  options.compressed = coding.compressed;
  options.cipher = coding.enciphered ? &testCipher() : nullptr;
  options.blockSize = coding.blockSize;
  const auto files = test::sampleFiles();
  const ArchiveImage image = test::sampleArchive(files, options);
  ASSERT_EQ(image.fileCount, 5);

  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(image.region.data()), image.region.size());
  ArchiveReader reader(source, settingsFor(image, coding.compressed, options.cipher));
  ASSERT_EQ(reader.open(), 0);
  for (std::size_t i = 0; i < files.size(); ++i) {
    FileRecord r;
    ASSERT_EQ(reader.next(r), 0) << i;
    const FileRecord expected = test::toRecord(files[i]);
    EXPECT_EQ(r.name, expected.name);
    EXPECT_EQ(r.kind, expected.kind);
    EXPECT_EQ(r.flags, expected.flags);
    EXPECT_EQ(r.attributes, 0x20);
    EXPECT_EQ(r.timestamp, expected.timestamp);
    EXPECT_EQ(r.info, expected.info);
    EXPECT_EQ(r.icon, expected.hasIcon() ? "icon.ico" : "");
    EXPECT_EQ(r.arguments, "/arg");
    EXPECT_EQ(r.destination, expected.destination);
    EXPECT_EQ(r.workingFolder, expected.workingFolder);
    // Kind 11 gets level 5 here because the settings leave silent off; KindElevenIsSilentLevelTwo
    // covers the other value. Other kinds keep 0.
    EXPECT_EQ(r.packageUiLevel, expected.kind == 11 ? 5 : 0);
    EXPECT_EQ(r.dataView(), files[i].data);
    EXPECT_EQ(r.dataChecksum, payloadChecksum(files[i].data));
  }
  EXPECT_EQ(reader.finish(), 0);
}

// The small sizes force records across many blocks: at 9 bytes even the short fields of a record
// are spread over several, and at 64 or 3,000 the larger data is.
INSTANTIATE_TEST_SUITE_P(Codings, ArchiveCodingTest,
                         ::testing::Values(Coding{false, false, 1 << 20}, Coding{true, false, 1 << 20},
                                           Coding{false, true, 1 << 20}, Coding{true, true, 1 << 20},
                                           Coding{false, false, 4096}, Coding{true, true, 3000},
                                           Coding{false, true, 9}, Coding{true, false, 64}));

TEST(Archive, RecordsSpanTwoAndThreeBlocksAndOnlyNeededBlocksAreDecoded) {
  ArchiveWriterOptions options;
  options.compressed = true;
  options.blockSize = 2000;
  const auto files = test::sampleFiles();
  const ArchiveImage image = test::sampleArchive(files, options);
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(image.region.data()), image.region.size());
  ArchiveReader reader(source, settingsFor(image, true, nullptr));
  ASSERT_EQ(reader.open(), 0);
  int announced = 0;
  // Set after open() and before the first read. The count can equal blocksDecoded() below only
  // because open() decodes no block itself.
  reader.setBeforeBlock([&] { ++announced; });
  FileRecord r;
  ASSERT_EQ(reader.next(r), 0);  // 5,000 bytes of data: three blocks of 2,000
  EXPECT_EQ(r.dataView(), files[0].data);
  EXPECT_EQ(reader.blocksDecoded(), 3);
  EXPECT_EQ(announced, 3);  // each block is announced before it is read
  EXPECT_LT(reader.bufferedBytes(), 8000u);
  ASSERT_EQ(reader.next(r), 0);
  // The second record may start in what is left of the third block, so at most one further block
  // may be decoded for it.
  EXPECT_LE(reader.blocksDecoded(), 4);
  ASSERT_EQ(reader.next(r), 0);  // the 70,000-byte file
  EXPECT_EQ(r.dataView(), files[2].data);
  // The two large files alone fill 75,000 / 2,000 = 37.5 blocks. The limit of 45 leaves a little
  // room for the other fields and the small record, but not for decoding far beyond what was
  // asked.
  EXPECT_LT(reader.blocksDecoded(), 45);
  ASSERT_EQ(reader.next(r), 0);
  ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(reader.finish(), 0);
}

// A damaged record length that promises far more than the archive holds (up to the largest file
// and beyond) must end in the region's own code after the last block, whatever the reader plans
// to hold for the record.
TEST(Archive, AHugeRecordLengthEndsWithTheRegionCode) {
  // The lengths are 256 MiB, 256 bytes above 1 GiB, and just under the largest signed 32-bit
  // value. Each stands in front of only four bytes, "name", so the reader runs out of region right
  // after the single block.
  for (std::uint32_t length : {0x10000000u, 0x40000100u, 0x7FFFFFF0u}) {
    std::string decoded;
    for (int i = 0; i < 4; ++i) decoded += static_cast<char>((length >> (8 * i)) & 0xFF);
    decoded += "name";
    ArchiveImage image;
    const std::string coded = deflateStream(decoded.data(), decoded.size());
    // The block head: the coded length, then the checksum of the coded bytes, both little-endian.
    // The checksum is taken after deflating, so it holds and the block decodes.
    for (std::uint32_t v : {static_cast<std::uint32_t>(coded.size()), payloadChecksum(coded)})
      for (int i = 0; i < 4; ++i) image.region += static_cast<char>((v >> (8 * i)) & 0xFF);
    image.region += coded;
    image.checksum = payloadChecksum(image.region);
    image.fileCount = 1;
    // A plausible table size, so that the read gets as far as the record's own length instead of
    // ending at the size checks.
    image.fileSizes = {1};
    MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(image.region.data()), image.region.size());
    ArchiveReader reader(source, settingsFor(image, true, nullptr));
    FileRecord r;
    // open() is not called: next() takes the region check itself when it has not been done, as
    // RegionChecksComeFirst shows.
    EXPECT_EQ(reader.next(r), corrupt::kBlockLength) << std::hex << length;
  }
}

TEST(Archive, BlockCutsNeverSplitALengthPrefix) {
  const std::vector<std::size_t> prefixes = {0, 10, 21, 40};
  // The sizes run past the gaps between the prefixes, so the plain cut lands inside a prefix for
  // some of them. With size 11 it would fall at 11, inside the prefix that fills bytes 10 to 13.
  for (std::size_t blockSize = 8; blockSize < 30; ++blockSize) {
    const auto cuts = archiveBlockCuts(60, prefixes, blockSize);
    ASSERT_FALSE(cuts.empty());
    EXPECT_EQ(cuts.back(), 60u);
    for (std::size_t cut : cuts) {
      // A cut is the end of a block, so one exactly at p or at p + 4 is allowed. For the prefix at
      // 10 that means 10 and 14 pass while 11, 12 and 13 fail.
      for (std::size_t p : prefixes) EXPECT_FALSE(p < cut && cut < p + 4) << blockSize << " " << cut;
    }
  }
}

TEST(Archive, EmptyArchiveAndEmptyFile) {
  ArchiveWriter empty;
  const ArchiveImage none = empty.finish();
  EXPECT_TRUE(none.region.empty());
  // No byte went into the checksum, so it is still the seed, and the reader must accept that for a
  // region of size 0.
  EXPECT_EQ(none.checksum, kPayloadChecksumSeed);
  MemoryArchiveSource nothing(nullptr, 0);
  ArchiveReader reader(nothing, settingsFor(none, true, nullptr));
  EXPECT_EQ(reader.open(), 0);
  EXPECT_EQ(reader.finish(), 0);

  FileRecord r;
  r.name = "zero.txt";
  const std::string bytes = ArchiveWriter::recordBytes(r);
  std::uint32_t checksum;
  // The data checksum is the last four bytes of a record and is written even when there is no
  // data.
  std::memcpy(&checksum, bytes.data() + bytes.size() - 4, 4);
  EXPECT_EQ(checksum, 0x79E2BC9Du);
}

TEST(Archive, KindElevenIsSilentLevelTwo) {
  ArchiveWriterOptions options;
  options.compressed = false;
  const auto files = test::sampleFiles();
  const ArchiveImage image = test::sampleArchive(files, options);
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(image.region.data()), image.region.size());
  ArchiveSettings settings = settingsFor(image, false, nullptr);
  settings.silent = true;
  ArchiveReader reader(source, settings);
  ASSERT_EQ(reader.open(), 0);
  FileRecord r;
  // The same record is filled again on each read, so after four reads it holds the fourth sample,
  // the one of kind 11.
  for (int i = 0; i < 4; ++i) ASSERT_EQ(reader.next(r), 0);
  EXPECT_EQ(r.kind, 11);
  EXPECT_EQ(r.packageUiLevel, 2);
}

// Archives made by hand to reach each check.
struct Built {
  // Tests may change these bytes after building: readAll takes the size and checksum anew, so the
  // damage gets past the region checks to the check under test.
  std::string region;
  ArchiveSettings settings;
};

// Copies the host's byte order, so on a little-endian host le32(5) gives 05 00 00 00.
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// A stored block: length, checksum, then the bytes as they are. The head adds 8 bytes, so
// block("xx") is 10 bytes long.
std::string block(const std::string& decoded) { return le32(static_cast<std::uint32_t>(decoded.size())) + le32(payloadChecksum(decoded)) + decoded; }

// Puts a length prefix before each record and all records into one block. The sizes are taken as
// given and may disagree with the records, which is how the size table cases are made.
Built storedArchive(const std::vector<std::string>& records, const std::vector<std::int32_t>& sizes) {
  std::string stream;
  for (const auto& rec : records) stream += le32(static_cast<std::uint32_t>(rec.size())) + rec;
  Built b;
  b.region = block(stream);
  b.settings.fileCount = static_cast<std::int32_t>(records.size());
  b.settings.archiveSize = static_cast<std::int32_t>(b.region.size());
  b.settings.archiveChecksum = payloadChecksum(b.region);
  b.settings.fileSizes = sizes;
  return b;
}

// Returns the first code that is not 0, in the order a run meets them: the region, each record,
// then what is left over at the end. It rewrites the size and checksum in b, so the same Built can
// be damaged and read repeatedly.
int readAll(Built& b) {
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(b.region.data()), b.region.size());
  b.settings.archiveSize = static_cast<std::int32_t>(b.region.size());
  b.settings.archiveChecksum = payloadChecksum(b.region);
  ArchiveReader reader(source, b.settings);
  if (int code = reader.open()) return code;
  for (std::int32_t i = 0; i < b.settings.fileCount; ++i) {
    FileRecord r;
    if (int code = reader.next(r)) return code;
  }
  return reader.finish();
}

std::string record(const std::string& name, std::int32_t kind, const std::string& data, std::uint32_t flags = 0) {
  FileRecord r;
  r.name = name;
  r.kind = kind;
  r.flags = flags;
  // The record only points at the caller's string. That is enough, because recordBytes returns its
  // own string before the argument goes away.
  r.data = reinterpret_cast<const std::uint8_t*>(data.data());
  r.dataSize = data.size();
  return ArchiveWriter::recordBytes(r);
}

// A damaged record length in the first of two small blocks: the reader must not plan room for
// the promised record (hundreds of megabytes) when the rest of the region can never deliver it.
TEST(Archive, AHugeRecordLengthPlansNoRoomBeyondTheRegion) {
  for (bool compressed : {false, true}) {
    // Both lengths stay below 1 GiB, so they are not absurd by themselves; only the few bytes left
    // in the region show that they cannot be met. Stored, the whole region is 16 + 25 = 41 bytes.
    for (std::uint32_t length : {0x10000000u, 0x3FFFFFF0u}) {
      std::string region;
      for (const std::string& decoded : {le32(length) + "name", std::string("more record bytes")}) {
        const std::string coded = compressed ? deflateStream(decoded.data(), decoded.size()) : decoded;
        region += le32(static_cast<std::uint32_t>(coded.size())) + le32(payloadChecksum(coded)) + coded;
      }
      ArchiveSettings settings;
      settings.fileCount = 1;
      settings.fileSizes = {1};
      settings.archiveSize = static_cast<std::int32_t>(region.size());
      settings.archiveChecksum = payloadChecksum(region);
      settings.compressed = compressed;
      MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(region.data()), region.size());
      ArchiveReader reader(source, settings);
      FileRecord r;
      EXPECT_EQ(reader.next(r), corrupt::kBlockLength) << compressed << std::hex << length;
      // The limit of 1 MiB is far above what the two blocks decode to and far below the smallest
      // promise, 256 MiB, so it fails if room is reserved from the length alone.
      EXPECT_LT(reader.streamCapacity(), std::size_t(1) << 20) << compressed << std::hex << length;
    }
  }
}

TEST(Archive, DamageGivesEachCode) {
  const std::string good = record("a.txt", 0, "hello");
  {
    Built b = storedArchive({good}, {5});
    EXPECT_EQ(readAll(b), 0);
  }
  {
    Built b = storedArchive({record("", 0, "hello")}, {5});
    EXPECT_EQ(readAll(b), corrupt::kEmptyFileName);
  }
  {
    Built b = storedArchive({good}, {-1});
    EXPECT_EQ(readAll(b), corrupt::kFileSizeNegative);
  }
  {
    // One byte more than 1 GiB.
    Built b = storedArchive({good}, {0x40000001});
    EXPECT_EQ(readAll(b), corrupt::kFileSizeTooLarge);
  }
  {
    std::string bad = good;
    // The last four bytes are the checksum and "hello" stands before them, so size - 6 is its
    // second "l". The block is built afterwards, so its own checksum matches and only the data
    // checksum can fail.
    bad[bad.size() - 6] ^= 1;  // a data byte
    Built b = storedArchive({bad}, {5});
    EXPECT_EQ(readAll(b), corrupt::kDataChecksum);
  }
  {
    Built b = storedArchive({good}, {4});  // the size table disagrees with the record
    EXPECT_EQ(readAll(b), corrupt::kDataChecksum);
  }
  // The same kinds are refused with flags 0 and accepted with 0x40, so the kind check depends on
  // the flags.
  for (std::int32_t kind : {2, 3, 13, -1}) {
    Built b = storedArchive({record("a.txt", kind, "hello")}, {5});
    EXPECT_EQ(readAll(b), corrupt::kFileKind) << kind;
    Built chosen = storedArchive({record("a.txt", kind, "hello", 0x40)}, {5});
    EXPECT_EQ(readAll(chosen), 0) << kind;
  }
  {
    Built b = storedArchive({good}, {5});
    // The extra block is well formed and counted in the region, so no read fails; only finish()
    // sees that region bytes remain.
    b.region += block("xx");  // a block nobody reads
    EXPECT_EQ(readAll(b), corrupt::kArchiveNotConsumed);
  }
  {
    // Here the unread record lies in the block already decoded, so the region is used up but the
    // record stream is not, which has its own code.
    Built b = storedArchive({good, good}, {5, 5});
    b.settings.fileCount = 1;
    EXPECT_EQ(readAll(b), corrupt::kRecordStreamNotConsumed);
  }
  {
    Built b = storedArchive({good}, {5});
    b.region.replace(0, 4, le32(0));
    EXPECT_EQ(readAll(b), corrupt::kBlockLength);
    // 0xFFFFFFFF is -1 as a signed length and gets the same code as 0. The region's full size,
    // tried next, is a positive length, but the 8 head bytes already take part of that room.
    b.region.replace(0, 4, le32(0xFFFFFFFFu));
    EXPECT_EQ(readAll(b), corrupt::kBlockLength);
    b.region.replace(0, 4, le32(static_cast<std::uint32_t>(b.region.size())));
    EXPECT_EQ(readAll(b), corrupt::kBlockPastRegion);
  }
  {
    Built b = storedArchive({good}, {5});
    b.region.replace(4, 4, le32(1234));
    EXPECT_EQ(readAll(b), corrupt::kBlockChecksum);
  }
  {
    Built b = storedArchive({good}, {5});
    b.settings.compressed = true;  // stored bytes are no zlib stream
    EXPECT_EQ(readAll(b), corrupt::kBlockDecode);
    // Compression goes off again so that the cipher is the only reason left for the decode to
    // fail.
    b.settings.compressed = false;
    b.settings.cipher = &testCipher();  // 4 + record bytes is no multiple of 8 (or no valid trailer)
    EXPECT_EQ(readAll(b), corrupt::kBlockDecode);
  }
  {
    Built b = storedArchive({good}, {5});
    // The region ends exactly after the first record's block, so the search for the second finds
    // no head at all, which counts as a bad length.
    b.settings.fileCount = 2;  // a record that never comes
    b.settings.fileSizes = {5, 5};
    EXPECT_EQ(readAll(b), corrupt::kBlockLength);
  }
}

// The region ends inside the next block's head: a length that can be read is judged first (61
// when it is not above 0), and only then the room for the checksum field and the bytes (63).
TEST(Archive, ABlockHeadCutShortByTheRegionEnd) {
  // Read as signed, 0xFFFFFFFB is -5, so it is refused as a length before the missing bytes
  // matter. A length of 1 passes that test and then needs 4 + 4 + 1 = 9 bytes, while le32(1) +
  // "abc" offers 7.
  const struct {
    std::string tail;
    int code;
  } cases[] = {
      {"", corrupt::kBlockLength},
      {"\x01", corrupt::kBlockPastRegion},
      {"\x01\x00\x00", corrupt::kBlockPastRegion},
      {le32(0), corrupt::kBlockLength},
      {le32(0) + "ab", corrupt::kBlockLength},
      {le32(0xFFFFFFFBu) + "abc", corrupt::kBlockLength},
      {le32(1), corrupt::kBlockPastRegion},
      {le32(1) + "abc", corrupt::kBlockPastRegion},
  };
  for (const auto& c : cases) {
    // Decoding when needed and reading two blocks ahead must both end in the same code.
    for (int ahead : {0, 2}) {
      // One compressed block holding the first record; the second record never comes.
      std::string stream = record("a.txt", 0, "hello");
      stream = le32(static_cast<std::uint32_t>(stream.size())) + stream;
      const std::string coded = deflateStream(stream.data(), stream.size());
      Built b;
      b.region = le32(static_cast<std::uint32_t>(coded.size())) + le32(payloadChecksum(coded)) + coded + c.tail;
      // Asking for two records makes the reader go on to the tail; with one, next() would never
      // need a second block.
      b.settings.fileCount = 2;
      b.settings.fileSizes = {5, 5};
      b.settings.compressed = true;
      b.settings.blocksAhead = ahead;
      EXPECT_EQ(readAll(b), c.code) << c.tail.size() << " tail bytes, ahead " << ahead;
    }
  }
}

TEST(Archive, RegionChecksComeFirst) {
  const ArchiveImage image = test::sampleArchive(test::sampleFiles(), {});
  std::string region = image.region;
  {
    // The settings still hold the full size, so a source one byte shorter fails on size before any
    // checksum is compared.
    MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(region.data()), region.size() - 1);
    ArchiveReader reader(source, settingsFor(image, true, nullptr));
    EXPECT_EQ(reader.open(), corrupt::kArchiveRegionSize);
  }
  // The first byte belongs to a block's length, which has codes of its own. Getting the region
  // checksum code there, with no block decoded, shows that the whole region is judged before any
  // head is used.
  for (std::size_t at : {std::size_t{0}, region.size() / 2, region.size() - 1}) {
    std::string damaged = region;
    damaged[at] ^= 0x10;
    MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(damaged.data()), damaged.size());
    ArchiveReader reader(source, settingsFor(image, true, nullptr));
    EXPECT_EQ(reader.open(), corrupt::kArchiveChecksum) << at;
    EXPECT_EQ(reader.blocksDecoded(), 0);
    // A caller that goes straight to the records meets the same check first.
    ArchiveReader direct(source, settingsFor(image, true, nullptr));
    FileRecord r;
    EXPECT_EQ(direct.next(r), corrupt::kArchiveChecksum) << at;
    EXPECT_EQ(direct.blocksDecoded(), 0);
  }
}

// A source that is not in memory: the checksum is taken in pieces and blocks are read on demand.
class PiecewiseSource : public ArchiveSource {
 public:
  // Keeps a reference, so the string must outlive the source.
  explicit PiecewiseSource(const std::string& bytes) : bytes_(bytes) {}
  std::uint64_t size() const override { return bytes_.size(); }
  bool read(std::uint64_t offset, void* destination, std::size_t n) override {
    // Refuses a read that reaches beyond byte failAt_, even one starting later. With failAt_ at
    // 10, reading 10 bytes from 0 works and reading 11 fails.
    if (failAt_ >= 0 && static_cast<std::uint64_t>(failAt_) < offset + n) return false;
    if (offset + n > bytes_.size()) return false;
    std::memcpy(destination, bytes_.data() + offset, n);
    return true;
  }
  // A negative value means no read is made to fail.
  long long failAt_ = -1;

 private:
  const std::string& bytes_;
};

TEST(Archive, FileSourceReadsTheSameRecordsAndReportsReadFailures) {
  ArchiveWriterOptions options;
  // The 70,000-byte file covers at least seven blocks of this size, so one record needs several
  // separate reads.
  options.blockSize = 10000;
  const auto files = test::sampleFiles();
  const ArchiveImage image = test::sampleArchive(files, options);
  PiecewiseSource source(image.region);
  ArchiveReader reader(source, settingsFor(image, true, nullptr));
  ASSERT_EQ(reader.open(), 0);
  for (const auto& f : files) {
    FileRecord r;
    ASSERT_EQ(reader.next(r), 0);
    EXPECT_EQ(r.dataView(), f.data);
  }
  EXPECT_EQ(reader.finish(), 0);

  PiecewiseSource failing(image.region);
  failing.failAt_ = 10;
  ArchiveReader broken(failing, settingsFor(image, true, nullptr));
  // Taking the checksum needs the whole region, so the failure already shows in open().
  // readFailed() tells it apart from a damaged archive.
  EXPECT_NE(broken.open(), 0);
  EXPECT_TRUE(broken.readFailed());
}

}  // namespace
}  // namespace rp
