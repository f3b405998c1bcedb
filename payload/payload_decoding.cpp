#include "payload/payload_decoding.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>

#include "payload/blowfish_init.h"
#include "payload/corrupt_codes.h"

namespace rp {

namespace {
constexpr std::size_t kInflatePiece = 16384;

std::uint32_t bigEndianAt(const std::uint8_t* p) {
  return (std::uint32_t(p[0]) << 24) | (std::uint32_t(p[1]) << 16) | (std::uint32_t(p[2]) << 8) | p[3];
}
void putBigEndian(std::uint8_t* p, std::uint32_t v) {
  p[0] = std::uint8_t(v >> 24);
  p[1] = std::uint8_t(v >> 16);
  p[2] = std::uint8_t(v >> 8);
  p[3] = std::uint8_t(v);
}
std::uint32_t littleEndianAt(const std::uint8_t* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}
}  // namespace

PayloadCipher::PayloadCipher() {
  std::memcpy(p_.data(), blowfish_init::kPiWords, sizeof(p_));
  // The table holds 18 words for `p_`, then four runs of 256 words, one for each S-box.
  for (int b = 0; b < 4; ++b) std::memcpy(s_[b].data(), blowfish_init::kPiWords + 18 + 256 * b, 256 * 4);
}

std::uint32_t PayloadCipher::f(std::uint32_t x) const {
  return ((s_[0][x >> 24] + s_[1][(x >> 16) & 0xFF]) ^ s_[2][(x >> 8) & 0xFF]) + s_[3][x & 0xFF];
}

void PayloadCipher::encipherHalves(std::uint32_t& l, std::uint32_t& r) const {
  for (int i = 0; i < 16; ++i) {
    l ^= p_[i];
    r ^= f(l);
    std::swap(l, r);
  }
  // Undoes the swap of the last round, because the two closing words are applied to unswapped
  // halves.
  std::swap(l, r);
  r ^= p_[16];
  l ^= p_[17];
}

// Runs the same rounds with `p_` in reverse, 17 down to 2 and then 1 and 0, which undoes
// encipherHalves().
void PayloadCipher::decipherHalves(std::uint32_t& l, std::uint32_t& r) const {
  for (int i = 17; i > 1; --i) {
    l ^= p_[i];
    r ^= f(l);
    std::swap(l, r);
  }
  std::swap(l, r);
  r ^= p_[1];
  l ^= p_[0];
}

bool PayloadCipher::setKey(const void* key, std::size_t size) {
  // Sizes 5, 10 and 56 become 8, 12 and 56. Size 57 becomes 60, which is 480 bits and is refused.
  // This check has to come before the copy, since `bytes` holds only 56.
  std::size_t padded = size < 8 ? 8 : (size + 3) / 4 * 4;
  if (padded * 8 < 64 || padded * 8 > 448) return false;
  std::uint8_t bytes[56] = {};
  if (size > 0) std::memcpy(bytes, key, size);
  const std::size_t words = padded / 4;

  // Starting again from the initial table keeps an earlier key from mixing into the new one.
  std::memcpy(p_.data(), blowfish_init::kPiWords, sizeof(p_));
  for (int b = 0; b < 4; ++b) std::memcpy(s_[b].data(), blowfish_init::kPiWords + 18 + 256 * b, 256 * 4);
  // The key words repeat over the 18 entries: an 8-byte key has two words, so even entries take
  // the first and odd entries the second.
  for (std::size_t i = 0; i < 18; ++i) p_[i] ^= littleEndianAt(bytes + 4 * (i % words));

  std::uint32_t l = 0, r = 0;
  for (int i = 0; i < 18; i += 2) {
    // `l` and `r` carry over from step to step, through the S-boxes too, and each run already uses
    // the entries replaced before it. The order of both loops is therefore part of the result.
    encipherHalves(l, r);
    p_[i] = l;
    p_[i + 1] = r;
  }
  for (int b = 0; b < 4; ++b) {
    for (int i = 0; i < 256; i += 2) {
      encipherHalves(l, r);
      s_[b][i] = l;
      s_[b][i + 1] = r;
    }
  }
  keyed_ = true;
  return true;
}

void PayloadCipher::encipher(std::uint8_t block[8]) const {
  std::uint32_t l = bigEndianAt(block), r = bigEndianAt(block + 4);
  encipherHalves(l, r);
  putBigEndian(block, l);
  putBigEndian(block + 4, r);
}

void PayloadCipher::decipher(std::uint8_t block[8]) const {
  std::uint32_t l = bigEndianAt(block), r = bigEndianAt(block + 4);
  decipherHalves(l, r);
  putBigEndian(block, l);
  putBigEndian(block + 4, r);
}

bool PayloadCipher::decipherBlock(const std::string& in, std::string& out) const {
  const std::size_t n = in.size();
  // The upper bound is the largest multiple of 8 that fits a signed 32-bit length, the type of the
  // trailer.
  if (n < 8 || n % 8 != 0 || n > 0x7FFFFFF8u) {
    out.clear();
    return false;
  }
  // Copying first and deciphering in place lets `in` and `out` be one object; in that case a
  // failure also loses the input.
  if (&out != &in) out = in;
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  for (std::size_t i = 0; i < n; i += 8) decipher(p + i);
  // Widened to signed 64 bits so that `total - 12` can go below zero without wrapping. For n = 16
  // the accepted lengths are 4 to 12.
  const auto length = static_cast<std::int64_t>(static_cast<std::int32_t>(littleEndianAt(p + n - 4)));
  const auto total = static_cast<std::int64_t>(n);
  // An 8-byte block admits n - 12 < 0: a negative length is never a valid plaintext.
  if (length < 0 || length < total - 12 || length > total - 4) {
    out.clear();
    return false;
  }
  out.resize(static_cast<std::size_t>(length));
  return true;
}

std::string PayloadCipher::encipherBlock(const std::string& plain) const {
  const std::size_t length = plain.size();
  // Length 5 gives 9 % 8 = 1, so 7 zero bytes and 16 bytes in all. Length 4 needs no padding and
  // gives 8.
  const std::size_t padding = (8 - (length + 4) % 8) % 8;
  std::string out = plain;
  out.append(padding, '\0');
  const auto l = static_cast<std::uint32_t>(length);
  const char trailer[4] = {char(l & 0xFF), char((l >> 8) & 0xFF), char((l >> 16) & 0xFF), char(l >> 24)};
  out.append(trailer, 4);
  auto* p = reinterpret_cast<std::uint8_t*>(out.data());
  for (std::size_t i = 0; i < out.size(); i += 8) encipher(p + i);
  return out;
}

PayloadCipher& payloadCipher() {
  static PayloadCipher cipher;
  return cipher;
}

bool setCipherKey(const void* key, std::size_t size) { return payloadCipher().setKey(key, size); }

bool decipherBlock(const std::string& in, std::string& out) { return payloadCipher().decipherBlock(in, out); }

void maskBlock(std::string& block, std::uint32_t mask) {
  const std::uint8_t bytes[4] = {std::uint8_t(mask), std::uint8_t(mask >> 8), std::uint8_t(mask >> 16),
                                 std::uint8_t(mask >> 24)};
  // The mask byte follows from the index in the block, so a block has to be passed whole, not in
  // pieces of odd sizes.
  for (std::size_t i = 0; i < block.size(); ++i) block[i] = static_cast<char>(static_cast<std::uint8_t>(block[i]) ^ bytes[i % 4]);
}

void growCapacity(std::string& bytes, std::size_t capacity) {
  if (bytes.capacity() >= capacity) return;
  // reserve() on a grown string at least doubles it; a fresh string takes the size asked for.
  std::string bigger;
  bigger.reserve(capacity);
  bigger.append(bytes);
  // The swap comes last, so a failed allocation leaves `bytes` as it was.
  bytes.swap(bigger);
}

InflateStatus inflateStream(const void* data, std::size_t size, std::string& out, bool requireEnd) {
  out.clear();
  return inflateAppend(data, size, out, requireEnd);
}

InflateStatus inflateAppend(const void* data, std::size_t size, std::string& out, bool requireEnd) {
  z_stream z{};
  if (inflateInit2(&z, 15) != Z_OK) return InflateStatus::Failed;
  // Reserve what the format usually needs; the buffer still grows when the stream inflates more.
  const std::size_t start = out.size();
  const std::size_t reserve = size <= (SIZE_MAX - 1024) / 3 ? size * 3 + 1024 : size;
  try {
    if (out.capacity() - start < reserve) growCapacity(out, start + start / 8 + reserve);
  } catch (...) {
  }
  const auto* in = static_cast<const unsigned char*>(data);
  std::size_t fed = 0;
  bool ended = false;
  bool failed = false;
  bool damaged = false;
  while (!ended && !failed && !damaged) {
    if (z.avail_in == 0) {
      if (fed >= size) break;  // input used up before the end marker
      std::size_t n = size - fed < kInflatePiece ? size - fed : kInflatePiece;
      z.next_in = const_cast<unsigned char*>(in + fed);
      z.avail_in = static_cast<uInt>(n);
      fed += n;
    }
    const uInt inBefore = z.avail_in;
    // Each piece is inflated straight into the tail of the output.
    const std::size_t at = out.size();
    if (out.capacity() - at < kInflatePiece) growCapacity(out, at + std::max(kInflatePiece, out.capacity() / 4));
    out.resize(at + kInflatePiece);
    z.next_out = reinterpret_cast<unsigned char*>(out.data() + at);
    z.avail_out = kInflatePiece;
    const int rc = inflate(&z, Z_NO_FLUSH);
    const std::size_t produced = kInflatePiece - z.avail_out;
    out.resize(at + produced);
    switch (rc) {
      case Z_STREAM_END:
        ended = true;
        break;
      case Z_OK:
        break;
      case Z_BUF_ERROR:
        // No progress possible with what it has; more input may follow, else the loop ends above.
        if (z.avail_in != 0) damaged = true;
        break;
      case Z_STREAM_ERROR:
      case Z_MEM_ERROR:
        failed = true;
        break;
      default:  // Z_DATA_ERROR, Z_NEED_DICT: zlib answers the same again without progress
        damaged = true;
        break;
    }
    if (!ended && !failed && produced == 0 && z.avail_in == inBefore && inBefore != 0) damaged = true;
  }
  inflateEnd(&z);
  if (failed || (requireEnd && !ended)) return InflateStatus::Failed;
  return damaged ? InflateStatus::Damaged : InflateStatus::Ok;
}

std::string deflateStream(const void* data, std::size_t size, int level) {
  z_stream z{};
  deflateInit2(&z, level, Z_DEFLATED, 15, 8, Z_DEFAULT_STRATEGY);
  std::string out;
  // deflateBound() gives the worst-case size, so a single deflate() call with Z_FINISH has room
  // for the whole stream.
  out.resize(deflateBound(&z, static_cast<uLong>(size)) + 16);
  z.next_in = const_cast<Bytef*>(static_cast<const Bytef*>(data));
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

int decodeConfiguration(std::string& block, std::uint32_t checksum, const PayloadCipher* cipher) {
  if (cipher != nullptr) {
    cipher->decipherBlock(block, block);  // a failure leaves the block empty
  } else {
    maskBlock(block, checksum);
  }
  std::string stream;
  // Refused data is no inflate failure: the stream ends where zlib stopped, and the checksum test
  // over the decoded stream rejects it.
  if (inflateStream(block.data(), block.size(), stream) == InflateStatus::Failed) return corrupt::kInflate;
  block = std::move(stream);
  return corrupt::kNone;
}

}  // namespace rp
