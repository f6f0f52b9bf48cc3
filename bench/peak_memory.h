#pragma once
// The peak memory of one step of a benchmark, measured in a process of its
// own: a child is forked, makes ready what the step needs (opens the list
// as the program shows it) and runs the step. The kernel keeps the
// high-water mark of a process's resident memory (VmHWM); it is reset when
// the step begins where /proc/self/clear_refs allows it (a forked child's
// mark starts at its resident size, so without the reset the preparation
// counts too), and the mark read after the step is its peak. The child
// holds what the parent held at the fork: the benchmarks measure memory
// before their other sections.

#include <functional>

namespace tarnwick {

struct StepMemory {
  double beforeMb = 0;  // resident when the step began
  double peakMb = 0;    // the highest resident size while it ran
  double seconds = 0;
  bool ran = false;  // the child ran the step to its end
};

// Runs prepare and then step in a child process and returns the step's
// figures. The parent's free heap is returned to the system first, so
// that the child cannot reuse pages already counted as resident.
StepMemory MeasureStepMemory(const std::function<void()>& prepare,
                             const std::function<void()>& step);
// Runs work in a child process, so that the parent keeps none of the
// memory it takes; false when it failed.
bool RunInChild(const std::function<void()>& work);

}  // namespace tarnwick
