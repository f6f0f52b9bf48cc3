#pragma once
// The stop bits of the fast index scan: one bit for every LF, CR and third
// byte (0x1A in a folder file, else LF again) of a 64-byte word, from which
// the scan finds each line's end without a loop over its bytes.

#include <cstddef>
#include <cstdint>

namespace tarnwick::simd {

inline constexpr std::size_t kStopWordBytes = 64;

// The stop bits of `words` whole words from p into out: bit i of out[w]
// stands for p[64 w + i]. By AVX2 when avx2 is asked for and the processor
// has it, else by SSE2, and by the plain kernel without either.
void StopWords(std::uint64_t* out, const std::uint8_t* p, std::size_t words, std::uint8_t third,
               bool avx2);

// The reference, and the kernel for a word the block's end cuts: the stop
// bits of n bytes at p (n <= 64); bits from n on are 0.
std::uint64_t StopBitsPlain(const std::uint8_t* p, std::size_t n, std::uint8_t third);
#if defined(__x86_64__)
// The stop bits of the 64 bytes at p.
std::uint64_t StopBitsSse2(const std::uint8_t* p, std::uint8_t third);
std::uint64_t StopBitsAvx2(const std::uint8_t* p, std::uint8_t third);
#endif

}  // namespace tarnwick::simd
