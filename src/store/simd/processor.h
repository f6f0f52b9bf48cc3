#pragma once
// What the processor the program runs on can do beyond its baseline
// (SSE2 on x86-64), for the kernels that pick their instructions at run time.

namespace tarnwick::simd {

bool ProcessorHasAvx2();

}  // namespace tarnwick::simd
