#pragma once
// Coding of the configuration block and the archive blocks: the payload cipher (Blowfish with a
// little-endian key schedule, electronic code book, length trailer), masking with the
// configuration checksum, and zlib inflate/deflate.
#include <array>
#include <cstddef>
#include <cstdint>
#include <string>

namespace rp {

// Blowfish state: P-array and four S-boxes. The key words are formed little-endian.
class PayloadCipher {
 public:
  PayloadCipher();
  // Key schedule. A key shorter than 8 bytes is padded with zeros to 8, any other to the next
  // multiple of 4; the padded length must be 64..448 bits. Returns false (state unchanged) otherwise.
  bool setKey(const void* key, std::size_t size);
  bool hasKey() const { return keyed_; }

  // One 64-bit block; halves read big-endian from the 8 bytes.
  void encipher(std::uint8_t block[8]) const;
  void decipher(std::uint8_t block[8]) const;

  // Deciphers `in` (length a multiple of 8, at least 8) block by block and cuts the result to the
  // little-endian length L in its last 4 bytes, n - 12 <= L <= n - 4. On failure `out` is emptied
  // and false returned. `in` and `out` may be the same object.
  bool decipherBlock(const std::string& in, std::string& out) const;
  // The writer's inverse: plaintext, zero padding to make (L + pad + 4) a multiple of 8, then the
  // 4-byte length, all enciphered.
  std::string encipherBlock(const std::string& plain) const;

  // Raw state, for tests.
  const std::array<std::uint32_t, 18>& pArray() const { return p_; }
  std::uint32_t sBox(int box, int index) const { return s_[box][index]; }

 private:
  std::uint32_t f(std::uint32_t x) const;
  void encipherHalves(std::uint32_t& l, std::uint32_t& r) const;
  void decipherHalves(std::uint32_t& l, std::uint32_t& r) const;
  std::array<std::uint32_t, 18> p_;
  std::array<std::array<std::uint32_t, 256>, 4> s_;
  bool keyed_ = false;
};

// The process-wide cipher of the payload (one owner: this module); keyed from header field 12.
PayloadCipher& payloadCipher();
bool setCipherKey(const void* key, std::size_t size);
bool decipherBlock(const std::string& in, std::string& out);

// XOR with the four little-endian bytes of `mask` repeated (masking and unmasking are the same).
void maskBlock(std::string& block, std::uint32_t mask);

// Ok: the stream inflated (or ended early with what it delivered). Damaged: zlib refused the
// data (data or dictionary error, or no progress while input remains); the loop stops there, as
// zlib would keep refusing it, and `out` holds what was inflated before. Failed: the inflater
// could not start, reported a stream or memory error, or (`requireEnd`) the end marker is missing.
enum class InflateStatus { Ok, Damaged, Failed };

// Inflates a zlib stream (window bits 15), feeding at most 16 KiB at a time and collecting output in
// 16 KiB pieces. A stream that ends before its end marker delivers what was inflated (the caller's
// checksum decides). `requireEnd`: a missing end marker is a failure (archive blocks).
InflateStatus inflateStream(const void* data, std::size_t size, std::string& out, bool requireEnd = false);
// Makes room for `capacity` bytes in `bytes` with one allocation of exactly that size (a large
// buffer that only needs a little more is not doubled).
void growCapacity(std::string& bytes, std::size_t capacity);

// The same, appending the inflated bytes to `out` (what it held stays; on failure `out` holds
// what was inflated before the failure).
InflateStatus inflateAppend(const void* data, std::size_t size, std::string& out, bool requireEnd = false);

// zlib deflate (window bits 15) at `level` (0..9), for the writer.
std::string deflateStream(const void* data, std::size_t size, int level = 9);

// The configuration block's decoding: decipher (when `cipher` is given) or unmask with
// `checksum`, then inflate. Returns 0 and the decoded stream in `block`, or corrupt code 47 when
// the inflater fails to start or reports a stream error. Data that zlib refuses yields what it
// inflated up to there, and a decipher failure an empty stream; both fail later with code 25 (the
// checksum test of the record reader).
int decodeConfiguration(std::string& block, std::uint32_t checksum, const PayloadCipher* cipher);

}  // namespace rp
