#pragma once
// The pseudo-random generator: whole numbers in a range from a seed. Start-up
// seeds it from the time of day; tests seed it with a fixed number.

#include <cstdint>

namespace tarnwick {

struct RandomNumbers {
  std::uint32_t seed = 0;
};

void SeedRandom(RandomNumbers& random, std::uint32_t seed);
// A number from 0 to range - 1 (0 when range is not positive).
int NextRandom(RandomNumbers& random, int range);

// 64 bits from the system's own generator (getrandom), for what must differ
// between runs and machines (Message-IDs): the seeded generator above returns
// the same numbers to two starts at the same time of day.
std::uint64_t SystemRandomBits();

}  // namespace tarnwick
