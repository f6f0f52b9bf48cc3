#pragma once
// The locks a mail file is written under, as mail transports and other
// readers take them: a dot-lock file beside it ("NAME.lock", holding the
// owner's pid) and an fcntl write lock on the open file. Every rewrite and
// every append of this program takes both, so that mail a transport or a
// second running copy appends is never lost in the middle of a rewrite.
//
// The fcntl lock is an open-file-description lock (F_OFD_SETLK): it
// conflicts with the classic fcntl locks of other programs, and it is held
// until the lock's own descriptor is closed, not given up when the program
// closes some other descriptor of the same file. Both locks are tried
// without waiting, and neither is kept while the other is busy, so a
// program that takes them in the other order never waits on this one.

#include <string>
#include <string_view>

#include "platform/files.h"

namespace tarnwick {

class FolderLock {
 public:
  FolderLock() = default;
  FolderLock(FolderLock&& other) noexcept;
  FolderLock& operator=(FolderLock&& other) noexcept;
  FolderLock(const FolderLock&) = delete;
  FolderLock& operator=(const FolderLock&) = delete;
  ~FolderLock();

  bool IsHeld() const { return held_; }
  // The file, opened for reading and writing and locked; -1 when the file
  // does not exist (a rewrite that creates it holds only the dot-lock).
  int fd() const { return fd_; }
  // Why the file could not be opened for writing (errno; ENOENT for a file
  // still to be made, EACCES or EROFS for one that may only be read), or 0.
  int openError() const { return openError_; }
  void Release();

 private:
  friend FolderLock LockFolderFile(const std::string& hostPath, int waitSeconds, bool followLink);
  bool held_ = false;
  int fd_ = -1;
  int openError_ = 0;
  std::string dotLock_;  // empty when the directory did not allow one
};

// Locks the file at hostPath, waiting at most waitSeconds for another
// holder; returns a lock that is not held when the wait ran out. A dot-lock
// whose pid no longer runs is taken over at once, one that names no pid
// once it is five minutes old. Where the directory does not allow a
// dot-lock (a system mail spool), the fcntl lock alone is taken. Without
// followLink, a symbolic link at the path counts as a file still to be
// made, guarded by the dot-lock alone.
FolderLock LockFolderFile(const std::string& hostPath, int waitSeconds = 10,
                          bool followLink = true);
// The same for a DOS path; a path that cannot be found produces a lock that is
// not held.
FolderLock LockFolder(const FileSystem& files, std::string_view dosPath, int waitSeconds = 10);

// A read lock on a mail file for as long as its index is being built: a
// transport or reader appending under its fcntl lock is waited for, so that
// no half-written message is indexed. Writers wait while it is held.
class FolderReadLock {
 public:
  FolderReadLock() = default;
  FolderReadLock(FolderReadLock&& other) noexcept;
  FolderReadLock& operator=(FolderReadLock&& other) noexcept;
  FolderReadLock(const FolderReadLock&) = delete;
  FolderReadLock& operator=(const FolderReadLock&) = delete;
  ~FolderReadLock();
  bool IsHeld() const { return fd_ >= 0; }

 private:
  friend FolderReadLock LockFolderForReading(const FileSystem& files, std::string_view dosPath,
                                             int waitSeconds);
  int fd_ = -1;
};

// Waits at most waitSeconds; a lock that is not held when the wait ran out
// or the file cannot be opened, and the file is then read unlocked.
FolderReadLock LockFolderForReading(const FileSystem& files, std::string_view dosPath,
                                    int waitSeconds = 10);

}  // namespace tarnwick
