/*
 * Asks the compiler's runtime on x86-64; elsewhere the answer is false.
 */
#include "store/simd/processor.h"

namespace tarnwick::simd {

bool ProcessorHasAvx2() {
#if defined(__x86_64__)
  return __builtin_cpu_supports("avx2");
#else
  return false;
#endif
}

}  // namespace tarnwick::simd
