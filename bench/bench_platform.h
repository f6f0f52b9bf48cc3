#pragma once
// The platform of the benchmarks: a terminal that shows nothing and answers
// any question with Esc, and no child programs.

#include <string>
#include <vector>

#include "platform/platform.h"

namespace tarnwick {

class QuietTerminal final : public Terminal {
 public:
  KeyState ReadKey(Console&) override { return {0x1B, 0x01}; }
  void Pause(Console&, int) override {}
  void Present(Console&) override {}
  void Suspend() override {}
  void Resume(Console&) override {}
};

class NoProcesses final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>&) override { return 127; }
};

}  // namespace tarnwick
