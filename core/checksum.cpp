/*
 * Adds a buffer's 32-bit little-endian words with wrap-around, eight at a time where SSE2 is
 * available and one at a time otherwise. Both routes give the same sum, because the order of
 * wrapping additions does not matter. payloadChecksum combines this sum with the seed, the odd
 * bytes at the end and the length.
 */
#include "core/checksum.h"

#if defined(__i386__) || defined(__x86_64__)
#include <emmintrin.h>
#define RP_CHECKSUM_SSE2 1
#endif

namespace rp {

namespace {
std::uint32_t wordAt(const unsigned char* p) {
  return std::uint32_t(p[0]) | (std::uint32_t(p[1]) << 8) | (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[3]) << 24);
}

std::uint32_t sumWordsPlain(const unsigned char* p, std::size_t words) {
  std::uint32_t sum = 0;
  for (std::size_t i = 0; i < words; ++i, p += 4) sum += wordAt(p);
  return sum;
}

#ifdef RP_CHECKSUM_SSE2
// Four lanes of 32-bit sums wrap exactly like one sum, so the lanes are simply added at the end
// (x86 loads are little-endian, as the checksum's words are).
__attribute__((target("sse2"))) std::uint32_t sumWordsSse2(const unsigned char* p, std::size_t words) {
  __m128i a = _mm_setzero_si128();
  __m128i b = _mm_setzero_si128();
  std::size_t i = 0;
  // The loads are unaligned, so p may be any address. 19 words take two rounds of eight and leave
  // three to sumWordsPlain.
  for (; i + 8 <= words; i += 8, p += 32) {
    a = _mm_add_epi32(a, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p)));
    b = _mm_add_epi32(b, _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)));
  }
  a = _mm_add_epi32(a, b);
  std::uint32_t lanes[4];
  _mm_storeu_si128(reinterpret_cast<__m128i*>(lanes), a);
  return lanes[0] + lanes[1] + lanes[2] + lanes[3] + sumWordsPlain(p, words - i);
}
#endif
}  // namespace

std::uint32_t sumLittleEndianWords(const void* data, std::size_t words) {
  const auto* p = static_cast<const unsigned char*>(data);
#ifdef RP_CHECKSUM_SSE2
  // Not every 32-bit x86 processor has SSE2, so it is asked for at run time.
  if (__builtin_cpu_supports("sse2")) return sumWordsSse2(p, words);
#endif
  return sumWordsPlain(p, words);
}

std::uint32_t payloadChecksum(const void* data, std::size_t size) {
  std::uint32_t sum = kChecksumSeed;
  if (!data || size == 0) return sum;
  const auto* p = static_cast<const unsigned char*>(data);
  const std::size_t words = size / 4;
  sum += sumLittleEndianWords(p, words);
  p += words * 4;
  // Bytes 01 00 00 00 FF add 1 for the word, -1 for the signed byte and 5 for the length, giving
  // 0x79E2BCA2.
  for (std::size_t i = 0; i < size % 4; ++i) sum += std::uint32_t(std::int32_t(static_cast<signed char>(p[i])));
  return sum + std::uint32_t(size);
}

}  // namespace rp
