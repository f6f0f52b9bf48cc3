#pragma once
// Body checksums computed side by side. The checksum (UpdateChecksum) is
// one long dependency chain, each byte waiting for the multiply and xor of
// the byte before it; but every message's checksum starts from 0, so the
// checksums of different bodies are independent chains, and eight of them
// are stepped together here, one byte of each per step. A lane's bytes may
// hold CR and LF, which leave its checksum as it was: a body's lines read
// one after the other are such a run of the folder, and a lane whose
// run is short is filled up with LF.

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace tarnwick::simd {

inline constexpr int kLanes = 8;
// Each lane takes this many bytes at a time.
inline constexpr std::size_t kChunk = 16;

inline constexpr std::uint8_t kCr = 0x0D;
inline constexpr std::uint8_t kLf = 0x0A;

namespace detail {
constexpr std::array<bool, 256> MakeCheckedBytes() {
  std::array<bool, 256> checked{};
  for (std::size_t b = 0; b < 256; ++b) checked[b] = b != kCr && b != kLf;
  return checked;
}
inline constexpr std::array<bool, 256> kCheckedByte = MakeCheckedBytes();
}  // namespace detail

// One checksum step; CR and LF leave the checksum as it was. The select
// keeps the table lookup off the chain of steps.
inline std::uint32_t ChecksumStep(std::uint32_t value, std::uint8_t byte) {
  const std::uint32_t stepped = (value * 3u) ^ byte;
  return detail::kCheckedByte[byte] ? stepped : value;
}

// The eight checksums and where each lane's next bytes are.
struct ChecksumLanes {
  alignas(32) std::uint32_t values[kLanes] = {};
  const std::uint8_t* at[kLanes] = {};
};

// Takes `chunks` times kChunk bytes from each lane's `at` into its
// value (`at` stays where it is): by the AVX2 kernel when avx2 is asked
// for and the processor has it, else by the SSE2 one, and by the plain one
// on a processor without either.
void ChecksumChunks(ChecksumLanes& lanes, std::size_t chunks, bool avx2);
// The reference: each lane byte by byte through ChecksumStep.
void ChecksumChunksPlain(ChecksumLanes& lanes, std::size_t chunks);
#if defined(__x86_64__)
void ChecksumChunksSse2(ChecksumLanes& lanes, std::size_t chunks);
void ChecksumChunksAvx2(ChecksumLanes& lanes, std::size_t chunks);
#endif

// The reference: the last `left` bytes before end (left < kChunk) behind
// kChunk - left LF bytes, written at out (kChunk bytes), which makes the
// end of a lane's run a whole chunk. All kChunk bytes before end may
// be read.
inline void FillTailWithLfPlain(std::uint8_t* out, const std::uint8_t* end, std::size_t left) {
  std::memcpy(out, end - kChunk, kChunk);
  std::memset(out, kLf, kChunk - left);
}

#if defined(__SSE2__)
namespace detail {
// A chunk's worth of 0 and then of 0xFF.
constexpr std::array<std::uint8_t, 2 * kChunk> MakeTailMask() {
  std::array<std::uint8_t, 2 * kChunk> mask{};
  for (std::size_t i = kChunk; i < mask.size(); ++i) mask[i] = 0xFF;
  return mask;
}
inline constexpr std::array<std::uint8_t, 2 * kChunk> kTailMask = MakeTailMask();
}  // namespace detail

// The same in one masked store, which costs no call.
inline void FillTailWithLf(std::uint8_t* out, const std::uint8_t* end, std::size_t left) {
  // kTailMask from `left` on: 0 for the bytes to fill, 0xFF for those kept.
  const __m128i keep =
      _mm_loadu_si128(reinterpret_cast<const __m128i*>(detail::kTailMask.data() + left));
  const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i*>(end - kChunk));
  const __m128i filled =
      _mm_or_si128(_mm_and_si128(keep, bytes), _mm_andnot_si128(keep, _mm_set1_epi8(kLf)));
  _mm_storeu_si128(reinterpret_cast<__m128i*>(out), filled);
}
#else
inline void FillTailWithLf(std::uint8_t* out, const std::uint8_t* end, std::size_t left) {
  FillTailWithLfPlain(out, end, left);
}
#endif

}  // namespace tarnwick::simd
