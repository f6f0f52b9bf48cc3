/*
 * Turns 64-byte words into bit masks by comparing each byte with LF, CR and a third value, lowest
 * address in the lowest bit. StopWords picks a kernel once per call and runs it word by word, no
 * word depending on another. SSE2 joins four 16-bit masks and AVX2 two 32-bit ones, with the same
 * result as StopBitsPlain for n = 64.
 */
#include "store/simd/stop_bits.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "store/simd/processor.h"

namespace tarnwick::simd {
namespace {

constexpr std::uint8_t kCr = 0x0D;
constexpr std::uint8_t kLf = 0x0A;

}  // namespace

std::uint64_t StopBitsPlain(const std::uint8_t* p, std::size_t n, std::uint8_t third) {
  std::uint64_t bits = 0;
  for (std::size_t i = 0; i < n; ++i) {
    // The 1 must be 64 bits wide, as i runs past 31; an i of 64 would be an undefined shift.
    if (p[i] == kLf || p[i] == kCr || p[i] == third) bits |= std::uint64_t{1} << i;
  }
  return bits;
}

#if defined(__x86_64__)
std::uint64_t StopBitsSse2(const std::uint8_t* p, std::uint8_t third) {
  const __m128i lf = _mm_set1_epi8(static_cast<char>(kLf));
  const __m128i cr = _mm_set1_epi8(static_cast<char>(kCr));
  const __m128i other = _mm_set1_epi8(static_cast<char>(third));
  std::uint64_t bits = 0;
  for (int i = 0; i < 4; ++i) {
    const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * i));
    const __m128i hits =
        _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(bytes, lf), _mm_cmpeq_epi8(bytes, cr)),
                     _mm_cmpeq_epi8(bytes, other));
    // A CR at byte 17 is bit 1 of the second mask and lands on bit 17.
    bits |= static_cast<std::uint64_t>(static_cast<unsigned>(_mm_movemask_epi8(hits))) << (16 * i);
  }
  return bits;
}

__attribute__((target("avx2"))) std::uint64_t StopBitsAvx2(const std::uint8_t* p,
                                                           std::uint8_t third) {
  const __m256i lf = _mm256_set1_epi8(static_cast<char>(kLf));
  const __m256i cr = _mm256_set1_epi8(static_cast<char>(kCr));
  const __m256i other = _mm256_set1_epi8(static_cast<char>(third));
  std::uint64_t bits = 0;
  for (int i = 0; i < 2; ++i) {
    const __m256i bytes = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(p + 32 * i));
    const __m256i hits =
        _mm256_or_si256(_mm256_or_si256(_mm256_cmpeq_epi8(bytes, lf), _mm256_cmpeq_epi8(bytes, cr)),
                        _mm256_cmpeq_epi8(bytes, other));
    // The mask is a signed int, negative when byte 31 hits; widened without the unsigned cast, it
    // would set bits 32-63 too.
    bits |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(_mm256_movemask_epi8(hits)))
            << (32 * i);
  }
  return bits;
}

namespace {

// Sharing the kernel's AVX2 target lets the compiler inline it into this loop.
__attribute__((target("avx2"))) void StopWordsAvx2(std::uint64_t* out, const std::uint8_t* p,
                                                   std::size_t words, std::uint8_t third) {
  for (std::size_t w = 0; w < words; ++w) out[w] = StopBitsAvx2(p + w * kStopWordBytes, third);
}

}  // namespace

void StopWords(std::uint64_t* out, const std::uint8_t* p, std::size_t words, std::uint8_t third,
               bool avx2) {
  // AVX2 instructions would fault on a processor without them, so the caller's wish alone is not
  // enough.
  if (avx2 && ProcessorHasAvx2()) {
    StopWordsAvx2(out, p, words, third);
    return;
  }
  for (std::size_t w = 0; w < words; ++w) out[w] = StopBitsSse2(p + w * kStopWordBytes, third);
}
#else
void StopWords(std::uint64_t* out, const std::uint8_t* p, std::size_t words, std::uint8_t third,
               bool) {
  for (std::size_t w = 0; w < words; ++w) {
    out[w] = StopBitsPlain(p + w * kStopWordBytes, kStopWordBytes, third);
  }
}
#endif

}  // namespace tarnwick::simd
