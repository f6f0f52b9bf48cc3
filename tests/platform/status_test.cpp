/*
 * Fixes when a Status counts as a failure, how its message is built, and what a Result gives back
 * in either state. A Result built from a failed Status must hand the same errno and file back.
 */
#include "platform/status.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace tarnwick {
namespace {

// The message is the file, a colon and the reason; with an empty file the colon goes too, as in
// "give yes or no".
TEST(Status, OkOnlyWithoutErrnoAndReason) {
  struct {
    Status status;
    bool ok;
    std::string message;
  } cases[] = {
      {Status{}, true, ""},
      {ErrnoStatus(0, "CNM"), true, ""},  // 0 is no failure, whatever the file
      {ErrnoStatus(ENOENT, "VUD\\MAIN.VUD"), false,
       "VUD\\MAIN.VUD: " + std::string(std::strerror(ENOENT))},
      {ErrnoStatus(EIO), false, std::strerror(EIO)},
      {FailedStatus("imaps://host", "the server answered no UID"), false,
       "imaps://host: the server answered no UID"},
      {FailedStatus("", "give yes or no"), false, "give yes or no"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    EXPECT_EQ(c.status.ok(), c.ok);
    EXPECT_EQ(c.status.Message(), c.message);
  }
  EXPECT_EQ(ErrnoStatus(EACCES, "F").errnoValue, EACCES);
  EXPECT_FALSE((Status{ENOSPC, "", ""}.ok()));  // an errno without its text is a failure too
}

TEST(Result, HoldsTheValueOrTheFailure) {
  // A unique_ptr can only be moved, so this compiles only while Result doesn't copy its value.
  Result<std::unique_ptr<int>> held = std::make_unique<int>(7);  // values need not copy
  ASSERT_TRUE(held);
  // The first star gives the held pointer, the second its int.
  EXPECT_EQ(**held, 7);
  EXPECT_TRUE(held.status().ok());

  const Result<std::string> failed = ErrnoStatus(ENOTDIR, "NOPE\\X");
  EXPECT_FALSE(failed.ok());
  EXPECT_FALSE(static_cast<bool>(failed));
  EXPECT_EQ(failed.status().errnoValue, ENOTDIR);
  EXPECT_EQ(failed.status().file, "NOPE\\X");
  // value_or falls back only on failure; the next line shows a held value winning.
  EXPECT_EQ(failed.value_or("none"), "none");
  EXPECT_EQ(Result<std::string>("path").value_or("none"), "path");
}

}  // namespace
}  // namespace tarnwick
