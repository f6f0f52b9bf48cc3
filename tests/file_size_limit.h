#pragma once
// A full disk that a test can make without root: while a FileSizeLimit
// lives, every write that would take a regular file past the limit writes
// what fits and then fails (EFBIG, a disk write error), as on a disk that
// fills up in the middle of a write. The limit binds root as well. Pipes,
// terminals and files that stay below the limit are not touched.

#include <signal.h>
#include <sys/resource.h>

#include <algorithm>

namespace tarnwick {

class FileSizeLimit {
 public:
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    // Past the limit the system sends SIGXFSZ, which would end the process;
    // ignored, the write fails with EFBIG instead.
    savedHandler_ = signal(SIGXFSZ, SIG_IGN);
    const rlim_t soft = saved_.rlim_max == RLIM_INFINITY ? bytes : std::min(bytes, saved_.rlim_max);
    const rlimit limit{soft, saved_.rlim_max};
    setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, savedHandler_);
  }
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  void (*savedHandler_)(int) = SIG_DFL;
};

}  // namespace tarnwick
