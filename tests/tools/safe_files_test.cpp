// New-mail files of the gateway: whole under their final names, and names
// that never run out however fast the messages come.

#include "gateway/safe_files.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

#include "work_dir.h"

namespace tarnwick {
namespace {

using namespace gateway;

// More than one second's share of names (1296) within one second of the
// clock: every write gets a name of its own, later than the one before, in
// 8.3 form.
TEST(WriteNewFile, NamesNeverRunOutAndGrowInTheOrderWritten) {
  WorkDir dir;
  const std::string directory = dir.path().string();
  const std::time_t now = std::time(nullptr);
  std::string previous;
  for (int i = 0; i < 1400; ++i) {
    const WrittenFile outcome = WriteNewFile(directory, "message " + std::to_string(i), "cnm", now);
    ASSERT_TRUE(outcome.status.ok()) << i << ": " << outcome.status.Message();
    ASSERT_EQ(outcome.name.size(), 12u) << outcome.name;
    ASSERT_TRUE(outcome.name.ends_with(".CNM")) << outcome.name;
    ASSERT_GT(outcome.name, previous) << i;
    EXPECT_EQ(dir.Read(outcome.name), "message " + std::to_string(i));
    previous = outcome.name;
  }
}

// A write that fails names the directory and the errno and returns no name:
// a caller that takes a name for a file in place must never get one.
TEST(WrittenFile, AFailedWriteHasNoNameAndSaysWhy) {
  WorkDir dir;
  const std::string missing = (dir.path() / "gone").string();
  const WrittenFile written[] = {
      WriteNewFile(missing, "m", "cnm"),
      ReplaceFile(JoinPath(missing, "A.101"), "m"),
      AppendToFile(JoinPath(missing, "OUTBOX"), "m"),
  };
  for (const WrittenFile& w : written) {
    EXPECT_TRUE(w.name.empty()) << w.name;
    EXPECT_EQ(w.status.errnoValue, ENOENT);
    EXPECT_TRUE(w.status.file.starts_with(missing)) << w.status.file;
    EXPECT_FALSE(w.status.reason.empty());
  }
  const Result<std::string> read = ReadWholeFile(JoinPath(missing, "A.101"));
  EXPECT_EQ(read.status().Message(), JoinPath(missing, "A.101") + ": " + std::strerror(ENOENT));

  const WrittenFile moved = WriteIntoDirectory(dir.path().string(), "A.101", "m");
  ASSERT_TRUE(moved.status.ok()) << moved.status.Message();
  EXPECT_EQ(moved.name, "A.101");
  EXPECT_EQ(WriteIntoDirectory(dir.path().string(), "A.101", "n").name, "A-1.101");
}

}  // namespace
}  // namespace tarnwick
