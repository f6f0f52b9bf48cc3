#pragma once
// How many processor cores this process may run on.

namespace tarnwick {

// The cores in the process's CPU affinity mask, which containers, taskset and
// cgroup cpusets narrow; the machine's count when the mask cannot be read.
// Always at least 1.
int AvailableCores();

}  // namespace tarnwick
