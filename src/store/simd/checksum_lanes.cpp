#include "store/simd/checksum_lanes.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "store/simd/processor.h"

namespace tarnwick::simd {
namespace {

#if defined(__x86_64__)
// The vector kernels take sixteen steps of each lane at a time. Sixteen
// bytes of four lanes are loaded and turned so that each 32-bit group holds
// one position of the four (a0 b0 c0 d0, a1 b1 c1 d1, ...); each position
// is then widened to one byte per 32-bit lane and stepped: value := value *
// 3 xor byte where the byte is neither CR nor LF. The multiply is value +
// 2 * value with the doubling masked off for CR and LF, and the xor is
// masked the same way. The AVX2 kernel does the same in both 128-bit halves
// of its registers, lanes 0-3 in the low half and 4-7 in the high.

__m128i StepOfFour(__m128i value, __m128i bytes) {
  const __m128i skip = _mm_or_si128(_mm_cmpeq_epi32(bytes, _mm_set1_epi32(kLf)),
                                    _mm_cmpeq_epi32(bytes, _mm_set1_epi32(kCr)));
  const __m128i twice = _mm_andnot_si128(skip, _mm_add_epi32(value, value));
  return _mm_xor_si128(_mm_add_epi32(value, twice), _mm_andnot_si128(skip, bytes));
}

__m128i LoadSixteen(const std::uint8_t* p) {
  return _mm_loadu_si128(reinterpret_cast<const __m128i*>(p));
}

__m128i SixteenStepsOfFour(__m128i value, const std::uint8_t* a, const std::uint8_t* b,
                           const std::uint8_t* c, const std::uint8_t* d) {
  const __m128i ra = LoadSixteen(a), rb = LoadSixteen(b), rc = LoadSixteen(c), rd = LoadSixteen(d);
  const __m128i ab0 = _mm_unpacklo_epi8(ra, rb), ab1 = _mm_unpackhi_epi8(ra, rb);
  const __m128i cd0 = _mm_unpacklo_epi8(rc, rd), cd1 = _mm_unpackhi_epi8(rc, rd);
  const __m128i quads[4] = {_mm_unpacklo_epi16(ab0, cd0), _mm_unpackhi_epi16(ab0, cd0),
                            _mm_unpacklo_epi16(ab1, cd1), _mm_unpackhi_epi16(ab1, cd1)};
  const __m128i zero = _mm_setzero_si128();
  for (const __m128i quad : quads) {
    const __m128i low = _mm_unpacklo_epi8(quad, zero), high = _mm_unpackhi_epi8(quad, zero);
    value = StepOfFour(value, _mm_unpacklo_epi16(low, zero));
    value = StepOfFour(value, _mm_unpackhi_epi16(low, zero));
    value = StepOfFour(value, _mm_unpacklo_epi16(high, zero));
    value = StepOfFour(value, _mm_unpackhi_epi16(high, zero));
  }
  return value;
}

__attribute__((target("avx2"))) __m256i StepOfEight(__m256i value, __m256i bytes) {
  const __m256i skip = _mm256_or_si256(_mm256_cmpeq_epi32(bytes, _mm256_set1_epi32(kLf)),
                                       _mm256_cmpeq_epi32(bytes, _mm256_set1_epi32(kCr)));
  const __m256i twice = _mm256_andnot_si256(skip, _mm256_add_epi32(value, value));
  return _mm256_xor_si256(_mm256_add_epi32(value, twice), _mm256_andnot_si256(skip, bytes));
}

// Sixteen bytes of lane k in the low half and of lane k + 4 in the high.
__attribute__((target("avx2"))) __m256i LoadTwoSixteens(const std::uint8_t* low,
                                                        const std::uint8_t* high) {
  return _mm256_inserti128_si256(_mm256_castsi128_si256(LoadSixteen(low)), LoadSixteen(high), 1);
}

__attribute__((target("avx2"))) __m256i SixteenStepsOfEight(__m256i value,
                                                            const ChecksumLanes& lanes,
                                                            std::size_t i) {
  const __m256i ra = LoadTwoSixteens(lanes.at[0] + i, lanes.at[4] + i);
  const __m256i rb = LoadTwoSixteens(lanes.at[1] + i, lanes.at[5] + i);
  const __m256i rc = LoadTwoSixteens(lanes.at[2] + i, lanes.at[6] + i);
  const __m256i rd = LoadTwoSixteens(lanes.at[3] + i, lanes.at[7] + i);
  const __m256i ab0 = _mm256_unpacklo_epi8(ra, rb), ab1 = _mm256_unpackhi_epi8(ra, rb);
  const __m256i cd0 = _mm256_unpacklo_epi8(rc, rd), cd1 = _mm256_unpackhi_epi8(rc, rd);
  const __m256i quads[4] = {_mm256_unpacklo_epi16(ab0, cd0), _mm256_unpackhi_epi16(ab0, cd0),
                            _mm256_unpacklo_epi16(ab1, cd1), _mm256_unpackhi_epi16(ab1, cd1)};
  const __m256i zero = _mm256_setzero_si256();
  for (const __m256i quad : quads) {
    const __m256i low = _mm256_unpacklo_epi8(quad, zero), high = _mm256_unpackhi_epi8(quad, zero);
    value = StepOfEight(value, _mm256_unpacklo_epi16(low, zero));
    value = StepOfEight(value, _mm256_unpackhi_epi16(low, zero));
    value = StepOfEight(value, _mm256_unpacklo_epi16(high, zero));
    value = StepOfEight(value, _mm256_unpackhi_epi16(high, zero));
  }
  return value;
}

#endif

}  // namespace

void ChecksumChunksPlain(ChecksumLanes& lanes, std::size_t chunks) {
  for (int k = 0; k < kLanes; ++k) {
    std::uint32_t value = lanes.values[k];
    for (std::size_t i = 0; i < chunks * kChunk; ++i) {
      value = ChecksumStep(value, lanes.at[k][i]);
    }
    lanes.values[k] = value;
  }
}

#if defined(__x86_64__)
// Two SSE2 vectors: one alone would wait on its own chain, each step being
// four instructions deep.
void ChecksumChunksSse2(ChecksumLanes& lanes, std::size_t chunks) {
  __m128i* values = reinterpret_cast<__m128i*>(lanes.values);
  __m128i low = values[0];
  __m128i high = values[1];
  const auto& at = lanes.at;
  for (std::size_t i = 0; i < chunks * kChunk; i += kChunk) {
    low = SixteenStepsOfFour(low, at[0] + i, at[1] + i, at[2] + i, at[3] + i);
    high = SixteenStepsOfFour(high, at[4] + i, at[5] + i, at[6] + i, at[7] + i);
  }
  values[0] = low;
  values[1] = high;
}

// One AVX2 vector, which does the work of the two SSE2 ones in half the
// instructions.
__attribute__((target("avx2"))) void ChecksumChunksAvx2(ChecksumLanes& lanes, std::size_t chunks) {
  __m256i value = _mm256_load_si256(reinterpret_cast<const __m256i*>(lanes.values));
  for (std::size_t i = 0; i < chunks * kChunk; i += kChunk) {
    value = SixteenStepsOfEight(value, lanes, i);
  }
  _mm256_store_si256(reinterpret_cast<__m256i*>(lanes.values), value);
}

void ChecksumChunks(ChecksumLanes& lanes, std::size_t chunks, bool avx2) {
  if (avx2 && ProcessorHasAvx2()) {
    ChecksumChunksAvx2(lanes, chunks);
  } else {
    ChecksumChunksSse2(lanes, chunks);
  }
}
#else
void ChecksumChunks(ChecksumLanes& lanes, std::size_t chunks, bool) {
  ChecksumChunksPlain(lanes, chunks);
}
#endif

}  // namespace tarnwick::simd
