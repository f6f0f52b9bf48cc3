#include "platform/locking.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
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

// Whether another process could take a classic fcntl write lock on the file
// now, as a delivery agent that takes only that lock would.
bool OtherProcessCanLock(const std::string& path) {
  const pid_t child = ::fork();
  if (child == 0) {
    const int fd = ::open(path.c_str(), O_RDWR);
    struct flock l {};
    l.l_type = F_WRLCK;
    l.l_whence = SEEK_SET;
    ::_exit(fd >= 0 && ::fcntl(fd, F_SETLK, &l) == 0 ? 0 : 1);
  }
  int status = 0;
  ::waitpid(child, &status, 0);
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The rewrite reads the folder through descriptors of its own and closes
// them before it commits; a classic fcntl lock would go with the first of
// them. The lock stays until it is released, and it is never an empty
// file: the dot-lock holds its owner's pid from the moment it appears.
TEST(FolderLock, HeldWhileOtherDescriptorsOfTheFileCloseAndNamesItsOwner) {
  WorkDir dir;
  dir.Write("BOX", "mail\n");
  const std::string box = (dir.path() / "BOX").string();
  FolderLock lock = LockFolderFile(box, 0);
  ASSERT_TRUE(lock.IsHeld());
  ::close(::open(box.c_str(), O_RDONLY));
  EXPECT_FALSE(OtherProcessCanLock(box));
  EXPECT_EQ(dir.Read("BOX.lock"), std::to_string(::getpid()) + "\n");
  std::size_t files = 0;
  for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator(dir.path()))
    ++files;
  EXPECT_EQ(files, 2u) << "no file of the locking is left beside the lock";
  lock.Release();
  EXPECT_TRUE(OtherProcessCanLock(box));
  EXPECT_FALSE(dir.Exists("BOX.lock"));

  // Reading for an index waits for writers and keeps them waiting.
  FolderReadLock reading = LockFolderForReading(FileSystem{}, box, 0);
  ASSERT_TRUE(reading.IsHeld());
  EXPECT_FALSE(OtherProcessCanLock(box));
  EXPECT_FALSE(LockFolderFile(box, 0).IsHeld());
}

TEST(FolderLock, StaleDotLocksAreTakenOver) {
  WorkDir dir;
  dir.Write("BOX", "");
  const std::string box = (dir.path() / "BOX").string();
  const pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);  // a pid that no longer runs
  dir.Write("BOX.lock", std::to_string(child) + "\n");
  EXPECT_TRUE(LockFolderFile(box, 0).IsHeld());

  dir.Write("BOX.lock", std::to_string(::getpid()) + "\n");  // a live owner
  EXPECT_FALSE(LockFolderFile(box, 0).IsHeld());

  dir.Write("BOX.lock", "");  // a foreign lock that names no owner: only its age tells
  EXPECT_FALSE(LockFolderFile(box, 0).IsHeld());
  const auto old = std::filesystem::file_time_type::clock::now() - std::chrono::minutes(6);
  std::filesystem::last_write_time(dir.path() / "BOX.lock", old);
  EXPECT_TRUE(LockFolderFile(box, 0).IsHeld());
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
