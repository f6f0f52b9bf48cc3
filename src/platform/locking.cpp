#include "platform/locking.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <string>
#include <thread>
#include <utility>

namespace tarnwick {
namespace {

constexpr int kStaleSeconds = 300;
constexpr auto kRetryPause = std::chrono::milliseconds(20);

using Clock = std::chrono::steady_clock;

// A dot-lock of ours holds the pid of its owner; a foreign one may hold
// anything, and only its age tells that it was left behind.
bool IsStale(const std::string& dotLock) {
  struct stat info {};
  if (::stat(dotLock.c_str(), &info) != 0) return false;
  if (std::time(nullptr) - info.st_mtime > kStaleSeconds) return true;
  const int fd = ::open(dotLock.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return false;
  char text[32] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return false;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (pid <= 0 || end == text || (*end != '\n' && *end != '\0')) return false;
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

enum class DotLockResult { kTaken, kBusy, kNotPossible };

DotLockResult TryDotLock(const std::string& dotLock) {
  const int fd = ::open(dotLock.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
  if (fd >= 0) {
    const std::string pid = std::to_string(::getpid()) + "\n";
    const ssize_t put = ::write(fd, pid.data(), pid.size());
    ::close(fd);
    if (put != static_cast<ssize_t>(pid.size())) {
      ::unlink(dotLock.c_str());
      return DotLockResult::kNotPossible;
    }
    return DotLockResult::kTaken;
  }
  if (errno != EEXIST) return DotLockResult::kNotPossible;
  if (IsStale(dotLock) && ::unlink(dotLock.c_str()) == 0) return TryDotLock(dotLock);
  return DotLockResult::kBusy;
}

bool TryFcntlLock(int fd) {
  struct flock lock {};
  lock.l_type = F_WRLCK;
  lock.l_whence = SEEK_SET;
  return ::fcntl(fd, F_SETLK, &lock) == 0;
}

// The open file is still the one at the path: a rewrite by rename may have
// put a new file there while we waited for the lock of the old one.
bool StillAtPath(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : held_(std::exchange(other.held_, false)),
      fd_(std::exchange(other.fd_, -1)),
      dotLock_(std::move(other.dotLock_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
    fd_ = std::exchange(other.fd_, -1);
    dotLock_ = std::move(other.dotLock_);
  }
  return *this;
}

FolderLock::~FolderLock() {
  Release();
}

void FolderLock::Release() {
  // Closing the file releases the fcntl lock; the dot-lock goes after it.
  if (fd_ >= 0) ::close(std::exchange(fd_, -1));
  if (!dotLock_.empty()) ::unlink(dotLock_.c_str());
  dotLock_.clear();
  held_ = false;
}

FolderLock LockFolderFile(const std::string& hostPath, int waitSeconds) {
  FolderLock lock;
  const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  const std::string dotLock = hostPath + ".lock";
  for (;;) {
    const DotLockResult result = TryDotLock(dotLock);
    if (result == DotLockResult::kTaken) lock.dotLock_ = dotLock;
    if (result != DotLockResult::kBusy) break;
    if (Clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(kRetryPause);
  }
  for (;;) {
    const int fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC);
    if (fd < 0) {
      // A file still to be made is guarded by its dot-lock alone; one that
      // this program may not write needs no lock of its own, and writing it
      // fails where the caller reports it.
      if (errno == ENOENT ? !lock.dotLock_.empty() : errno == EACCES || errno == EROFS) {
        lock.held_ = true;
      } else {
        lock.Release();
      }
      return lock;
    }
    if (TryFcntlLock(fd) && StillAtPath(fd, hostPath)) {
      lock.fd_ = fd;
      lock.held_ = true;
      return lock;
    }
    ::close(fd);
    if (Clock::now() >= deadline) {
      lock.Release();
      return lock;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
}

FolderLock LockFolder(const FileSystem& files, std::string_view dosPath, int waitSeconds) {
  const HostPath host = ResolveExisting(files, dosPath);
  if (host.error != 0) return FolderLock();
  return LockFolderFile(host.path, waitSeconds);
}

}  // namespace tarnwick
