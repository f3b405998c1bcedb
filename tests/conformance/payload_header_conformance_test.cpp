// The project's header reader and configuration decoding fed with payloads from the reference
// encoder: field order and widths, the limits with their codes, the version rule and the coding.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "payload/compare_versions.h"
#include "payload/corrupt_codes.h"
#include "payload/payload_decoding.h"
#include "payload/payload_header.h"
#include "payload/payload_reader.h"
#include "tests/conformance/reference_payload_encoder.h"

namespace rp::conformance {
namespace {

// The pointer refers to the string's own buffer, so the string must outlive the call that uses it
// and stay unchanged meanwhile.
const std::uint8_t* bytesOf(const std::string& s) { return reinterpret_cast<const std::uint8_t*>(s.data()); }

// Every field but the product name keeps its default. The name is set so that a decoded record can
// be recognised later.
std::string minimalStream() {
  ReferenceConfiguration c;
  c.product = u"Header Test";
  return encodeConfigurationStream(c).bytes;
}

// The data lengths 5 and 1000 are what the header's file size table must hold. With default
// options the records are neither compressed nor enciphered.
EncodedArchive twoFileArchive() {
  RefFile a;
  a.name = "a.txt";
  a.data = "alpha";
  RefFile b;
  b.name = "b.bin";
  b.data = std::string(1000, '\x07');
  return encodeArchive({a, b});
}

TEST(PayloadHeaderConformance, FieldsInLayoutOrder) {
  const std::string stream = minimalStream();
  const EncodedArchive archive = twoFileArchive();
  // Bit 0x1000 adds the 8-byte cipher key after the file size table, so the two values cover the
  // layout with and without that field.
  for (std::uint32_t flags2 : {0x2000u, 0x1000u | 0x20u}) {
    PayloadOptions o;
    o.flags2 = flags2;
    o.stubChecksum = 0xCAFEBABEu;
    o.key = std::string("\x01\x23\x45\x67\x89\xAB\xCD\xEF", 8);
    const EncodedPayload p = encodePayload(stream, archive, o);
    PayloadHeader h;
    const HeaderReadResult r = readPayloadHeader(bytesOf(p.bytes), p.bytes.size(), h);
    ASSERT_TRUE(r.ok()) << r.corruptCode;
    EXPECT_EQ(h.magic, 0xA4F23DE5u);
    EXPECT_EQ(h.version, "38.0");
    EXPECT_EQ(h.productFlags2.bits, flags2);
    // The header holds the size of the coded block but the checksum of the plain stream, taken
    // before deflating and masking or enciphering.
    EXPECT_EQ(h.configurationBlockSize, static_cast<std::int32_t>(p.codedBlock.size()));
    EXPECT_EQ(h.configurationChecksum, referenceChecksum(stream));
    EXPECT_EQ(h.stubChecksum, 0xCAFEBABEu);
    EXPECT_EQ(h.payloadSize, static_cast<std::int32_t>(p.bytes.size()));
    EXPECT_EQ(h.fileCount, 2);
    EXPECT_EQ(h.archiveSize, static_cast<std::int32_t>(archive.region.size()));
    EXPECT_EQ(h.archiveChecksum, referenceChecksum(archive.region));
    EXPECT_EQ(h.fileSizes, (std::vector<std::int32_t>{5, 1000}));
    if (flags2 & 0x1000) {
      EXPECT_EQ(std::string(h.cipherKey.begin(), h.cipherKey.end()), o.key);
    }
    // With version "38.0" and two files the fixed fields, version text and size table take 49
    // bytes, so the block starts at 49, or at 57 when the key is present.
    EXPECT_EQ(h.configurationBlockOffset, p.configurationOffset);
    EXPECT_EQ(h.archiveOffset, p.archiveOffset);
  }
}

// `change` damages one or more options of a sound payload; `code` is the corrupt code expected
// from the reader, 0 meaning accepted.
struct HeaderCase {
  const char* name;
  std::function<void(PayloadOptions&)> change;
  int code;
};

// The block size must lie in 1..52428799 and a file size in 0..0x40000000. Sizes and counts that
// disagree with the archive still pass here, so the header reader tests ranges and does not
// compare them with the archive's contents. With several faults the layout order decides, not the
// code's value: payload size (45) comes before file count (27).
TEST(PayloadHeaderConformance, LimitsGiveTheirCodes) {
  const HeaderCase cases[] = {
      {"sound", [](PayloadOptions&) {}, 0},
      {"magic", [](PayloadOptions& o) { o.magic = 0xA4F23DE4u; }, 20},
      {"block size 0", [](PayloadOptions& o) { o.configurationBlockSize = 0; }, 22},
      {"block size -1", [](PayloadOptions& o) { o.configurationBlockSize = -1; }, 22},
      {"block size 52428800", [](PayloadOptions& o) { o.configurationBlockSize = 52428800; }, 22},
      {"payload size -1", [](PayloadOptions& o) { o.payloadSize = -1; }, 45},
      {"file count -1", [](PayloadOptions& o) { o.fileCount = -1; o.fileSizes = std::vector<std::int32_t>{}; }, 27},
      {"archive size -1", [](PayloadOptions& o) { o.archiveSize = -1; }, 29},
      {"file size -1", [](PayloadOptions& o) { o.fileSizes = std::vector<std::int32_t>{5, -1}; }, 28},
      {"file size 0x40000001", [](PayloadOptions& o) { o.fileSizes = std::vector<std::int32_t>{0x40000001, 5}; }, 28},
      {"file size 0x40000000", [](PayloadOptions& o) { o.fileSizes = std::vector<std::int32_t>{0x40000000, 0}; }, 0},
      {"file count 0", [](PayloadOptions& o) { o.fileCount = 0; o.fileSizes = std::vector<std::int32_t>{}; }, 0},
      // Several faults: the first in layout order decides.
      {"payload size and file count", [](PayloadOptions& o) { o.payloadSize = -5; o.fileCount = -1; }, 45},
      {"file count and archive size", [](PayloadOptions& o) { o.archiveSize = -1; o.fileCount = -1; o.fileSizes = std::vector<std::int32_t>{}; }, 27},
      {"block size and magic", [](PayloadOptions& o) { o.configurationBlockSize = 0; o.magic = 0; }, 20},
  };
  const std::string stream = minimalStream();
  const EncodedArchive archive = twoFileArchive();
  for (const HeaderCase& k : cases) {
    PayloadOptions o;
    // Each case starts from fresh options, so no damage carries over to the next one.
    k.change(o);
    const EncodedPayload p = encodePayload(stream, archive, o);
    PayloadHeader h;
    const HeaderReadResult r = readPayloadHeader(bytesOf(p.bytes), p.bytes.size(), h);
    EXPECT_EQ(r.corruptCode, k.code) << k.name;
    EXPECT_FALSE(r.versionMismatch) << k.name;
  }
}

TEST(PayloadHeaderConformance, LargestConfigurationBlockIsAccepted) {
  PayloadOptions o;
  // 0x31FFFFF is 52428799, one below the refused 52428800. The bytes are really present because a
  // block cut short is refused, and zeros will do because the header reader does not decode the
  // block.
  o.codedBlock = std::string(0x31FFFFF, '\0');
  const EncodedPayload p = encodePayload(minimalStream(), EncodedArchive{}, o);
  PayloadHeader h;
  EXPECT_EQ(readPayloadHeader(bytesOf(p.bytes), p.bytes.size(), h).corruptCode, 0);
  EXPECT_EQ(h.configurationBlockSize, 0x31FFFFF);
}

// Versions are compared by number, so "38.00" and "038.0" equal "38.0", while a missing or extra
// part or a letter makes them differ.
TEST(PayloadHeaderConformance, VersionRule) {
  struct Case {
    const char* version;
    bool accepted;
  } cases[] = {{"38.0", true}, {"38.00", true}, {"038.0", true}, {"38.1", false}, {"38", false},
               {"38.0a", false}, {"37.9", false}, {"", false}, {"38.0.0", false}};
  for (const Case& k : cases) {
    PayloadOptions o;
    o.version = k.version;
    const EncodedPayload p = encodePayload(minimalStream(), EncodedArchive{}, o);
    PayloadHeader h;
    const HeaderReadResult r = readPayloadHeader(bytesOf(p.bytes), p.bytes.size(), h);
    EXPECT_EQ(r.ok(), k.accepted) << k.version;
    EXPECT_EQ(r.versionMismatch, !k.accepted) << k.version;
    // A mismatch is reported by its own flag and leaves the corrupt code at 0, so a caller that
    // tests the code alone would miss it.
    EXPECT_EQ(r.corruptCode, 0) << k.version;
  }
  EXPECT_EQ(versionMismatchMessage("Widget", "37.1"),
            "The installer version (38.0) does not match the version of Widget (37.1).  Close all applications and "
            "reinstall Widget.");
}

TEST(PayloadHeaderConformance, ShortSectionsAreRefusedWithoutReadingPastThem) {
  const EncodedPayload p = encodePayload(minimalStream(), twoFileArchive(), PayloadOptions{});
  // Every length that cuts the header or the configuration block short is refused.
  for (std::size_t n = 0; n < p.archiveOffset; ++n) {
    // Passing the shortened copy with its own size makes the reader see exactly n bytes, from an
    // empty input up to one byte short of the whole block. Which failure is reported is left open.
    const std::string cut = p.bytes.substr(0, n);
    PayloadHeader h;
    const HeaderReadResult r = readPayloadHeader(bytesOf(cut), cut.size(), h);
    EXPECT_FALSE(r.ok()) << n;
  }
}

TEST(PayloadHeaderConformance, CorruptInstallerText) {
  EXPECT_EQ(corruptInstallerDefaultText(47),
            "This installation program is corrupt.  This is usually caused by a faulty download, but it can also be "
            "caused by a virus on your computer.  The installation cannot proceed.\r\n\r\nDelete the corrupted "
            "installer (to prevent caching), then re-download it.  If the problem persists, check your system for "
            "viruses.\r\n\r\nError code: 47");
}

// ---- decoding -----------------------------------------------------------------------------------

PayloadReadResult readWhole(const EncodedPayload& p, ConfigurationRecord& record) {
  // The header, languages and cipher are needed for the call but dropped afterwards; the tests
  // look at the result and `record`.
  ConfigurationContext context;
  PayloadHeader header;
  LanguageTables languages;
  PayloadCipher cipher;
  return readPayload(bytesOf(p.bytes), p.bytes.size(), context, header, record, languages, cipher);
}

TEST(PayloadDecodingConformance, CodingFaultsGiveTheirCodes) {
  const std::string stream = minimalStream();
  ReferenceBlowfish bf;
  const std::string key = PayloadOptions{}.key;
  ASSERT_TRUE(bf.setKey(key));
  const std::string deflated = referenceDeflate(stream);
  struct Case {
    const char* name;
    std::uint32_t flags2;
    std::optional<std::string> block;         // coded block replacing the encoder's
    std::optional<std::uint32_t> checksum;    // header checksum replacing the encoder's
    int code;
  } cases[] = {
      {"masked", 0, {}, {}, 0},
      {"enciphered", 0x1000, {}, {}, 0},
      {"wrong checksum, masked", 0, {}, referenceChecksum(stream) ^ 1, 25},
      {"wrong checksum, enciphered", 0x1000, {}, referenceChecksum(stream) + 8, 25},
      // Only a failed start of the inflater or its stream-error result is code 47: data that zlib
      // refuses ends the inflate loop with what it gave so far, and a block that deciphers to
      // nothing inflates to an empty stream; the checksum rejects both (25).
      {"not zlib", 0, std::string(64, '\x55'), {}, 25},
      {"enciphered block of 12 bytes", 0x1000, std::string(12, '\x01'), {}, 25},
      {"enciphered, trailer too large", 0x1000, bf.encipherPayload(deflated, -1, static_cast<std::int32_t>(deflated.size() + 9)), {}, 25},
      {"enciphered, not masked", 0x1000, [&] { std::string b = deflated; referenceMask(b, referenceChecksum(stream)); return bf.encipherPayload(b); }(), {}, 25},
      {"masked, yet enciphered", 0, bf.encipherPayload(deflated), {}, 25},
      {"unmasked plain zlib", 0, deflated, {}, 25},
      {"zlib of other data", 0, [&] { std::string b = referenceDeflate(minimalStream() + "x"); referenceMask(b, referenceChecksum(stream)); return b; }(), {}, 25},
  };
  for (const Case& k : cases) {
    PayloadOptions o;
    o.flags2 = k.flags2;
    o.codedBlock = k.block;
    o.configurationChecksum = k.checksum;
    const EncodedPayload p = encodePayload(stream, EncodedArchive{}, o);
    ConfigurationRecord record;
    const PayloadReadResult r = readWhole(p, record);
    EXPECT_EQ(r.corruptCode, k.code) << k.name;
    if (k.code == 0) {
      EXPECT_EQ(record.DisplayName, u"Header Test") << k.name;
    }
  }
}

TEST(PayloadDecodingConformance, DecodeConfigurationDirectly) {
  const std::string stream = minimalStream();
  const std::uint32_t checksum = referenceChecksum(stream);
  // Masked: every whole word and the one to three trailing bytes.
  for (int level : {0, 1, 9}) {
    PayloadOptions o;
    o.compressionLevel = level;
    std::string block = codeConfigurationBlock(stream, checksum, o);
    // A null cipher selects unmasking with the checksum. The block is decoded in place and must
    // end up equal to the stream.
    EXPECT_EQ(decodeConfiguration(block, checksum, nullptr), 0) << level;
    EXPECT_EQ(block, stream) << level;
  }
  // Enciphered with the project cipher keyed from the same key.
  PayloadOptions o;
  o.flags2 = 0x1000;
  std::string block = codeConfigurationBlock(stream, checksum, o);
  PayloadCipher cipher;
  // The cipher must be keyed before decoding, and with the same 8 bytes the encoder used.
  ASSERT_TRUE(cipher.setKey(o.key.data(), o.key.size()));
  EXPECT_EQ(decodeConfiguration(block, checksum, &cipher), 0);
  EXPECT_EQ(block, stream);
  // A large stream crosses many 16 KiB pieces both ways.
  std::string big;
  // The largest product, 199999 * 7919, is about 1.58 billion and still fits a 32-bit int. The
  // 200000 bytes span more than twelve pieces of 16384.
  for (int i = 0; i < 200000; ++i) big += static_cast<char>((i * 7919) >> 3);
  // This checksum is not that of `big`; it serves as the mask alone. Decoding still returns 0, so
  // comparing the checksum with the decoded stream is left to the caller.
  std::string bigBlock = codeConfigurationBlock(big, 0x0BADF00Du, PayloadOptions{});
  EXPECT_EQ(decodeConfiguration(bigBlock, 0x0BADF00Du, nullptr), 0);
  EXPECT_EQ(bigBlock, big);
}

// Parts compare as numbers, so "1.10" is above "1.9", and a missing part ranks below "0".
// Separators such as "-" and "." are equal. Of several letters the last one counts, wherever it
// stands: "1.2ab" equals "1.2b" and "1a.2" equals "1.2a". Letters are case-sensitive, with "Z"
// below "a".
TEST(CompareVersionsConformance, Table) {
  struct Case {
    const char* a;
    const char* b;
    int sign;
  } cases[] = {
      {"38.0", "38.0", 0},   {"38.00", "38.0", 0},  {"38.0", "38.1", -1}, {"38.1", "38.0", 1},
      {"38", "38.0", -1},    {"38.0", "38", 1},     {"38.0a", "38.0", 1}, {"38.0", "38.0a", -1},
      {"1.10", "1.9", 1},    {"1.2b", "1.2a", 1},   {"1.2ab", "1.2b", 0}, {"1.2ba", "1.2b", -1},
      {".5", "0.5", 0},      {"v2", "2", 1},       {"2-3", "2.3", 0},
      {"", "", 0},           {"", "0", -1},         {"1.0", "1.0.0", -1}, {"10", "9.9", 1},
      {"1 . 2", "1.2", 0},   {"1.0a", "1.0A", 1},   {"1.0Z", "1.0a", -1},   {"007", "7", 0},       {"1a.2", "1.2a", 0},
  };
  for (const Case& k : cases) {
    const int r = compareVersions(k.a, k.b);
    // Reduces the result to -1, 0 or 1, so the table fixes its sign and not its size.
    EXPECT_EQ((r > 0) - (r < 0), k.sign) << "\"" << k.a << "\" vs \"" << k.b << "\"";
  }
}

}  // namespace
}  // namespace rp::conformance
