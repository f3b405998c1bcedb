// Checksum, version comparison, the payload cipher, masking and inflate.
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "payload/compare_versions.h"
#include "payload/payload_checksum.h"
#include "payload/payload_decoding.h"

namespace rp {
namespace {

// Covers the building blocks that protect and pack a payload: checksum, version comparison, block
// cipher, masking and inflate. Each is first tested alone, against fixed values or by undoing its
// own work. The last test joins them in the order a configuration block needs: deflate, then
// either mask with the checksum of the plain stream or encipher, and decode back. Keys and blocks
// are written as hex text here and turned into raw bytes before use. Random input comes from fixed
// seeds, so a failure repeats.
std::string hexBytes(const char* hex) {
  std::string out;
  for (std::size_t i = 0; hex[i] && hex[i + 1]; i += 2) out += static_cast<char>(std::stoi(std::string(hex + i, 2), nullptr, 16));
  return out;
}

// The sum starts from a seed, adds whole 4-byte words, then the leftover bytes as signed values,
// and finally the length.
TEST(PayloadChecksum, SeedWordsTrailingBytesAndLength) {
  EXPECT_EQ(payloadChecksum("", 0), 0x79E2BC9Du);
  EXPECT_EQ(payloadChecksum(nullptr, 0), 0x79E2BC9Du);
  EXPECT_EQ(payloadChecksum("abc", 3), 0x79E2BC9Du + 0x61 + 0x62 + 0x63 + 3);
  // A trailing byte of 0x80 or more counts negatively; whole words do not.
  EXPECT_EQ(payloadChecksum("\x80", 1), 0x79E2BC9Du - 0x80 + 1);
  // The first four bytes form the little-endian word 0x80000001, the leftover 0xFF adds -1, and
  // the length adds 5.
  EXPECT_EQ(payloadChecksum("\x01\x00\x00\x80\xFF", 5), 0x79E2BC9Du + 0x80000001u - 1 + 5);
}

TEST(PayloadChecksum, PiecesGiveTheSameValueAsOneRange) {
  std::string data(1000, '\0');
  std::mt19937 rng(7);
  for (auto& c : data) c = static_cast<char>(rng());
  // Cuts such as 1, 3 and 333 split a word between calls, so the accumulator has to carry the
  // partial word over. Cut 0 makes the first piece empty and 999 the last one.
  for (std::size_t cut : {0u, 1u, 3u, 4u, 5u, 333u, 999u}) {
    PayloadChecksumAccumulator sum;
    sum.add(data.data(), cut);
    sum.add(data.data() + cut, 1);
    sum.add(data.data() + cut + 1, data.size() - cut - 1);
    EXPECT_EQ(sum.value(), payloadChecksum(data)) << cut;
  }
}

TEST(CompareVersions, NumbersSuffixAndLength) {
  struct Case { const char* a; const char* b; int sign; };
  // Parts compare as numbers, so 1.10 beats 1.9 and 38.00 equals 38.0. A missing part ranks below
  // a zero part, which puts 38 under 38.0.
  const Case cases[] = {
      {"38.0", "38.0", 0},  {"38.00", "38.0", 0}, {"38.1", "38.0", 1}, {"38", "38.0", -1},
      {"38.0a", "38.0", 1}, {"1.10", "1.9", 1},   {"1.2b", "1.2a", 1}, {".5", "0.5", 0},
      {"v1-2", "1.2v", 0},   {"", "0", -1},        {"", "", 0},         {"2.0 beta", "2.0a", 0},
      {"1.0a", "1.0b", -1}, {"10", "9.9", 1},
  };
  for (const auto& c : cases) {
    const int r = compareVersions(c.a, c.b);
    // Only the sign of the result is pinned; its size is left free.
    EXPECT_EQ((r > 0) - (r < 0), c.sign) << c.a << " vs " << c.b;
  }
}

struct Vector { const char* key; const char* plain; const char* cipher; };

// Published Blowfish vectors whose key words read the same in both byte orders.
TEST(PayloadCipher, MatchesPublishedVectorsForByteOrderSymmetricKeys) {
  const Vector vectors[] = {
      {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
      {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
      {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
      {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
  };
  for (const auto& v : vectors) {
    PayloadCipher c;
    const std::string key = hexBytes(v.key);
    ASSERT_TRUE(c.setKey(key.data(), key.size()));
    std::string block = hexBytes(v.plain);
    // Works in place on exactly eight bytes; the decipher call below must undo it with the same
    // key setup.
    c.encipher(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(block, hexBytes(v.cipher)) << v.key << " " << v.plain;
    c.decipher(reinterpret_cast<std::uint8_t*>(block.data()));
    EXPECT_EQ(block, hexBytes(v.plain));
  }
}

// The key words are formed little-endian: the published key 01234567 89ABCDEF corresponds to the
// key bytes with each 4-byte word reversed.
TEST(PayloadCipher, KeyWordsAreLittleEndian) {
  PayloadCipher c;
  // Bytes 67 45 23 01 read little-endian give the word 0x01234567, and EF CD AB 89 give
  // 0x89ABCDEF.
  const std::string key = hexBytes("67452301EFCDAB89");
  ASSERT_TRUE(c.setKey(key.data(), key.size()));
  std::string block = hexBytes("1111111111111111");
  c.encipher(reinterpret_cast<std::uint8_t*>(block.data()));
  EXPECT_EQ(block, hexBytes("61F9C3802281B096"));
}

TEST(PayloadCipher, KeyPaddingAndLimits) {
  // The key schedule isn't compared directly. Two keys count as equal when they encipher the same
  // eight-byte probe to the same result.
  auto state = [](const std::string& key) {
    PayloadCipher c;
    EXPECT_TRUE(c.setKey(key.data(), key.size()));
    std::string probe = "probe!!!";
    c.encipher(reinterpret_cast<std::uint8_t*>(probe.data()));
    return probe;
  };
  // Keys are filled with zero bytes up to a multiple of four, with at least eight: 5 bytes become
  // 8 and 10 become 12.
  EXPECT_EQ(state("abcde"), state(std::string("abcde\0\0\0", 8)));
  EXPECT_EQ(state("abcdefghij"), state(std::string("abcdefghij\0\0", 12)));
  // Bytes after the eighth must still affect the result, so a long key isn't cut to eight.
  EXPECT_NE(state("abcdefghij"), state(std::string("abcdefgh", 8)));
  // 56 bytes, or 448 bits, is the longest key accepted here; one byte more pads to 60 and is
  // refused below.
  EXPECT_EQ(state(std::string(56, 'k')).size(), 8u);
  PayloadCipher c;
  const std::string tooLong(57, 'k');  // pads to 60 bytes = 480 bits
  EXPECT_FALSE(c.setKey(tooLong.data(), tooLong.size()));
  // A refused key leaves a fresh cipher without a key, so callers can test hasKey afterwards.
  EXPECT_FALSE(c.hasKey());
  EXPECT_TRUE(c.setKey("", 0));  // pads to 8 zero bytes
}

TEST(PayloadCipher, LengthTrailerBounds) {
  PayloadCipher c;
  ASSERT_TRUE(c.setKey("8bytekey", 8));
  // Enciphers without adding a trailer, so the tests can plant lengths that encipherBlock would
  // not write. The input has to be a multiple of 8 long.
  auto encipherRaw = [&](std::string plain) {
    for (std::size_t i = 0; i < plain.size(); i += 8) c.encipher(reinterpret_cast<std::uint8_t*>(plain.data() + i));
    return plain;
  };
  // Sixteen bytes with the plain length in the last four. For this size a length from 4 (n - 12)
  // to 12 (n - 4) is accepted.
  auto withTrailer = [](std::int32_t length) {
    std::string block(16, 'x');
    std::memcpy(block.data() + 12, &length, 4);
    return block;
  };
  std::string out;
  EXPECT_TRUE(c.decipherBlock(encipherRaw(withTrailer(5)), out));
  EXPECT_EQ(out, "xxxxx");
  EXPECT_TRUE(c.decipherBlock(encipherRaw(withTrailer(4)), out));  // n - 12: eight padding bytes
  EXPECT_EQ(out.size(), 4u);
  EXPECT_TRUE(c.decipherBlock(encipherRaw(withTrailer(12)), out));
  // 3 and 13 lie just outside the accepted range; the other two catch a signed comparison done
  // wrongly.
  for (std::int32_t bad : {3, 13, -1, 0x7FFFFFFF}) {
    // Filled beforehand so that the check below proves a refusal clears the output.
    out = "not empty";
    EXPECT_FALSE(c.decipherBlock(encipherRaw(withTrailer(bad)), out)) << bad;
    EXPECT_TRUE(out.empty());
  }
  // An 8-byte block with a negative trailer passes n - 12 <= L but is no plaintext.
  std::string eight(8, '\0');
  const std::int32_t minusOne = -1;
  std::memcpy(eight.data() + 4, &minusOne, 4);
  EXPECT_FALSE(c.decipherBlock(encipherRaw(eight), out));
  // Lengths that are not a multiple of 8 are refused without deciphering.
  for (std::size_t n : {0u, 7u, 12u, 17u}) EXPECT_FALSE(c.decipherBlock(std::string(n, 'a'), out)) << n;
}

// Plain text plus a 4-byte length is padded to a multiple of 8. The largest growth is 11 bytes: 5
// bytes need 9 and so take 16.
TEST(PayloadCipher, EncipherBlockRoundTripsEveryPaddingLength) {
  PayloadCipher c;
  ASSERT_TRUE(c.setKey("\x01\x02\x03\x04\x05\x06\x07\x08", 8));
  for (std::size_t n = 0; n < 40; ++n) {
    std::string plain(n, static_cast<char>('a' + n % 26));
    const std::string coded = c.encipherBlock(plain);
    EXPECT_EQ(coded.size() % 8, 0u);
    EXPECT_LE(coded.size(), n + 11);
    std::string back;
    ASSERT_TRUE(c.decipherBlock(coded, back));
    EXPECT_EQ(back, plain);
    ASSERT_TRUE(c.decipherBlock(coded, const_cast<std::string&>(coded)));  // in place
  }
}

TEST(Masking, WordsAndTrailingBytesUseTheChecksumBytesInOrder) {
  std::string block("\x00\x00\x00\x00\x00\x00", 6);
  maskBlock(block, 0x44332211u);
  // The mask's lowest byte comes first, and the two leftover bytes start again with 0x11 and 0x22.
  EXPECT_EQ(block, std::string("\x11\x22\x33\x44\x11\x22", 6));
  // The mask is an exclusive or, so applying it again restores the block.
  maskBlock(block, 0x44332211u);
  EXPECT_EQ(block, std::string(6, '\0'));
}

TEST(Inflate, ValidTruncatedAndDamagedStreams) {
  std::string data;
  for (int i = 0; i < 100000; ++i) data += static_cast<char>(i % 251);
  const std::string z = deflateStream(data.data(), data.size());
  std::string out;
  EXPECT_EQ(inflateStream(z.data(), z.size(), out), InflateStatus::Ok);
  EXPECT_EQ(out, data);
  // Ending early delivers what was inflated; the caller's checksum decides.
  EXPECT_EQ(inflateStream(z.data(), z.size() / 2, out), InflateStatus::Ok);
  EXPECT_LT(out.size(), data.size());
  EXPECT_EQ(inflateStream(z.data(), z.size() / 2, out, true), InflateStatus::Failed);
  // A bad header and garbage stop the loop as damaged data (never a loop without end); a block
  // that must reach its end marker fails.
  std::string bad = z;
  bad[0] = 0x00;
  EXPECT_EQ(inflateStream(bad.data(), bad.size(), out), InflateStatus::Damaged);
  EXPECT_EQ(inflateStream(bad.data(), bad.size(), out, true), InflateStatus::Failed);
  std::string garbage(50000, '\xFF');
  EXPECT_EQ(inflateStream(garbage.data(), garbage.size(), out), InflateStatus::Damaged);
  EXPECT_EQ(inflateStream("", 0, out), InflateStatus::Ok);
  EXPECT_TRUE(out.empty());
}

TEST(Inflate, RandomDamageAlwaysEnds) {
  std::string data(20000, 'q');
  for (std::size_t i = 0; i < data.size(); i += 7) data[i] = static_cast<char>(i);
  const std::string z = deflateStream(data.data(), data.size());
  std::mt19937 rng(11);
  for (int round = 0; round < 300; ++round) {
    std::string d = z;
    // One to five bytes change per round, and a drawn byte may equal the old one, so either status
    // is acceptable.
    for (int k = 0; k < 1 + round % 5; ++k) d[rng() % d.size()] = static_cast<char>(rng());
    std::string out;
    inflateStream(d.data(), d.size(), out);  // must return
  }
}

TEST(DecodeConfiguration, MaskedEncipheredAndFailures) {
  const std::string stream = "configuration stream bytes";
  const std::uint32_t checksum = payloadChecksum(stream);
  std::string masked = deflateStream(stream.data(), stream.size());
  maskBlock(masked, checksum);
  EXPECT_EQ(decodeConfiguration(masked, checksum, nullptr), 0);
  EXPECT_EQ(masked, stream);

  PayloadCipher c;
  c.setKey("K3yB1t5!", 8);
  std::string enciphered = c.encipherBlock(deflateStream(stream.data(), stream.size()));
  EXPECT_EQ(decodeConfiguration(enciphered, checksum, &c), 0);
  EXPECT_EQ(enciphered, stream);

  // A 12-byte enciphered block is refused: empty stream, which the checksum then rejects.
  std::string twelve(12, 'x');
  EXPECT_EQ(decodeConfiguration(twelve, checksum, &c), 0);
  EXPECT_TRUE(twelve.empty());

  // Data that zlib refuses is no inflate failure (47 is a failed start or a stream error): the
  // stream ends where zlib stopped, and the checksum rejects it (code 25 in the record reader).
  std::string junk(64, '\x5A');
  EXPECT_EQ(decodeConfiguration(junk, checksum, nullptr), 0);
  EXPECT_NE(payloadChecksum(junk), checksum);
  std::string damaged = deflateStream(stream.data(), stream.size());
  damaged[damaged.size() / 2] = static_cast<char>(damaged[damaged.size() / 2] ^ 0x40);
  maskBlock(damaged, checksum);
  EXPECT_EQ(decodeConfiguration(damaged, checksum, nullptr), 0);
  EXPECT_NE(payloadChecksum(damaged), checksum);
}

}  // namespace
}  // namespace rp
