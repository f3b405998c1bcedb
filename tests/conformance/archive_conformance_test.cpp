// The project's archive reader fed with archives from the reference encoder: record fields, block
// coding, records across blocks, and every check with its corrupt code.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payload/archive.h"
#include "payload/archive_reader.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_decoding.h"
#include "tests/conformance/reference_payload_encoder.h"

namespace rp::conformance {
namespace {

// Encodes small archives with the reference encoder, reads them back through ArchiveReader and
// compares the records and the integer codes. The tests go through readArchive, which runs open,
// next for each record and then finish, stops at the first code other than 0 and collects what it
// saw in a Read. expectRecords checks such a Read against the RefFile list that was encoded. Tests
// of damage build a region by hand with archiveBlock and hand it to readArchive in place of an
// encoded one. The key below is shared by the reader's PayloadCipher and the encoder's
// ReferenceBlowfish, so both sides depend on the same eight bytes.
const std::string kKey = std::string("\xA1\xB2\xC3\xD4\xE5\xF6\x07\x18", 8);

std::vector<RefFile> sampleFiles() {
  std::vector<RefFile> files(5);
  files[0].name = "bin\\tool.exe";
  files[0].kind = 0;
  // The value is 0x2F. expectRecords takes the overwrite mode from bits 2 to 4: 0x2F >> 2 is 11,
  // and 11 & 7 is 3, so the neighbouring bit 0x20 must not leak into the mode.
  files[0].flags = 0x1 | 0x2 | (3 << 2) | 0x20;
  files[0].attributes = 0x21;
  files[0].time = {2023, 12, 31, 22, 1, 2};
  // Two bytes of UTF-8 here, but a single byte 0xE9 in the arguments below. Both are compared byte
  // for byte, so a reader that converted either text would fail.
  files[0].info = "Tool \xC3\xA9";
  files[0].icon = "tool.ico";
  files[0].arguments = "-x \xE9";
  files[0].destination = u"%Desktop%\\Sub\u00e9";
  files[0].workingFolder = "|\xC3\xA9work";
  // 31 is odd, so i * 31 runs through all 256 byte values in each stretch of 256 bytes. The data
  // therefore holds zero bytes and bytes above 0x7F.
  for (int i = 0; i < 3000; ++i) files[0].data += static_cast<char>(i * 31);
  files[1].name = "empty.dat";
  files[1].kind = 9;
  files[1].flags = 0x40;
  // An hour of -1 must come back as -1, which shows that the time fields are read as signed
  // numbers.
  files[1].time = {0, 0, 0, -1, 0, 0};
  files[1].info = "1.2.3.4";
  files[2].name = "setup.msi";
  files[2].kind = 11;
  files[2].flags = 0x80;
  // Differs from 2, the level expected in silent mode, so the two cases of expectRecords can be
  // told apart.
  files[2].packageUiLevel = 5;
  files[2].data = "MSI";
  files[3].name = "panel.cpl";
  files[3].kind = 12;
  files[3].info = "Panel";
  files[3].arguments = "/open";
  files[3].workingFolder = "{11111111-2222-3333-4444-555555555555}";
  // Longer than 65535 bytes, so a length kept in 16 bits would be cut to 4464.
  files[3].data = std::string(70000, 'p');
  files[4].name = "font.ttf";
  files[4].kind = 4;
  files[4].flags = 0x2;  // icon present with only the Start-menu bit
  files[4].icon = "f.ico";
  files[4].info = "Face";
  files[4].data = "TTF";
  return files;
}

// The codes start at -1, a value for "not reached": after a failed open or next, finishCode is
// still -1 and cannot be taken for success.
struct Read {
  int openCode = -1;
  std::vector<int> codes;
  int finishCode = -1;
  std::vector<FileRecord> records;
  std::vector<std::string> data;
};

// Reads `fileCount` records (default: every file) and then finishes.
Read readArchive(const EncodedArchive& a, bool compressed, bool enciphered, bool silent = false,
                 std::optional<std::int32_t> fileCount = {}, std::optional<std::vector<std::int32_t>> sizes = {},
                 std::optional<std::int32_t> archiveSize = {}, std::optional<std::uint32_t> checksum = {},
                 std::optional<std::string> region = {}) {
  // The settings hold a pointer to this cipher, so it is declared before the reader and outlives
  // it. It gets its key even when enciphered is false; the pointer is then null.
  PayloadCipher cipher;
  cipher.setKey(kKey.data(), kKey.size());
  ArchiveSettings s;
  s.fileCount = fileCount ? *fileCount : static_cast<std::int32_t>(a.fileSizes.size());
  const std::string& bytes = region ? *region : a.region;
  // The default is the size of a.region, not of the override. A caller that passes a region of
  // another length has to pass archiveSize too, or open reports a length mismatch.
  s.archiveSize = archiveSize ? *archiveSize : static_cast<std::int32_t>(a.region.size());
  // By default the checksum is taken over the bytes really read, so a damaged region passes open
  // and its damage is met later, in next.
  s.archiveChecksum = checksum ? *checksum : referenceChecksum(bytes);
  s.fileSizes = sizes ? *sizes : a.fileSizes;
  s.compressed = compressed;
  s.cipher = enciphered ? &cipher : nullptr;
  s.silent = silent;
  MemoryArchiveSource source(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
  ArchiveReader reader(source, s);
  Read r;
  r.openCode = reader.open();
  // With a failed open, codes stays empty. Several tests rely on this and treat a non-empty codes
  // as proof that open succeeded.
  if (r.openCode != 0) return r;
  for (std::int32_t i = 0; i < s.fileCount; ++i) {
    FileRecord record;
    const int code = reader.next(record);
    // The code is stored before the test below, so the last entry of codes is the failing one and
    // records is then one shorter than codes.
    r.codes.push_back(code);
    if (code != 0) return r;
    r.data.emplace_back(record.dataView());
    // The bytes were just copied into r.data. Clearing the pointer keeps the saved record from
    // referring to data of the reader, which is destroyed on return.
    record.data = nullptr;
    r.records.push_back(record);
  }
  r.finishCode = reader.finish();
  return r;
}

// The size test is an ASSERT because the loop indexes r.records and r.data by the positions in
// files. It leaves this function only; the calling test goes on.
void expectRecords(const Read& r, const std::vector<RefFile>& files, bool silent) {
  ASSERT_EQ(r.records.size(), files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    const FileRecord& got = r.records[i];
    const RefFile& f = files[i];
    EXPECT_EQ(got.name, f.name) << i;
    EXPECT_EQ(got.kind, f.kind) << i;
    EXPECT_EQ(got.flags, f.flags) << i;
    EXPECT_EQ(got.attributes, f.attributes) << i;
    EXPECT_EQ(got.timestamp.year, f.time[0]) << i;
    EXPECT_EQ(got.timestamp.month, f.time[1]) << i;
    EXPECT_EQ(got.timestamp.day, f.time[2]) << i;
    EXPECT_EQ(got.timestamp.hour, f.time[3]) << i;
    EXPECT_EQ(got.timestamp.minute, f.time[4]) << i;
    EXPECT_EQ(got.timestamp.second, f.time[5]) << i;
    EXPECT_EQ(got.info, f.info) << i;
    // The icon counts when either of the two low flag bits is set; with both clear the field must
    // be empty. The font sample has 0x2 alone and so tests the second bit by itself.
    EXPECT_EQ(got.icon, (f.flags & 3) ? f.icon : std::string()) << i;
    EXPECT_EQ(got.arguments, f.arguments) << i;
    EXPECT_EQ(got.destination, f.destination) << i;
    EXPECT_EQ(got.workingFolder, f.workingFolder) << i;
    if (f.kind == 11) {
      // In silent mode the reader replaces the stored level by 2, so the installer package sample
      // gives 2 instead of 5. Other kinds are not checked for this field.
      EXPECT_EQ(got.packageUiLevel, silent ? 2 : f.packageUiLevel) << i;
    }
    EXPECT_EQ(got.dataSize, f.data.size()) << i;
    EXPECT_EQ(r.data[i], f.data) << i;
    EXPECT_EQ(got.dataChecksum, referenceChecksum(f.data)) << i;
    EXPECT_EQ(got.overwriteMode(), static_cast<int>((f.flags >> 2) & 7)) << i;
  }
}

// Two settings of compression, two of the cipher and three block sizes give 12 archives, each read
// with silent off and on. Block sizes 1000 and 333 are smaller than the 3000 and 70000 data bytes
// of two samples.
TEST(ArchiveConformance, EveryFieldInEveryCoding) {
  const std::vector<RefFile> files = sampleFiles();
  ReferenceBlowfish bf;
  ASSERT_TRUE(bf.setKey(kKey));
  for (bool compressed : {false, true})
    for (bool enciphered : {false, true})
      for (std::size_t blockSize : {std::size_t(0), std::size_t(1000), std::size_t(333)}) {
        ArchiveOptions o;
        o.compress = compressed;
        o.cipher = enciphered ? &bf : nullptr;
        o.blockSize = blockSize;
        const EncodedArchive a = encodeArchive(files, o);
        for (bool silent : {false, true}) {
          const Read r = readArchive(a, compressed, enciphered, silent);
          SCOPED_TRACE(testing::Message() << "compressed " << compressed << " enciphered " << enciphered << " block "
                                          << blockSize << " blocks " << a.blockCount() << " silent " << silent);
          ASSERT_EQ(r.openCode, 0);
          // Parentheses make a vector of five zeros. This must hold before expectRecords runs,
          // since a failed next ends the reading early.
          ASSERT_EQ(r.codes, std::vector<int>(files.size(), 0));
          EXPECT_EQ(r.finishCode, 0);
          expectRecords(r, files, silent);
        }
      }
}

TEST(ArchiveConformance, RecordAcrossBlocksAndPrefixAtABlockEnd) {
  std::vector<RefFile> files(2);
  files[0].name = "first";
  files[0].data = std::string(100, 'a');
  files[1].name = "second";
  files[1].data = std::string(50, 'b');
  const std::string body0 = encodeFileRecordBody(files[0]);
  // Cuts: inside the first record's data twice (three blocks for one record), then exactly at the
  // end of the first record, so the second prefix starts a block; then inside the second record.
  const std::size_t end0 = 4 + body0.size();
  ArchiveOptions o;
  // Five cuts give six blocks. The fourth block, from end0 to end0 + 4, holds the second length
  // prefix and nothing else, so the body of that record starts in the next block.
  o.cuts = {10, 60, end0, end0 + 4, end0 + 20};
  const EncodedArchive a = encodeArchive(files, o);
  ASSERT_EQ(a.blockCount(), 6);
  const Read r = readArchive(a, false, false);
  ASSERT_EQ(r.openCode, 0);
  ASSERT_EQ(r.codes, (std::vector<int>{0, 0}));
  EXPECT_EQ(r.finishCode, 0);
  expectRecords(r, files, false);
}

TEST(ArchiveConformance, EmptyArchiveAndEmptyFile) {
  // No file sizes means a file count of 0, so next is not called and finish follows open directly.
  // Compression and cipher are on to show that an empty region is not decoded.
  const Read none = readArchive(EncodedArchive{}, true, true);
  EXPECT_EQ(none.openCode, 0);
  EXPECT_EQ(none.finishCode, 0);

  RefFile f;
  f.name = "zero";
  const EncodedArchive a = encodeArchive({f});
  const Read r = readArchive(a, false, false);
  ASSERT_EQ(r.codes, std::vector<int>{0});
  EXPECT_EQ(r.records[0].dataSize, 0u);
  // A literal is used instead of referenceChecksum, so this expectation does not depend on the
  // reference encoder.
  EXPECT_EQ(r.records[0].dataChecksum, 0x79E2BC9Du);
  EXPECT_EQ(r.finishCode, 0);
}

TEST(ArchiveConformance, KindsAndDestinationChoice) {
  // Kinds 0, 1 and 4 to 12 need no help. Kinds 2 and 3, and values outside 0 to 12, give 110
  // unless flag 0x40 is set or a destination is stored; 99 with destination "D" is accepted.
  struct Case {
    std::int32_t kind;
    std::uint32_t flags;
    std::u16string destination;
    int code;
  } cases[] = {
      {0, 0, u"", 0},     {1, 0, u"", 0},     {2, 0, u"", 110},   {3, 0, u"", 110},  {4, 0, u"", 0},
      {5, 0, u"", 0},     {6, 0, u"", 0},     {7, 0, u"", 0},     {8, 0, u"", 0},    {9, 0, u"", 0},
      {10, 0, u"", 0},    {11, 0, u"", 0},    {12, 0, u"", 0},    {13, 0, u"", 110}, {-1, 0, u"", 110},
      {2, 0x40, u"", 0},  {3, 0, u"C:\\x", 0}, {13, 0x40, u"", 0}, {99, 0, u"D", 0},
  };
  for (const Case& k : cases) {
    RefFile f;
    f.name = "k";
    f.kind = k.kind;
    f.flags = k.flags;
    f.destination = k.destination;
    f.data = "d";
    const Read r = readArchive(encodeArchive({f}), false, false);
    ASSERT_EQ(r.openCode, 0);
    // Braces make a vector with one element, the expected code. With parentheses k.code would be a
    // count, and 110 would mean 110 zeros.
    EXPECT_EQ(r.codes, std::vector<int>{k.code}) << k.kind << " " << k.flags;
  }
}

// Gives the record stream before it is put into blocks, so a test can wrap it with archiveBlock
// and choose a wrong length or checksum itself.
std::string recordStream(const std::vector<RefFile>& files) { return encodeArchive(files).recordStream; }

TEST(ArchiveConformance, ChecksGiveTheirCodes) {
  RefFile one;
  one.name = "one";
  one.data = "1111";
  RefFile two;
  two.name = "two";
  two.data = "22";
  const std::string stream1 = recordStream({one});
  const std::string stream2 = recordStream({one, two});
  ReferenceBlowfish bf;
  ASSERT_TRUE(bf.setKey(kKey));

  struct Case {
    const char* name;
    std::string region;
    std::vector<std::int32_t> sizes;
    bool compressed = false;
    bool enciphered = false;
    std::vector<int> codes;  // codes of next() in order; then finish
    int finish = 0;
  };
  RefFile unnamed = one;
  unnamed.name = "";
  RefFile badSum = one;
  // The block is built around the altered record, so the block checksum agrees and the fault shows
  // at the record's data: 100, not 62.
  badSum.dataChecksum = referenceChecksum(one.data) + 1;
  // The codes follow the reading steps: block length, extent and checksum (61, 63, 62), decoding
  // (60), record name, size and data (70, 71, 72, 100), then leftovers at finish (80, 83). For
  // instance, 12 bytes are not a multiple of the 8-byte Blowfish block. "Block left over" and
  // "second record in a later block" use the same region; only the announced sizes differ, {4}
  // against {4, 2}.
  std::vector<Case> cases = {
      {"sound", archiveBlock(stream1), {4}, false, false, {0}, 0},
      {"block length 0", archiveBlock("", 0) + archiveBlock(stream1), {4}, false, false, {61}},
      {"block length -1", archiveBlock(stream1, -1), {4}, false, false, {61}},
      {"block past region", archiveBlock(stream1, static_cast<std::int32_t>(stream1.size() + 1)), {4}, false, false, {63}},
      {"block checksum", archiveBlock(stream1, {}, referenceChecksum(stream1) ^ 0x100), {4}, false, false, {62}},
      {"not zlib", archiveBlock(stream1), {4}, true, false, {60}},
      {"truncated zlib", archiveBlock(referenceDeflate(stream1).substr(0, 6)), {4}, true, false, {60}},
      {"not whole cipher blocks", archiveBlock(stream1.substr(0, 12)), {4}, false, true, {60}},
      {"cipher trailer wrong", archiveBlock(bf.encipherPayload(stream1, -1, 1)), {4}, false, true, {60}},
      {"empty name", archiveBlock(recordStream({unnamed})), {4}, false, false, {70}},
      {"size -1", archiveBlock(stream1), {-1}, false, false, {71}},
      {"size above limit", archiveBlock(stream1), {0x40000001}, false, false, {72}},
      {"data checksum", archiveBlock(recordStream({badSum})), {4}, false, false, {100}},
      {"block left over", archiveBlock(stream1) + archiveBlock(recordStream({two})), {4}, false, false, {0}, 80},
      {"record bytes left over", archiveBlock(stream1 + "xyz"), {4}, false, false, {0}, 83},
      {"second record in a later block", archiveBlock(stream1) + archiveBlock(recordStream({two})), {4, 2}, false, false, {0, 0}, 0},
      {"records in one block", archiveBlock(stream2), {4, 2}, false, false, {0, 0}, 0},
  };
  for (const Case& k : cases) {
    ArchiveOptions none;
    EncodedArchive a;
    a.fileSizes = k.sizes;
    // The number of expected codes doubles as the file count. The region's size is passed because
    // a.region is empty, and the checksum is left to the default so that open succeeds.
    const Read r = readArchive(a, k.compressed, k.enciphered, false, static_cast<std::int32_t>(k.codes.size()), k.sizes,
                               static_cast<std::int32_t>(k.region.size()), {}, k.region);
    ASSERT_EQ(r.openCode, 0) << k.name;
    EXPECT_EQ(r.codes, k.codes) << k.name;
    // finish runs only after each next gave 0, so finishCode means something only then. back()
    // needs a non-empty codes list, which each case has.
    if (r.codes == k.codes && k.codes.back() == 0) {
      EXPECT_EQ(r.finishCode, k.finish) << k.name;
    }
  }
}

TEST(ArchiveConformance, RegionChecksComeFirst) {
  RefFile f;
  f.name = "f";
  f.data = "data";
  const EncodedArchive a = encodeArchive({f});
  // Region length differs from the archive size: 46 before anything else.
  EXPECT_EQ(readArchive(a, false, false, false, {}, {}, static_cast<std::int32_t>(a.region.size() + 1)).openCode, 46);
  EXPECT_EQ(readArchive(a, false, false, false, {}, {}, static_cast<std::int32_t>(a.region.size() - 1)).openCode, 46);
  EXPECT_EQ(checkArchiveRegionLength(10, 10), 0);
  EXPECT_EQ(checkArchiveRegionLength(11, 10), 46);
  EXPECT_EQ(checkArchiveRegionLength(9, 10), 46);
  // One flipped byte anywhere: 55 before the first record.
  for (std::size_t i = 0; i < a.region.size(); ++i) {
    // Flipping a bit keeps the length, so the size check passes. The checksum passed below is that
    // of the undamaged region, so the mismatch must be found by open.
    std::string damaged = a.region;
    damaged[i] = static_cast<char>(damaged[i] ^ 0x01);
    const Read r = readArchive(a, false, false, false, {}, {}, {}, referenceChecksum(a.region), damaged);
    EXPECT_EQ(r.openCode, 55) << i;
    EXPECT_TRUE(r.codes.empty());
  }
}

TEST(ArchiveConformance, LengthPrefixIsNotJoinedAcrossBlocks) {
  RefFile f;
  f.name = "f";
  f.data = "data";
  // The prefix is four bytes long, so these cuts split it after each inner byte. A record body may
  // continue in the next block, but its prefix may not. The test asks for some code other than 0,
  // not for a certain one.
  for (std::size_t cut : {1u, 2u, 3u}) {
    ArchiveOptions o;
    o.cuts = {cut};
    const EncodedArchive a = encodeArchive({f}, o);
    ASSERT_EQ(a.blockCount(), 2);
    const Read r = readArchive(a, false, false);
    ASSERT_EQ(r.openCode, 0);
    ASSERT_EQ(r.codes.size(), 1u) << cut;
    EXPECT_NE(r.codes[0], 0) << cut;
  }
}

TEST(ArchiveConformance, MoreFilesThanRecordsIsRefused) {
  RefFile f;
  f.name = "f";
  f.data = "data";
  const EncodedArchive a = encodeArchive({f});
  // Both announced sizes are valid and the region is unchanged, so the first record reads normally
  // and the second next fails because nothing is left.
  const Read r = readArchive(a, false, false, false, 2, std::vector<std::int32_t>{4, 4});
  ASSERT_EQ(r.codes.size(), 2u);
  EXPECT_EQ(r.codes[0], 0);
  EXPECT_NE(r.codes[1], 0);
}

TEST(ArchiveConformance, ShortRecordsAreRefusedNotOverread) {
  RefFile f;
  f.name = "name";
  f.info = "info";
  f.data = "0123456789";
  const std::string body = encodeFileRecordBody(f);
  // The prefix states the shortened length n and the block is built around it, so the outer checks
  // agree and the record itself has to be found short. The full length is left out of the loop
  // because that record is sound.
  for (std::size_t n = 0; n < body.size(); ++n) {
    ByteWriter w;
    w.i32(static_cast<std::int32_t>(n));
    w.raw(body.substr(0, n));
    const std::string region = archiveBlock(w.bytes);
    EncodedArchive a;
    a.fileSizes = {10};
    const Read r = readArchive(a, false, false, false, 1, std::vector<std::int32_t>{10},
                               static_cast<std::int32_t>(region.size()), {}, region);
    ASSERT_EQ(r.codes.size(), 1u) << n;
    EXPECT_NE(r.codes[0], 0) << n;
  }
}

TEST(ArchiveConformance, ImpossibleRecordLengthsAreRefused) {
  // Only 40 bytes follow the prefix. The values cover negative lengths, a positive one far too
  // large, and 0x7FFFFFFF, where adding even 1 leaves the signed 32-bit range.
  for (std::int32_t n : {-1, -0x7FFFFFFF, 0x7FFFFFFF, 0x40000000}) {
    ByteWriter w;
    w.i32(n);
    w.raw(std::string(40, 'x'));
    const std::string region = archiveBlock(w.bytes);
    EncodedArchive a;
    const Read r = readArchive(a, false, false, false, 1, std::vector<std::int32_t>{4},
                               static_cast<std::int32_t>(region.size()), {}, region);
    ASSERT_EQ(r.codes.size(), 1u) << n;
    EXPECT_NE(r.codes[0], 0) << n;
  }
}

}  // namespace
}  // namespace rp::conformance
