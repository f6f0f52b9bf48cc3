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

// The pid a dot-lock names, or 0 when it names none (a foreign lock may
// hold anything, or nothing).
long PidOfDotLock(const std::string& dotLock) {
  const int fd = ::open(dotLock.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC);
  if (fd < 0) return 0;
  char text[32] = {};
  const ssize_t got = ::read(fd, text, sizeof text - 1);
  ::close(fd);
  if (got <= 0) return 0;
  char* end = nullptr;
  const long pid = std::strtol(text, &end, 10);
  if (pid <= 0 || end == text || (*end != '\n' && *end != '\0')) return 0;
  return pid;
}

// A dot-lock whose owner no longer runs is taken over at once; one that
// names no owner only once it is five minutes old.
bool IsStale(const std::string& dotLock) {
  struct stat info {};
  if (::lstat(dotLock.c_str(), &info) != 0) return false;
  if (std::time(nullptr) - info.st_mtime > kStaleSeconds) return true;
  const long pid = PidOfDotLock(dotLock);
  return pid > 0 && ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

enum class DotLockResult { kTaken, kBusy, kNotPossible };

// The pid goes into a file of a name no other process uses, which is then
// linked to the lock's name: the lock file appears whole or not at all, so
// a process killed while locking never leaves an empty lock behind.
DotLockResult LinkDotLock(const std::string& dotLock) {
  const std::string own = dotLock + "." + std::to_string(::getpid()) + "." +
                          std::to_string(Clock::now().time_since_epoch().count());
  const int fd = ::open(own.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  if (fd < 0) return DotLockResult::kNotPossible;
  const std::string pid = std::to_string(::getpid()) + "\n";
  const bool written = ::write(fd, pid.data(), pid.size()) == static_cast<ssize_t>(pid.size());
  ::close(fd);
  if (!written) {
    ::unlink(own.c_str());
    return DotLockResult::kNotPossible;
  }
  const int linked = ::link(own.c_str(), dotLock.c_str());
  const int error = errno;
  // A link that reported a failure may still have been made (a network
  // file system that lost its answer): the count of names tells.
  struct stat info {};
  const bool taken = linked == 0 || (::stat(own.c_str(), &info) == 0 && info.st_nlink == 2);
  ::unlink(own.c_str());
  if (taken) return DotLockResult::kTaken;
  return error == EEXIST ? DotLockResult::kBusy : DotLockResult::kNotPossible;
}

DotLockResult TryDotLock(const std::string& dotLock) {
  const DotLockResult result = LinkDotLock(dotLock);
  if (result != DotLockResult::kBusy) return result;
  if (IsStale(dotLock) && ::unlink(dotLock.c_str()) == 0) return LinkDotLock(dotLock);
  return DotLockResult::kBusy;
}

// An open-file-description lock: it conflicts with the classic fcntl locks
// that mail transports and readers take, and unlike those it stays until
// this descriptor is closed, whatever other descriptors of the same file
// the program opens and closes meanwhile.
bool TryFcntlLock(int fd, short type = F_WRLCK) {
  struct flock lock {};
  lock.l_type = type;
  lock.l_whence = SEEK_SET;
  lock.l_pid = 0;
  return ::fcntl(fd, F_OFD_SETLK, &lock) == 0;
}

// The open file is still the one at the path: a rewrite by rename may have
// put a new file there while we waited for the lock of the old one.
bool StillAtPath(int fd, const std::string& path) {
  struct stat open {
  }, named{};
  return ::fstat(fd, &open) == 0 && ::stat(path.c_str(), &named) == 0 &&
         open.st_ino == named.st_ino && open.st_dev == named.st_dev;
}

enum class Attempt { kHeld, kBusy, kFailed };

// One try at both locks, without waiting for either. Another program may
// take them in the other order (the fcntl lock first), so nothing is kept
// while the other lock is busy: two programs never wait for each other.
Attempt TryBothLocks(const std::string& hostPath, bool followLink, std::string& dotLock, int& fd,
                     int& openError) {
  const std::string name = hostPath + ".lock";
  const DotLockResult dot = TryDotLock(name);
  if (dot == DotLockResult::kBusy) return Attempt::kBusy;
  if (dot == DotLockResult::kTaken) dotLock = name;
  auto giveBack = [&] {
    if (!dotLock.empty()) ::unlink(dotLock.c_str());
    dotLock.clear();
  };
  fd = ::open(hostPath.c_str(), O_RDWR | O_CLOEXEC | (followLink ? 0 : O_NOFOLLOW));
  if (fd < 0) {
    openError = errno == ELOOP && !followLink ? ENOENT : errno;
    // A file still to be made is guarded by its dot-lock alone; one that
    // this program may not write needs no lock of its own, and the caller
    // reports that it cannot be written.
    if (openError == ENOENT ? !dotLock.empty() : openError == EACCES || openError == EROFS) {
      return Attempt::kHeld;
    }
    giveBack();
    return Attempt::kFailed;
  }
  if (TryFcntlLock(fd) && StillAtPath(fd, hostPath)) return Attempt::kHeld;
  ::close(std::exchange(fd, -1));
  giveBack();
  return Attempt::kBusy;
}

}  // namespace

FolderLock::FolderLock(FolderLock&& other) noexcept
    : held_(std::exchange(other.held_, false)),
      fd_(std::exchange(other.fd_, -1)),
      openError_(std::exchange(other.openError_, 0)),
      dotLock_(std::move(other.dotLock_)) {}

FolderLock& FolderLock::operator=(FolderLock&& other) noexcept {
  if (this != &other) {
    Release();
    held_ = std::exchange(other.held_, false);
    fd_ = std::exchange(other.fd_, -1);
    openError_ = std::exchange(other.openError_, 0);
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

FolderLock LockFolderFile(const std::string& hostPath, int waitSeconds, bool followLink) {
  FolderLock lock;
  const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  for (;;) {
    const Attempt attempt =
        TryBothLocks(hostPath, followLink, lock.dotLock_, lock.fd_, lock.openError_);
    if (attempt == Attempt::kHeld) {
      lock.held_ = true;
      return lock;
    }
    if (attempt == Attempt::kFailed || Clock::now() >= deadline) return lock;
    std::this_thread::sleep_for(kRetryPause);
  }
}

FolderLock LockFolder(const FileSystem& files, std::string_view dosPath, int waitSeconds) {
  const HostPath host = ResolveExisting(files, dosPath);
  if (!host) return FolderLock();
  return LockFolderFile(*host, waitSeconds);
}

FolderReadLock::FolderReadLock(FolderReadLock&& other) noexcept
    : fd_(std::exchange(other.fd_, -1)) {}

FolderReadLock& FolderReadLock::operator=(FolderReadLock&& other) noexcept {
  if (this != &other) {
    if (fd_ >= 0) ::close(fd_);
    fd_ = std::exchange(other.fd_, -1);
  }
  return *this;
}

FolderReadLock::~FolderReadLock() {
  if (fd_ >= 0) ::close(fd_);
}

FolderReadLock LockFolderForReading(const FileSystem& files, std::string_view dosPath,
                                    int waitSeconds) {
  FolderReadLock lock;
  const HostPath host = ResolveExisting(files, dosPath);
  if (!host) return lock;
  const int fd = ::open(host->c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return lock;
  const auto deadline = Clock::now() + std::chrono::seconds(waitSeconds);
  while (!TryFcntlLock(fd, F_RDLCK)) {
    if (Clock::now() >= deadline) {
      ::close(fd);
      return lock;
    }
    std::this_thread::sleep_for(kRetryPause);
  }
  lock.fd_ = fd;
  return lock;
}

}  // namespace tarnwick
