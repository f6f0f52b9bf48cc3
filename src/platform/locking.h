#pragma once
// The locks a mail file is written under, as mail transports and other
// readers take them: first a dot-lock file beside it ("NAME.lock", created
// exclusively), then an fcntl write lock on the open file. Every rewrite and
// every append of this program takes both, so that mail a transport or a
// second running copy appends is never lost in the middle of a rewrite.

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
  void Release();

 private:
  friend FolderLock LockFolderFile(const std::string& hostPath, int waitSeconds);
  bool held_ = false;
  int fd_ = -1;
  std::string dotLock_;  // empty when the directory did not allow one
};

// Locks the file at hostPath, waiting at most waitSeconds for another
// holder; gives a lock that is not held when the wait ran out. A dot-lock
// left by a process that no longer runs, or older than five minutes, is
// stale and taken over. Where the directory does not allow a dot-lock (a
// system mail spool), the fcntl lock alone is taken.
FolderLock LockFolderFile(const std::string& hostPath, int waitSeconds = 10);
// The same for a DOS path; a path that cannot be found gives a lock that is
// not held.
FolderLock LockFolder(const FileSystem& files, std::string_view dosPath, int waitSeconds = 10);

}  // namespace tarnwick
