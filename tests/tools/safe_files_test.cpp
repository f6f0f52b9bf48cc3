// New-mail files of the gateway: whole under their final names, and names
// that never run out however fast the messages come.

#include "gateway/safe_files.h"

#include <gtest/gtest.h>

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

}  // namespace
}  // namespace tarnwick
