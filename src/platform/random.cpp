/*
 * Draws repeatable numbers by stepping a 32-bit state the caller owns; kernel random bits and
 * clock readings come from outside that state and leave it untouched.
 */
#include "platform/random.h"

#include <sys/random.h>

#include <chrono>
#include <ctime>

#include "platform/clock.h"

namespace tarnwick {

void SeedRandom(RandomNumbers& random, std::uint32_t seed) {
  random.seed = seed;
}

int NextRandom(RandomNumbers& random, int range) {
  // A linear congruential generator; the high bits of the state are the
  // best mixed, so the range is taken from them.
  random.seed = random.seed * 134775813u + 1u;
  // The state has already advanced, so a call with an empty range still uses up one step of the
  // sequence.
  if (range <= 0) return 0;
  // The 64-bit product cannot overflow, and its upper half stays below range: state 0x80000000
  // with range 6 gives 3.
  return static_cast<int>(
      (static_cast<std::uint64_t>(random.seed) * static_cast<std::uint32_t>(range)) >> 32);
}

std::uint64_t SystemRandomBits() {
  std::uint64_t bits = 0;
  if (::getrandom(&bits, sizeof bits, 0) == static_cast<ssize_t>(sizeof bits)) return bits;
  // Without the system's generator the clock's nanoseconds stand in.
  return static_cast<std::uint64_t>(
      std::chrono::high_resolution_clock::now().time_since_epoch().count());
}

CivilTime SystemClock::Now() {
  const auto now = std::chrono::system_clock::now();
  const std::time_t seconds = std::chrono::system_clock::to_time_t(now);
  std::tm local{};
  localtime_r(&seconds, &local);
  const auto sinceEpoch = now.time_since_epoch();
  // Milliseconds within the second, cut to hundredths: 1234 ms gives 234, then 23.
  const auto centis =
      std::chrono::duration_cast<std::chrono::milliseconds>(sinceEpoch).count() % 1000 / 10;
  CivilTime time;
  time.year = local.tm_year + 1900;
  time.month = local.tm_mon + 1;
  time.day = local.tm_mday;
  time.dayOfWeek = local.tm_wday;
  time.hour = local.tm_hour;
  time.minute = local.tm_min;
  time.second = local.tm_sec;
  time.hundredths = static_cast<int>(centis);
  time.utcOffsetMinutes = static_cast<int>(local.tm_gmtoff / 60);
  return time;
}

// Counts on the steady clock, so setting the system time does not disturb differences between two
// readings; a single value is no time of day.
std::int64_t SystemClock::Milliseconds() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(
             std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace tarnwick
