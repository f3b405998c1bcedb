// The reference encoder's own building blocks checked against published values, and the
// project's cipher and decoding checked against them.
#include <gtest/gtest.h>

#include <string>

#include "core/checksum.h"
#include "payload/payload_decoding.h"
#include "tests/conformance/reference_payload_encoder.h"

namespace rp::conformance {
namespace {

std::string fromHex(const std::string& hex) {
  std::string out;
  for (std::size_t i = 0; i + 1 < hex.size(); i += 2) out.push_back(static_cast<char>(std::stoi(hex.substr(i, 2), nullptr, 16)));
  return out;
}
std::string toHex(const std::string& bytes) {
  static const char* digits = "0123456789ABCDEF";
  std::string out;
  for (unsigned char c : bytes) {
    out.push_back(digits[c >> 4]);
    out.push_back(digits[c & 15]);
  }
  return out;
}
// The published vectors form key words big-endian; the payload cipher forms them little-endian,
// so the same schedule is reached with every 4-byte group of the key reversed.
std::string swapKeyWords(std::string key) {
  for (std::size_t i = 0; i + 4 <= key.size(); i += 4) {
    std::swap(key[i], key[i + 3]);
    std::swap(key[i + 1], key[i + 2]);
  }
  return key;
}

struct Vector {
  const char* key;
  const char* plain;
  const char* cipher;
};
// Published Blowfish test vectors (electronic code book).
const Vector kVectors[] = {
    {"0000000000000000", "0000000000000000", "4EF997456198DD78"},
    {"FFFFFFFFFFFFFFFF", "FFFFFFFFFFFFFFFF", "51866FD5B85ECB8A"},
    {"3000000000000000", "1000000000000001", "7D856F9A613063F2"},
    {"1111111111111111", "1111111111111111", "2466DD878B963C9D"},
    {"0123456789ABCDEF", "1111111111111111", "61F9C3802281B096"},
    {"1111111111111111", "0123456789ABCDEF", "7D0CC630AFDA1EC7"},
    {"FEDCBA9876543210", "0123456789ABCDEF", "0ACEAB0FC6A0A28D"},
    {"7CA110454A1A6E57", "01A1D6D039776742", "59C68245EB05282B"},
    {"0131D9619DC1376E", "5CD54CA83DEF57DA", "B1B8CC0B250F09A0"},
    // Longer keys whose length is a multiple of 4 bytes (no padding question arises).
    {"F0E1D2C3B4A5968778695A4B", "FEDCBA9876543210", "9409DA87A90F6BF2"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F", "FEDCBA9876543210", "93142887EE3BE15C"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F00112233", "FEDCBA9876543210", "10851C0E3858DA9F"},
    // The published 4-byte key F0E1D2C3 repeats its bytes, which is this 8-byte key.
    {"F0E1D2C3F0E1D2C3", "FEDCBA9876543210", "BE1E639408640F05"},
    {"F0E1D2C3B4A5968778695A4B3C2D1E0F0011223344556677", "FEDCBA9876543210", "05044B62FA52D080"},
};

TEST(ReferenceCipher, MatchesPublishedVectors) {
  for (const Vector& v : kVectors) {
    ReferenceBlowfish bf;
    ASSERT_TRUE(bf.setKey(fromHex(v.key), ReferenceBlowfish::KeyWords::BigEndian));
    EXPECT_EQ(toHex(bf.encipherRaw(fromHex(v.plain))), v.cipher) << v.key;
  }
}

TEST(ProjectCipher, MatchesPublishedVectorsWithLittleEndianKeyWords) {
  for (const Vector& v : kVectors) {
    PayloadCipher cipher;
    const std::string key = swapKeyWords(fromHex(v.key));
    ASSERT_TRUE(cipher.setKey(key.data(), key.size()));
    std::string block = fromHex(v.plain);
    cipher.encipher(reinterpret_cast<std::uint8_t*>(&block[0]));
    EXPECT_EQ(toHex(block), v.cipher) << v.key;
    cipher.decipher(reinterpret_cast<std::uint8_t*>(&block[0]));
    EXPECT_EQ(toHex(block), v.plain) << v.key;
  }
}

TEST(ProjectCipher, KeyPaddingAndLimits) {
  // 5 bytes pad to 8, 10 bytes to 12; both must equal the explicitly padded key.
  struct Case {
    std::string key;
    std::string padded;
  } cases[] = {
      {std::string("\x01\x02\x03\x04\x05", 5), std::string("\x01\x02\x03\x04\x05\0\0\0", 8)},
      {std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A", 10), std::string("\x01\x02\x03\x04\x05\x06\x07\x08\x09\x0A\0\0", 12)},
      {std::string(), std::string(8, '\0')},
  };
  for (const Case& c : cases) {
    PayloadCipher a, b;
    ASSERT_TRUE(a.setKey(c.key.data(), c.key.size()));
    ASSERT_TRUE(b.setKey(c.padded.data(), c.padded.size()));
    EXPECT_EQ(a.pArray(), b.pArray()) << c.key.size();
    ReferenceBlowfish ref;
    ASSERT_TRUE(ref.setKey(c.key));
    std::string block(8, '\x5A');
    std::string mine = ref.encipherRaw(block);
    a.encipher(reinterpret_cast<std::uint8_t*>(&block[0]));
    EXPECT_EQ(toHex(block), toHex(mine)) << c.key.size();
  }
  PayloadCipher cipher;
  const std::string longest(56, '\x11'), tooLong(57, '\x11');
  EXPECT_TRUE(cipher.setKey(longest.data(), longest.size()));
  EXPECT_FALSE(cipher.setKey(tooLong.data(), tooLong.size()));
}

TEST(ProjectCipher, DecipherBlockTakesTheLengthTrailer) {
  ReferenceBlowfish ref;
  const std::string key = "\x10\x32\x54\x76\x98\xBA\xDC\xFE";
  ASSERT_TRUE(ref.setKey(key));
  PayloadCipher cipher;
  ASSERT_TRUE(cipher.setKey(key.data(), key.size()));

  struct Case {
    std::string plain;
    int padding;
    std::int32_t length;
    bool ok;
  } cases[] = {
      {"hello", 7, 5, true},                 // 16 bytes holding 5: n - 12 <= 5 <= n - 4
      {"hello", 7, 3, false},                // below n - 12
      {"hello", 7, 13, false},               // above n - 4
      {"hello", 7, 4, true},                 // n - 12, the lower bound
      {"hello", 7, 12, true},                // n - 4, the upper bound
      {"", 4, 0, true},                      // 8 bytes, empty plaintext
      {"12345678901234567890", 0, 20, true},  // 24 bytes, no padding
      {"abc", 1, -1, false},
  };
  for (const Case& c : cases) {
    const std::string coded = ref.encipherPayload(c.plain, c.padding, c.length);
    std::string out = "junk";
    EXPECT_EQ(cipher.decipherBlock(coded, out), c.ok) << c.plain << " " << c.length;
    if (c.ok) {
      std::string expected = c.plain;
      expected.resize(static_cast<std::size_t>(c.length), '\0');
      EXPECT_EQ(out, expected);
    } else {
      EXPECT_TRUE(out.empty());
    }
  }
  // Lengths that are not whole blocks, or no block at all, are refused without deciphering.
  for (std::size_t n : {0u, 4u, 12u, 15u}) {
    std::string out = "junk";
    EXPECT_FALSE(cipher.decipherBlock(std::string(n, '\0'), out)) << n;
    EXPECT_TRUE(out.empty());
  }
  // In place.
  std::string inPlace = ref.encipherPayload("in place");
  EXPECT_TRUE(cipher.decipherBlock(inPlace, inPlace));
  EXPECT_EQ(inPlace, "in place");
}

TEST(ReferenceChecksum, AgreesWithProjectChecksum) {
  EXPECT_EQ(referenceChecksum("", 0), 0x79E2BC9Du);
  EXPECT_EQ(referenceChecksum("abc", 3), 0x79E2BC9Du + 0x61 + 0x62 + 0x63 + 3);
  // A trailing byte of 0x80 or more counts negatively.
  EXPECT_EQ(referenceChecksum("\x80", 1), 0x79E2BC9Du - 0x80 + 1);
  for (std::string s : {std::string("abcd"), std::string("\xFF\xFF\xFF\xFF\xFE", 5), std::string("0123456\x90\x91", 9)})
    EXPECT_EQ(payloadChecksum(s.data(), s.size()), referenceChecksum(s)) << s.size();
}

TEST(ProjectDecoding, MaskIsTheChecksumBytesRepeated) {
  const std::uint32_t mask = 0x11223344;
  std::string block("\0\0\0\0\0\0", 6);  // one word and two trailing bytes
  maskBlock(block, mask);
  EXPECT_EQ(toHex(block), "443322114433");
  std::string mine("\0\0\0\0\0\0", 6);
  referenceMask(mine, mask);
  EXPECT_EQ(mine, block);
}

TEST(ReferenceEncoder, CountedTextLengthForms) {
  struct Case {
    std::uint32_t length;
    const char* prefix;
  } cases[] = {
      {0, "00"},
      {254, "FE"},
      {255, "FFFFFF000000"},     // low byte 255 needs the 32-bit form
      {256, "FF0001"},
      {300, "FF2C01"},
      {511, "FFFFFF010000"},
      {0xFFFE, "FFFEFF"},
      {0x10000, "FFFF00000100"},
  };
  for (const Case& c : cases) {
    ByteWriter w;
    w.countedLength(c.length);
    EXPECT_EQ(toHex(w.bytes), c.prefix) << c.length;
  }
}

}  // namespace
}  // namespace rp::conformance
