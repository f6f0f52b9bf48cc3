#include "platform/text_stream.h"

#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/random.h"

namespace tarnwick {
namespace {

// The pipe's name: the file's name with a random part before its
// extension, in the file's own directory (the user's temporary files).
std::string PipeName(const std::string& beside) {
  const std::size_t slash = beside.rfind('/');
  const std::size_t dot = beside.rfind('.');
  const bool extension = dot != std::string::npos && (slash == std::string::npos || dot > slash);
  const std::size_t cut = extension ? dot : beside.size();
  char random[16];
  std::snprintf(random, sizeof random, "-%08x",
                static_cast<unsigned>(SystemRandomBits() & 0xFFFFFFFFu));
  return beside.substr(0, cut) + random + beside.substr(cut);
}

// The writing thread takes no signal meant for the program (they stay
// with the main thread, as before the thread came), and a write into a
// pipe whose reader has gone gives EPIPE instead of ending the program.
class SignalsBlockedForNewThreads {
 public:
  SignalsBlockedForNewThreads() {
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_BLOCK, &all, &saved_);
  }
  ~SignalsBlockedForNewThreads() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }
  SignalsBlockedForNewThreads(const SignalsBlockedForNewThreads&) = delete;
  SignalsBlockedForNewThreads& operator=(const SignalsBlockedForNewThreads&) = delete;

 private:
  sigset_t saved_{};
};

// The SIGPIPE that a write into a pipe without a reader left pending on
// the (blocking) thread is taken, so that nothing is left to deliver.
void DiscardPipeSignal() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  const struct timespec now {};
  while (::sigtimedwait(&pipe, nullptr, &now) == SIGPIPE) {
  }
}

}  // namespace

TextStream::TextStream(File& file, std::string pipeBeside, std::size_t memoryBytes)
    : file_(file), pipeBeside_(std::move(pipeBeside)), memoryBytes_(memoryBytes) {
  // Room that is never written costs no memory; the text is held without
  // being copied as it grows.
  held_.reserve(std::min(memoryBytes_, kViewBufferBytes));
  int ended[2];
  if (::pipe2(ended, O_CLOEXEC | O_NONBLOCK) == 0) {
    endedRead_ = ended[0];
    endedWrite_ = ended[1];
  }
}

TextStream::~TextStream() {
  if (writer_.joinable()) {
    Abandon();
    writer_.join();
  }
  if (pipeFd_ >= 0) ::close(pipeFd_);
  RemovePipe();
  if (endedRead_ >= 0) ::close(endedRead_);
  if (endedWrite_ >= 0) ::close(endedWrite_);
}

// --- The writing thread ---------------------------------------------------------------

void TextStream::Start(std::function<void(TextStream&)> write) {
  SignalsBlockedForNewThreads blocked;
  writer_ = std::thread([this, write = std::move(write)] { Run(write); });
}

void TextStream::Run(const std::function<void(TextStream&)>& write) {
  try {
    write(*this);
  } catch (const Stopped&) {
  } catch (...) {
    writerError_ = std::current_exception();
  }
  // The reader sees the end of the text.
  if (pipeFd_ >= 0) {
    ::close(pipeFd_);
    pipeFd_ = -1;
  }
  std::lock_guard lock(mutex_);
  ended_ = true;
  changed_.notify_all();
}

void TextStream::Write(std::string_view bytes) {
  if (stopped_ || abandoned_.load()) Stop();
  if (mode_ == Mode::kMemory) {
    if (held_.size() + bytes.size() <= memoryBytes_) {
      held_.append(bytes);
      return;
    }
    LeaveMemory();
  }
  if (mode_ == Mode::kFile) {
    file_.Write(bytes);
  } else {
    WriteToPipe(bytes);
  }
}

void TextStream::OnMainThread(const std::function<void()>& task) {
  if (mode_ == Mode::kPipe) return;
  std::unique_lock lock(mutex_);
  task_ = &task;
  changed_.notify_all();
  changed_.wait(lock, [this] { return task_ == nullptr; });
  if (abandoned_.load()) {
    lock.unlock();
    Stop();
  }
}

