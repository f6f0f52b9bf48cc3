#include "platform/cores.h"

#include <sched.h>

#include <thread>

namespace tarnwick {

int AvailableCores() {
  // std::thread::hardware_concurrency counts the machine's cores and ignores
  // the affinity mask, so a process confined to one core would still start a
  // thread for every core of the machine.
  cpu_set_t mask;
  CPU_ZERO(&mask);
  if (sched_getaffinity(0, sizeof mask, &mask) == 0) {
    const int count = CPU_COUNT(&mask);
    if (count > 0) return count;
  }
  const auto cores = static_cast<int>(std::thread::hardware_concurrency());
  return cores > 0 ? cores : 1;
}

}  // namespace tarnwick
