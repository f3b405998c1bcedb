// The payload header, the whole payload's writer and reader, and the executable's own headers.
#include <gtest/gtest.h>

#include <cstring>

#include "payload/archive_reader.h"
#include "payload/configuration_writer.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_checksum.h"
#include "payload/payload_header.h"
#include "payload/payload_reader.h"
#include "tests/payload/payload_samples.h"

namespace rp {
namespace {

// Tests the payload from its first byte to the executable around it. Small headers are put
// together byte by byte and read back, to pin the field order, the limits and the code each fault
// gives. Whole payloads go through writePayload and readPayload, and the archive is then read
// using the header, flags and cipher which that call filled in. The last group builds tiny
// executable images to check section lookup, the stub checksum and the removal of the payload
// section. The message test swaps the shared language tables and puts them back.
std::string le32(std::uint32_t v) {
  std::string s(4, '\0');
  std::memcpy(s.data(), &v, 4);
  return s;
}

// The pointer is valid only as long as the string is. A temporary passed here lasts until the end
// of the full expression, which is enough for a single call.
const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// A header made field by field, for the limit tests.
struct RawHeader {
  std::string version = "38.0";
  std::uint32_t flags2 = 0;
  // Matches the four bytes in the block below, so an unchanged RawHeader is valid and each limit
  // test breaks one thing.
  std::int32_t blockSize = 4;
  std::int32_t payloadSize = 0;
  // Kept apart from the size list, so a test can announce more files than the table holds.
  std::int32_t fileCount = 0;
  std::int32_t archiveSize = 0;
  std::vector<std::int32_t> sizes;
  // The reader expects these eight bytes only when the flag word has the enciphered bit, so a test
  // sets both together.
  std::string key;
  std::string block = "BLK!";
  std::string bytes() const {
    // The version text ends with a zero byte, and eight 4-byte words follow it. The fixed 1, 2 and
    // 3 are the configuration, stub and archive checksums, distinct so that swapped fields show
    // up.
    std::string out = le32(kPayloadMagic) + version + '\0' + le32(flags2) + le32(static_cast<std::uint32_t>(blockSize)) +
                      le32(1) + le32(2) + le32(static_cast<std::uint32_t>(payloadSize)) +
                      le32(static_cast<std::uint32_t>(fileCount)) + le32(static_cast<std::uint32_t>(archiveSize)) + le32(3);
    for (auto s : sizes) out += le32(static_cast<std::uint32_t>(s));
    // The key lies between the file sizes and the configuration block, and takes no room when it
    // is empty.
    return out + key + block;
  }
};

HeaderReadResult readRaw(const RawHeader& raw, PayloadHeader& h) {
  const std::string bytes = raw.bytes();
  return readPayloadHeader(bytesOf(bytes), bytes.size(), h);
}

TEST(PayloadHeader, FieldsAndOffsets) {
  RawHeader raw;
  // The extra bit 0x20 checks that the flag word is handed on whole.
  raw.flags2 = flags2::kEnciphered | 0x20;
  raw.fileCount = 2;
  // 0 and 0x40000000 are both accepted; one step beyond either end is refused in the limits test.
  raw.sizes = {0, 0x40000000};
  raw.key = "KEYBYTES";
  PayloadHeader h;
  ASSERT_TRUE(readRaw(raw, h).ok());
  EXPECT_EQ(h.version, "38.0");
  EXPECT_EQ(h.productFlags2.bits, flags2::kEnciphered | 0x20);
  EXPECT_EQ(h.configurationChecksum, 1u);
  EXPECT_EQ(h.stubChecksum, 2u);
  EXPECT_EQ(h.archiveChecksum, 3u);
  EXPECT_EQ(h.fileSizes, (std::vector<std::int32_t>{0, 0x40000000}));
  EXPECT_EQ(std::string(h.cipherKey.begin(), h.cipherKey.end()), "KEYBYTES");
  // Magic 4, version 5, eight words 32, two file sizes 8 and key 8 put the block at 57, and its
  // four bytes put the archive at 61.
  EXPECT_EQ(h.configurationBlockOffset, 4 + 5 + 4 * 8 + 8u + 8u);
  EXPECT_EQ(h.archiveOffset, h.configurationBlockOffset + 4);
}

TEST(PayloadHeader, LimitsGiveTheirCodes) {
  // The lambdas capture nothing, so they convert to plain function pointers, and each case changes
  // its own fresh header.
  struct Case { const char* what; void (*change)(RawHeader&); int code; };
  const Case cases[] = {
      {"block size 0", [](RawHeader& r) { r.blockSize = 0; }, corrupt::kConfigurationBlockSize},
      {"block size 52,428,800", [](RawHeader& r) { r.blockSize = 52428800; }, corrupt::kConfigurationBlockSize},
      {"block past the section", [](RawHeader& r) { r.blockSize = 5; }, corrupt::kConfigurationBlockSize},
      {"negative payload size", [](RawHeader& r) { r.payloadSize = -1; }, corrupt::kPayloadSize},
      {"negative file count", [](RawHeader& r) { r.fileCount = -1; }, corrupt::kFileCount},
      {"negative archive size", [](RawHeader& r) { r.archiveSize = -1; }, corrupt::kArchiveSize},
      {"file size -1", [](RawHeader& r) { r.fileCount = 1; r.sizes = {-1}; }, corrupt::kFileSizeTable},
      {"file size too large", [](RawHeader& r) { r.fileCount = 1; r.sizes = {0x40000001}; }, corrupt::kFileSizeTable},
      {"file table past the section", [](RawHeader& r) { r.fileCount = 1000; r.block.clear(); r.blockSize = 1; },
       corrupt::kFileSizeTable},
      {"key past the section", [](RawHeader& r) { r.flags2 = flags2::kEnciphered; r.block = "ab"; r.blockSize = 1; },
       corrupt::kConfigurationBlockSize},
  };
  for (const auto& c : cases) {
    RawHeader raw;
    c.change(raw);
    PayloadHeader h;
    EXPECT_EQ(readRaw(raw, h).corruptCode, c.code) << c.what;
  }
  // A block that ends exactly at the section's end is accepted, where the case with size 5 ran one
  // byte over.
  RawHeader largest;
  largest.blockSize = 4;
  PayloadHeader h;
  EXPECT_TRUE(readRaw(largest, h).ok());

  std::string wrongMagic = RawHeader{}.bytes();
  // One flipped bit in the first byte is enough to refuse the magic.
  wrongMagic[0] ^= 1;
  EXPECT_EQ(readPayloadHeader(bytesOf(wrongMagic), wrongMagic.size(), h).corruptCode, corrupt::kMagic);
}

TEST(PayloadHeader, VersionTexts) {
  // Versions compare by number, so extra zeros make no difference.
  for (const char* accepted : {"38.0", "38.00", "038.0"}) {
    RawHeader raw;
    raw.version = accepted;
    PayloadHeader h;
    EXPECT_TRUE(readRaw(raw, h).ok()) << accepted;
  }
  // Another version is reported by its own flag with a corrupt code of 0, because it calls for a
  // different message than damage does. The text is still stored in the header so that the message
  // can quote it.
  for (const char* refused : {"38.1", "38", "38.0a", "37.9", ""}) {
    RawHeader raw;
    raw.version = refused;
    PayloadHeader h;
    const HeaderReadResult r = readRaw(raw, h);
    EXPECT_TRUE(r.versionMismatch) << refused;
    EXPECT_EQ(r.corruptCode, 0);
    EXPECT_EQ(h.version, refused);
  }
  // The second argument is the version found in the payload; the installer's own 38.0 is supplied
  // by the function.
  EXPECT_EQ(versionMismatchMessage("Ramparton Setup", "38.1"),
            "The installer version (38.0) does not match the version of Ramparton Setup (38.1).  Close all "
            "applications and reinstall Ramparton Setup.");
}

TEST(PayloadHeader, EveryTruncationIsACleanCode) {
  RawHeader raw;
  raw.flags2 = flags2::kEnciphered;
  raw.fileCount = 3;
  raw.sizes = {1, 2, 3};
  raw.key = "12345678";
  const std::string bytes = raw.bytes();
  PayloadHeader h;
  ASSERT_TRUE(readPayloadHeader(bytesOf(bytes), bytes.size(), h).ok());
  // The block comes last, so losing even one byte makes it overrun. A cut inside the version text
  // must also give a code: after 6 bytes only 38 is left, without its zero byte, and that must not
  // pass for another version.
  for (std::size_t n = 0; n < bytes.size(); ++n) {
    // Copy so that a read past `n` would be a heap overflow the sanitizers report.
    std::string cut = bytes.substr(0, n);
    const HeaderReadResult r = readPayloadHeader(bytesOf(cut), cut.size(), h);
    EXPECT_NE(r.corruptCode, 0) << n;
  }
}

TEST(PayloadHeader, CorruptInstallerTexts) {
  EXPECT_EQ(corruptInstallerDefaultText(47),
            "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
            "caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
            "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
            "viruses.\r\n\r\nError code: 47");
  // The message functions read the shared tables, so they are copied here and restored on the last
  // line. EXPECT checks carry on after a failure, so that line is still reached.
  LanguageTables saved = languageTables();
  languageTables() = test::sampleLanguages();
  languageTables().productName = u"App";
  languageTables().loaded = true;
  EXPECT_EQ(corruptInstallerMessage(25), u"Broken App installer, code 25");
  // Row 13 holds the translated message. Once it is empty the built-in English text takes over,
  // and its first sentence is the 37 characters compared below.
  languageTables().strings[13][0].clear();
  EXPECT_EQ(corruptInstallerMessage(25).substr(0, 37), u"This installation program is corrupt.");
  languageTables() = saved;
}

// ---- the whole payload --------------------------------------------------------------------------

struct Coding {
  bool enciphered;
  bool compressed;
};

// Runs the test below once for each of the four combinations of enciphering and compression.
class PayloadRoundTrip : public ::testing::TestWithParam<Coding> {};

TEST_P(PayloadRoundTrip, HeaderConfigurationAndArchiveReadBack) {
  const Coding coding = GetParam();
  const std::array<std::uint8_t, 8> key = {9, 8, 7, 6, 5, 4, 3, 2};
  PayloadCipher writerCipher;
  writerCipher.setKey(key.data(), key.size());
  ConfigurationRecord record = test::fullRecord();
  // The reader takes its archive settings from this flag, so it has to agree with the way the
  // archive is written below. Both branches force it, whatever fullRecord had set.
  record.productFlags.flags = coding.compressed ? (record.productFlags.flags | flags::kCompressedArchive)
                                                : (record.productFlags.flags & ~flags::kCompressedArchive);
  ArchiveWriterOptions archiveOptions;
  archiveOptions.compressed = coding.compressed;
  // The archive is enciphered before the payload is put together, so this cipher must use the same
  // key that is later passed in the payload options.
  archiveOptions.cipher = coding.enciphered ? &writerCipher : nullptr;
  archiveOptions.blockSize = 4096;
  const auto files = test::sampleFiles();
  const ArchiveImage archive = test::sampleArchive(files, archiveOptions);
  PayloadWriterOptions options;
  // Only this bit is asked for. The enciphered bit checked below has to come from the writer,
  // which is given just a key.
  options.productFlags2.bits = flags2::kUninstallerFromImage;
  if (coding.enciphered) options.cipherKey = key;
  options.stubChecksum = 0x11223344;
  PayloadImage image = writePayload(record, test::sampleLanguages(), archive, options);

  PayloadHeader header;
  ConfigurationRecord read;
  LanguageTables languages;
  // Left without a key on purpose: readPayload must set it from the header's key, since the
  // archive reader uses it afterwards.
  PayloadCipher cipher;
  ConfigurationContext context;
  const PayloadReadResult result = readPayload(bytesOf(image.bytes), image.bytes.size(), context, header, read, languages, cipher);
  ASSERT_TRUE(result.ok()) << result.corruptCode;
  EXPECT_EQ(header.productFlags2.has(flags2::kEnciphered), coding.enciphered);
  EXPECT_TRUE(header.productFlags2.has(flags2::kUninstallerFromImage));
  EXPECT_EQ(header.stubChecksum, 0x11223344u);
  EXPECT_EQ(header.payloadSize, static_cast<std::int32_t>(image.bytes.size()));
  EXPECT_EQ(header.archiveOffset, image.archiveOffset);
  EXPECT_EQ(read.fileAssociations, record.fileAssociations);
  EXPECT_EQ(languages.strings.size(), 120u);

  // The archive region runs from archiveOffset to the end given by payloadSize, not to the end of
  // the buffer.
  MemoryArchiveSource source(bytesOf(image.bytes) + header.archiveOffset,
                             static_cast<std::size_t>(header.payloadSize) - header.archiveOffset);
  ArchiveReader reader(source, ArchiveSettings::from(header, read.productFlags, &cipher, false));
  ASSERT_EQ(reader.open(), 0);
  // Records come back one after another in the order they were written, so each next call is
  // paired with its source file, and finish follows the last.
  for (const auto& f : files) {
    FileRecord r;
    ASSERT_EQ(reader.next(r), 0);
    EXPECT_EQ(r.name, f.name);
    EXPECT_EQ(r.dataView(), f.data);
  }
  EXPECT_EQ(reader.finish(), 0);

  // Changes the field inside finished bytes. The header still reads without an error, so this
  // checksum can be filled in after everything else is written.
  patchStubChecksum(image, 0xCAFEBABE);
  ASSERT_TRUE(readPayloadHeader(bytesOf(image.bytes), image.bytes.size(), header).ok());
  EXPECT_EQ(header.stubChecksum, 0xCAFEBABEu);
}

INSTANTIATE_TEST_SUITE_P(Codings, PayloadRoundTrip,
                         ::testing::Values(Coding{false, false}, Coding{false, true}, Coding{true, false},
                                           Coding{true, true}));

// Output must depend on the inputs alone; anything that varies between runs, such as a time or
// random padding, would break this.
TEST(Payload, SameInputsGiveTheSameBytes) {
  const std::array<std::uint8_t, 8> key = {1, 2, 3, 4, 5, 6, 7, 8};
  PayloadCipher c;
  c.setKey(key.data(), 8);
  ArchiveWriterOptions archiveOptions;
  archiveOptions.cipher = &c;
  PayloadWriterOptions options;
  options.cipherKey = key;
  const auto a = writePayload(test::fullRecord(), test::sampleLanguages(), test::sampleArchive(test::sampleFiles(), archiveOptions), options);
  const auto b = writePayload(test::fullRecord(), test::sampleLanguages(), test::sampleArchive(test::sampleFiles(), archiveOptions), options);
  EXPECT_EQ(a.bytes, b.bytes);
}

TEST(Payload, DifferentDataUnderTheSameChecksumFailsWith25) {
  // A valid zlib stream of other data, masked with the header's checksum, inflates and then fails
  // the checksum test.
  const ArchiveImage archive = test::sampleArchive({}, {});
  PayloadImage image = writePayload(test::fullRecord(), test::sampleLanguages(), archive, {});
  PayloadHeader header;
  ASSERT_TRUE(readPayloadHeader(bytesOf(image.bytes), image.bytes.size(), header).ok());
  ConfigurationRecord other = test::fullRecord();
  // One different field is enough to give the stream another checksum.
  other.DisplayName = u"Else";
  const std::string stream = writeConfigurationStream(other, test::sampleLanguages());
  std::string block = deflateStream(stream.data(), stream.size());
  // Using the original header's checksum as the mask lets the block unmask and inflate properly,
  // so only the comparison with the stored checksum can fail.
  maskBlock(block, header.configurationChecksum);
  std::string rebuilt = image.bytes.substr(0, header.configurationBlockOffset);
  // The block size field is at 13, after the magic (4), the version with its zero byte (5) and the
  // flag word (4). It must match the new block or the size check would fail first.
  rebuilt.replace(4 + 5 + 4, 4, le32(static_cast<std::uint32_t>(block.size())));
  rebuilt += block;
  ConfigurationContext context;
  ConfigurationRecord r;
  LanguageTables l;
  PayloadCipher c;
  EXPECT_EQ(readPayload(bytesOf(rebuilt), rebuilt.size(), context, header, r, l, c).corruptCode,
            corrupt::kConfigurationChecksum);
}

// ---- the executable's own headers ---------------------------------------------------------------

// A minimal image: DOS header, PE header, optional header of 224 bytes, `names` sections.
std::string fakeImage(const std::vector<std::string>& names, std::uint32_t lfanew = 0x80) {
  // The section table follows the 24-byte signature and file header and the 224-byte optional
  // header, with 40 bytes for each section.
  const std::size_t tableEnd = lfanew + 24 + 224 + 40 * names.size();
  // Headers take 0x400 bytes, or the next multiple of 0x200 when the table is longer. With 99
  // sections it ends at 4336, which rounds up to 4608.
  const std::uint32_t headerSize = tableEnd <= 0x400 ? 0x400 : static_cast<std::uint32_t>((tableEnd + 0x1FF) / 0x200 * 0x200);
  std::string file(headerSize, '\0');
  file[0] = 'M';
  file[1] = 'Z';
  // Offset 60 holds the position of the PE header. Two bytes are enough for the values used, and
  // the upper half stays zero.
  std::memcpy(&file[60], &lfanew, 2);
  std::memcpy(&file[lfanew], "PE\0\0", 4);
  const std::uint16_t count = static_cast<std::uint16_t>(names.size());
  std::memcpy(&file[lfanew + 6], &count, 2);
  const std::uint16_t optional = 224;
  // The size of the optional header, which a reader needs to find the section table behind it.
  std::memcpy(&file[lfanew + 20], &optional, 2);
  const std::uint32_t initialised = 0x5000, image = 0x8000;
  // Offsets 32 and 80 from the PE header are the initialised data size and the image size, the two
  // totals that removing a section must lower.
  std::memcpy(&file[lfanew + 32], &initialised, 4);
  std::memcpy(&file[lfanew + 80], &image, 4);
  for (std::size_t i = 0; i < names.size(); ++i) {
    char* e = &file[lfanew + 24 + optional + 40 * i];
    // The name field is eight bytes; shorter names keep the zero fill behind them.
    std::memcpy(e, names[i].data(), std::min<std::size_t>(8, names[i].size()));
    // Sections lie back to back in the file, 0x200 bytes each, and 0x1000 apart in memory.
    const std::uint32_t va = 0x1000 * static_cast<std::uint32_t>(i + 1), size = 0x200,
                        raw = headerSize + 0x200 * static_cast<std::uint32_t>(i);
    std::memcpy(e + 8, &size, 4);
    std::memcpy(e + 12, &va, 4);
    std::memcpy(e + 16, &size, 4);
    std::memcpy(e + 20, &raw, 4);
  }
  file.resize(headerSize + 0x200 * names.size(), 'd');
  return file;
}

TEST(ImageLayout, FindsOnlyTheExactSectionName) {
  ImageLayout layout;
  // A longer name with the same start and a name in other case must both be passed over, which
  // leaves the index at -1.
  std::string file = fakeImage({".text", ".setupx", ".SETUP", ".data"});
  ASSERT_EQ(readImageLayout(bytesOf(file), file.size(), layout), 0);
  EXPECT_EQ(layout.setupIndex, -1);
  // Of two sections with the exact name, the first is taken.
  file = fakeImage({".text", ".setupx", ".setup", ".setup"});
  ASSERT_EQ(readImageLayout(bytesOf(file), file.size(), layout), 0);
  EXPECT_EQ(layout.setupIndex, 2);
  // Headers of 0x400 plus two sections of 0x200 each.
  EXPECT_EQ(layout.sections[2].rawOffset, 0x800u);
}

TEST(ImageLayout, HeaderLimits) {
  ImageLayout layout;
  // Thirty bytes end before offset 60, so the position of the PE header can't be read at all.
  EXPECT_EQ(readImageLayout(bytesOf(std::string(30, 'x')), 30, layout), corrupt::kLfanew);
  for (std::uint32_t lfanew : {63u, 4097u}) {
    std::string file = fakeImage({"a", "b", "c", "d"}, 0x80);
    // Only the stored position changes; the PE header itself stays at 0x80.
    std::memcpy(&file[60], &lfanew, 2);
    EXPECT_EQ(readImageLayout(bytesOf(file), file.size(), layout), corrupt::kLfanew) << lfanew;
  }
  // Three sections are refused, while images with four read without an error; at the upper end 99
  // pass and 100 don't.
  EXPECT_EQ(readImageLayout(bytesOf(fakeImage({"a", "b", "c"})), fakeImage({"a", "b", "c"}).size(), layout),
            corrupt::kSectionCount);
  std::string many = fakeImage(std::vector<std::string>(99, "s"));
  EXPECT_EQ(readImageLayout(bytesOf(many), many.size(), layout), 0);
  std::string tooMany = fakeImage(std::vector<std::string>(100, "s"));
  EXPECT_EQ(readImageLayout(bytesOf(tooMany), tooMany.size(), layout), corrupt::kSectionCount);
  // The count takes bytes 6 and 7 of the PE header, so this cut goes through the middle of it.
  std::string cut = fakeImage({"a", "b", "c", "d"}).substr(0, 0x80 + 7);
  EXPECT_EQ(readImageLayout(bytesOf(cut), cut.size(), layout), corrupt::kSectionCount);
}

TEST(ImageLayout, StubChecksumLeavesOutTimeStampAndImageChecksum) {
  std::string file = fakeImage({".text", ".rdata", ".data", ".setup"});
  const std::uint32_t lfanew = 0x80;
  // Headers of 0x400 and three sections of 0x200 end at 0xA00, where the .setup data starts, so
  // the payload is not part of the sum.
  const std::string headers = file.substr(0, 0xA00);
  const std::uint32_t sum = stubChecksum(bytesOf(headers), headers.size(), lfanew);
  std::string stamped = headers;
  // Both fields, at 8 and 88 from the PE header, may change without altering the sum.
  stamped[lfanew + 8] ^= 0x55;   // file time stamp
  stamped[lfanew + 88] ^= 0x55;  // image checksum
  EXPECT_EQ(stubChecksum(bytesOf(stamped), stamped.size(), lfanew), sum);
  std::string code = headers;
  // The first section covers 0x400 to 0x5FF, so a single changed bit there has to show.
  code[0x500] ^= 1;  // a byte of the first section
  EXPECT_NE(stubChecksum(bytesOf(code), code.size(), lfanew), sum);
}

TEST(ImageLayout, UninstallerImageDropsThePayloadSection) {
  // Five sections are needed, because removing one leaves four, the smallest count the other tests
  // see accepted.
  std::string file = fakeImage({".text", ".rdata", ".setup", ".rsrc", ".reloc"});
  ImageLayout layout;
  ASSERT_EQ(readImageLayout(bytesOf(file), file.size(), layout), 0);
  const SectionEntry& setup = layout.sections[2];
  // The image is rebuilt from the bytes before the payload section and the bytes after it; the
  // section's own data is never handed over.
  const std::string headers = file.substr(0, setup.rawOffset);
  const std::string trailing = file.substr(setup.rawOffset + setup.rawSize);
  std::string image;
  ASSERT_TRUE(buildUninstallerImage(headers, trailing, layout, image));
  EXPECT_EQ(image.size(), file.size() - setup.rawSize);
  ImageLayout after;
  ASSERT_EQ(readImageLayout(bytesOf(image), image.size(), after), 0);
  EXPECT_EQ(after.sectionCount, 4);
  EXPECT_EQ(after.setupIndex, -1);
  EXPECT_EQ(after.sections[2].name, ".rsrc");
  EXPECT_EQ(after.sections[3].name, ".reloc");
  // Sections behind the removed one move forward by its raw size, from 0xA00 to 0x800 and from
  // 0xC00 to 0xA00.
  EXPECT_EQ(after.sections[2].rawOffset, 0xA00u - 0x200u);
  EXPECT_EQ(after.sections[3].rawOffset, 0xC00u - 0x200u);
  std::uint32_t initialised, sizeOfImage;
  std::memcpy(&initialised, &image[0x80 + 32], 4);
  std::memcpy(&sizeOfImage, &image[0x80 + 80], 4);
  // Both totals drop by the removed section's 0x200 bytes.
  EXPECT_EQ(initialised, 0x5000u - 0x200u);
  EXPECT_EQ(sizeOfImage, 0x8000u - 0x200u);
  // The moved section's bytes lie where its entry now points.
  EXPECT_EQ(image.substr(after.sections[2].rawOffset, 0x400), file.substr(0xA00, 0x400));
}

}  // namespace
}  // namespace rp