// The text is longer than the memory holds: the reader is started on a
// pipe as soon as there is one, and gets what was held first.
void TextStream::LeaveMemory() {
  if (!pipeBeside_.empty() && MakePipe()) {
    mode_ = Mode::kPipe;
    {
      std::lock_guard lock(mutex_);
      piped_ = true;
      changed_.notify_all();
    }
    OpenPipe();
    WriteToPipe(held_);
  } else {
    mode_ = Mode::kFile;
    file_.Write(held_);
  }
  std::string().swap(held_);
}

// A new pipe of the user's alone; a name already there (a file, a link)
// is never used, another name is tried.
bool TextStream::MakePipe() {
  constexpr int kTries = 16;
  for (int i = 0; i < kTries; ++i) {
    std::string name = PipeName(pipeBeside_);
    if (::mkfifo(name.c_str(), 0600) == 0) {
      pipePath_ = std::move(name);
      return true;
    }
    if (errno != EEXIST) return false;
  }
  return false;
}

// A reader opens the pipe when it starts: until then an open for writing
// that does not wait fails, and is tried again a millisecond later, so
// that a reader that never opens it (or could not be started) leaves the
// writer free as soon as it has ended.
void TextStream::OpenPipe() {
  for (;;) {
    const int fd = ::open(pipePath_.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd >= 0) {
      pipeFd_ = fd;
      return;
    }
    if (errno != ENXIO && errno != EINTR) Stop();
    if (WaitForReaderEnd(1)) Stop();
  }
}

// Waits for room in the pipe as a blocking write would, and also for the
// reader's end: a program the viewer started may keep the pipe open after
// the viewer has ended, and must not keep the writer waiting.
void TextStream::WriteToPipe(std::string_view bytes) {
  while (!bytes.empty()) {
    const ssize_t n = ::write(pipeFd_, bytes.data(), bytes.size());
    if (n > 0) {
      bytes.remove_prefix(static_cast<std::size_t>(n));
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 && errno == EAGAIN) {
      pollfd fds[2] = {{pipeFd_, POLLOUT, 0}, {endedRead_, POLLIN, 0}};
      if (::poll(fds, endedRead_ >= 0 ? 2 : 1, -1) > 0 && fds[1].revents != 0) Stop();
      continue;
    }
    // EPIPE: the reader has gone.
    DiscardPipeSignal();
    Stop();
  }
}

bool TextStream::WaitForReaderEnd(int milliseconds) {
  if (endedRead_ < 0) {
    ::usleep(static_cast<useconds_t>(milliseconds) * 1000);
    return abandoned_.load();
  }
  pollfd ended = {endedRead_, POLLIN, 0};
  return ::poll(&ended, 1, milliseconds) > 0 || abandoned_.load();
}

void TextStream::Stop() {
  stopped_ = true;
  throw Stopped{};
}

// --- The main thread -------------------------------------------------------------------

bool TextStream::AwaitPipeOrEnd() {
  std::unique_lock lock(mutex_);
  for (;;) {
    changed_.wait(lock, [this] { return task_ != nullptr || piped_ || ended_; });
    if (piped_) return true;
    if (task_ != nullptr) {
      const std::function<void()>* task = task_;
      lock.unlock();
      try {
        (*task)();
      } catch (...) {
        // The writer gives up; the error is raised once it has.
        taskError_ = std::current_exception();
        abandoned_ = true;
      }
      lock.lock();
      task_ = nullptr;
      changed_.notify_all();
      continue;
    }
    return false;
  }
}

void TextStream::ReaderEnded() {
  if (endedWrite_ >= 0) {
    const char byte = 1;
    [[maybe_unused]] const ssize_t written = ::write(endedWrite_, &byte, 1);
  }
}

// The text is no longer wanted: a writer waiting on the main thread, on
// the reader or on the pipe goes on, and stops at its next write.
void TextStream::Abandon() {
  abandoned_ = true;
  ReaderEnded();
  std::lock_guard lock(mutex_);
  task_ = nullptr;
  changed_.notify_all();
}

void TextStream::Finish() {
  if (writer_.joinable()) writer_.join();
  RemovePipe();
  if (taskError_) std::rethrow_exception(taskError_);
  if (writerError_) std::rethrow_exception(writerError_);
  if (mode_ == Mode::kMemory) {
    file_.Write(held_);
    std::string().swap(held_);
  }
}

void TextStream::RemovePipe() {
  if (pipePath_.empty()) return;
  ::unlink(pipePath_.c_str());
  pipePath_.clear();
}

}  // namespace tarnwick
