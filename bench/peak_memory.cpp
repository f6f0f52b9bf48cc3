/*
 * Forks a child that runs the two callbacks, reads its own figures from /proc and sends them back
 * through a pipe as one raw StepMemory. The parent blocks on that pipe, then reaps the child and
 * checks its exit status. A failure on either side comes back as a default StepMemory, whose ran
 * is false.
 */
#include "peak_memory.h"

#include <malloc.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>
#include <exception>
#include <fstream>
#include <string>

namespace tarnwick {
namespace {

// A "VmRSS:" or "VmHWM:" line of /proc/self/status, in MB; 0 when missing.
double StatusMegabytes(const char* field) {
  std::ifstream status("/proc/self/status");
  std::string line;
  const std::size_t length = std::strlen(field);
  while (std::getline(status, line)) {
    if (line.compare(0, length, field) == 0) {
      // strtod skips the padding and stops at the unit: "VmRSS:   2048 kB" gives 2.0.
      return std::strtod(line.c_str() + length, nullptr) / 1024.0;  // kB
    }
  }
  return 0;
}

void ResetHighWaterMark() {
  std::FILE* file = std::fopen("/proc/self/clear_refs", "w");
  if (file == nullptr) return;
  std::fputs("5", file);
  std::fclose(file);
}

[[noreturn]] void RunChild(int out, const std::function<void()>& prepare,
                           const std::function<void()>& step) {
  StepMemory figures;
  try {
    prepare();
    figures.beforeMb = StatusMegabytes("VmRSS:");
    ResetHighWaterMark();
    const auto start = std::chrono::steady_clock::now();
    step();
    figures.seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    figures.peakMb = StatusMegabytes("VmHWM:");
    figures.ran = true;
  } catch (const std::exception& error) {
    std::fprintf(stderr, "the measured step failed: %s\n", error.what());
  } catch (...) {
    std::fprintf(stderr, "the measured step failed\n");
  }
  // _exit skips the exit handlers and stdio buffers inherited from the parent.
  const bool written = ::write(out, &figures, sizeof figures) == sizeof figures;
  ::_exit(written && figures.ran ? 0 : 1);
}

}  // namespace

StepMemory MeasureStepMemory(const std::function<void()>& prepare,
                             const std::function<void()>& step) {
  ::malloc_trim(0);
  // Output still buffered at the fork would be copied into the child and could be printed twice.
  std::fflush(nullptr);
  int pipeEnds[2];
  if (::pipe(pipeEnds) != 0) return {};
  const pid_t child = ::fork();
  if (child < 0) {
    ::close(pipeEnds[0]);
    ::close(pipeEnds[1]);
    return {};
  }
  if (child == 0) {
    ::close(pipeEnds[0]);
    RunChild(pipeEnds[1], prepare, step);
  }
  ::close(pipeEnds[1]);
  StepMemory figures;
  // With the parent's write end closed, a child that dies early gives end of file here instead of
  // an endless wait.
  const bool read = ::read(pipeEnds[0], &figures, sizeof figures) == sizeof figures;
  ::close(pipeEnds[0]);
  int status = 0;
  ::waitpid(child, &status, 0);
  if (!read || !WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  return figures;
}

bool RunInChild(const std::function<void()>& work) {
  // Variables that work changes keep their old values in the parent; results must travel by file.
  return MeasureStepMemory(work, [] {}).ran;
}

}  // namespace tarnwick
