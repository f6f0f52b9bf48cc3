/*
 * Checks that a message file appears under its final name complete or not at all, and that text
 * added to a mailbox waits for a writer holding an fcntl lock. The first test publishes under free
 * names, then with the final or the working name taken, and looks at what is left on disk. The
 * second forks a child that locks the mailbox and signals through a pipe, so the parent's append
 * starts while the lock is held.
 */
#include "platform/outgoing_files.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <string>

#include "work_dir.h"

namespace tarnwick {
namespace {

TEST(PublishNewFile, NeverReplacesAndLeavesNoWorkingFile) {
  WorkDir dir;
  dir.Write("OUT/keep.txt", "");
  const FileSystem files;
  EXPECT_EQ(PublishNewFile(files, "OUT\\1.101", "OUT\\1.tmp", "message"),
            PublishOutcome::kPublished);
  EXPECT_EQ(dir.Read("OUT/1.101"), "message");
  EXPECT_FALSE(dir.Exists("OUT/1.tmp"));
  // Outgoing mail is the user's alone whatever the umask: 0600.
  struct stat info {};
  ASSERT_EQ(::stat((dir.path() / "OUT/1.101").c_str(), &info), 0);
  EXPECT_EQ(info.st_mode & 0777, 0600u);

  // A final name that is taken, and a working name that is taken.
  EXPECT_EQ(PublishNewFile(files, "OUT\\1.101", "OUT\\2.tmp", "other"), PublishOutcome::kNameTaken);
  EXPECT_EQ(dir.Read("OUT/1.101"), "message");
  EXPECT_FALSE(dir.Exists("OUT/2.tmp"));
  dir.Write("OUT/3.tmp", "someone's");
  EXPECT_EQ(PublishNewFile(files, "OUT\\3.101", "OUT\\3.tmp", "x"), PublishOutcome::kNameTaken);
  EXPECT_EQ(dir.Read("OUT/3.tmp"), "someone's");
  EXPECT_FALSE(dir.Exists("OUT/3.101"));
}

TEST(AppendUnderLock, WaitsForTheLockOfAnotherProgram) {
  WorkDir dir;
  dir.Write("OUTBOX", "");
  int ready[2];
  ASSERT_EQ(pipe(ready), 0);
  const pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // Another mail program holds the mailbox lock while it writes.
    const int fd = open("OUTBOX", O_WRONLY | O_APPEND);
    struct flock lock {};
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    if (fd < 0 || fcntl(fd, F_SETLKW, &lock) != 0) _exit(1);
    if (write(fd, "held\n", 5) != 5 || write(ready[1], "x", 1) != 1) _exit(1);
    // The pause keeps the lock held after the signal; an append that did not wait would land
    // between "held" and "released".
    usleep(300000);
    if (write(fd, "released\n", 9) != 9) _exit(1);
    // Ending the process closes its descriptor and so frees the lock.
    _exit(0);
  }
  char signal = 0;
  // Blocks until the child has the lock and has written its first line.
  ASSERT_EQ(read(ready[0], &signal, 1), 1);
  AppendUnderLock(FileSystem{}, "OUTBOX", "message\n");
  int status = 0;
  waitpid(child, &status, 0);
  EXPECT_EQ(WEXITSTATUS(status), 0);
  EXPECT_EQ(dir.Read("OUTBOX"), "held\nreleased\nmessage\n");
  close(ready[0]);
  close(ready[1]);

  // A missing outbox is created.
  AppendUnderLock(FileSystem{}, "NEWBOX", "first\n");
  EXPECT_EQ(dir.Read("NEWBOX"), "first\n");
}

}  // namespace
}  // namespace tarnwick
