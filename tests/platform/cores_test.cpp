#include "platform/cores.h"

#include <gtest/gtest.h>
#include <sched.h>

namespace tarnwick {
namespace {

// The count follows the affinity mask of the calling thread, which this
// test narrows to one core and then to two, and restores afterwards.
TEST(AvailableCoresTest, FollowsTheAffinityMask) {
  cpu_set_t original;
  CPU_ZERO(&original);
  ASSERT_EQ(sched_getaffinity(0, sizeof original, &original), 0);
  const int all = CPU_COUNT(&original);
  EXPECT_EQ(AvailableCores(), all);

  cpu_set_t narrowed;
  CPU_ZERO(&narrowed);
  int allowed = 0;
  for (int cpu = 0; cpu < CPU_SETSIZE && allowed < 2; ++cpu) {
    if (!CPU_ISSET(cpu, &original)) continue;
    CPU_SET(cpu, &narrowed);
    ++allowed;
    ASSERT_EQ(sched_setaffinity(0, sizeof narrowed, &narrowed), 0);
    EXPECT_EQ(AvailableCores(), allowed);
  }
  ASSERT_EQ(sched_setaffinity(0, sizeof original, &original), 0);
  EXPECT_GE(AvailableCores(), 1);
}

}  // namespace
}  // namespace tarnwick
