/*
 * Exercises the folder lock against competing holders: a second attempt in the same process, a
 * forked child and a thread. Two locks are involved, a BOX.lock file beside the folder and an
 * fcntl lock on the folder itself. The second argument of LockFolderFile bounds the wait, and a
 * failed attempt shows as IsHeld() being false.
 */
#include "platform/locking.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <thread>

#include "work_dir.h"

namespace tarnwick {
namespace {

TEST(FolderLock, DotLockAndFcntlLockKeepOthersOut) {
  WorkDir dir;
  dir.Write("BOX", "mail\n");
  const std::string box = (dir.path() / "BOX").string();
  {
    FolderLock lock = LockFolderFile(box, 0);
    ASSERT_TRUE(lock.IsHeld());
    EXPECT_TRUE(dir.Exists("BOX.lock"));
    EXPECT_FALSE(LockFolderFile(box, 0).IsHeld());  // the dot-lock is taken
  }
  EXPECT_FALSE(dir.Exists("BOX.lock"));

  // A transport that takes only the fcntl lock, in another process.
  int ready[2];
  ASSERT_EQ(::pipe(ready), 0);
  // It takes another process because fcntl locks belong to a process and do not conflict within
  // one. The child's exit drops its lock after 300 ms.
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(box.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    ::fcntl(fd, F_SETLK, &l);
    (void)!::write(ready[1], "x", 1);
    ::usleep(300 * 1000);
    ::_exit(0);
  }
  char c;
  ASSERT_EQ(::read(ready[0], &c, 1), 1);
  EXPECT_FALSE(LockFolderFile(box, 0).IsHeld());
  EXPECT_FALSE(dir.Exists("BOX.lock"));          // given back when the wait ran out
  EXPECT_TRUE(LockFolderFile(box, 2).IsHeld());  // waits for the transport to finish
  ::waitpid(child, nullptr, 0);
  ::close(ready[0]);
  ::close(ready[1]);
}

TEST(FolderLock, StaleDotLocksAreTakenOver) {
  WorkDir dir;
  dir.Write("BOX", "");
  const std::string box = (dir.path() / "BOX").string();
  // The child must be reaped as well as finished, since a zombie keeps its pid.
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // a pid that no longer runs
  dir.Write("BOX.lock", std::to_string(child) + "\n");
  EXPECT_TRUE(LockFolderFile(box, 0).IsHeld());

  dir.Write("BOX.lock", std::to_string(::getpid()) + "\n");  // a live owner
  EXPECT_FALSE(LockFolderFile(box, 0).IsHeld());
}

TEST(FolderLock, AWaiterFollowsAFileReplacedByRename) {
  WorkDir dir;
  dir.Write("BOX", "old\n");
  const std::string box = (dir.path() / "BOX").string();
  FolderLock held = LockFolderFile(box, 0);
  ASSERT_TRUE(held.IsHeld());
  std::thread rewrite([&] {
    ::usleep(100 * 1000);
    dir.Write("BOX.new", "new\n");
    ::rename((dir.path() / "BOX.new").c_str(), box.c_str());
    // The release comes after the rename, so a waiter still on the file it first opened would read
    // "old\n" below.
    held.Release();
  });
  FolderLock waiter = LockFolderFile(box, 5);
  // Joined before the assertion, which may return early: destroying a joinable thread terminates
  // the program.
  rewrite.join();
  ASSERT_TRUE(waiter.IsHeld());
  char text[8] = {};
  ASSERT_EQ(::pread(waiter.fd(), text, 4, 0), 4);
  EXPECT_STREQ(text, "new\n");
}

}  // namespace
}  // namespace tarnwick
