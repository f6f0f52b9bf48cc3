#include "platform/runtime_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnwick {
namespace {

TEST(RuntimeError, MessageAndErrnoNumbers) {
  EXPECT_STREQ(RuntimeError(2, "VUD\\MAIN.VUD").what(), "Runtime error 2 (VUD\\MAIN.VUD)");
  EXPECT_STREQ(RuntimeError(101, "").what(), "Runtime error 101");
  try {
    RaiseRuntimeError(103, "CNMFILES.IDX");
    ADD_FAILURE() << "nothing raised";
  } catch (const RuntimeError& error) {
    EXPECT_EQ(error.code, 103);
    EXPECT_EQ(error.file, "CNMFILES.IDX");
  }
  struct {
    int errnoValue;
    int code;
  } cases[] = {
      {ENOENT, 2}, {ENOTDIR, 3}, {EACCES, 5}, {EPERM, 5}, {EISDIR, 5}, {ENOSPC, 101}, {EIO, 100},
  };
  for (const auto& c : cases) EXPECT_EQ(DosErrorFromErrno(c.errnoValue), c.code) << c.errnoValue;
}

// A failed status raised as the run-time error keeps its file and gets
// the DOS number of its errno; main catches it as any std::exception.
TEST(RuntimeError, OfAFailedStatus) {
  try {
    RaiseRuntimeError(ErrnoStatus(ENOSPC, "OUTBOX"));
    ADD_FAILURE() << "nothing raised";
  } catch (const std::exception& caught) {
    const auto* error = dynamic_cast<const RuntimeError*>(&caught);
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(error->code, dos_error::kDiskWrite);
    EXPECT_STREQ(caught.what(), "Runtime error 101 (OUTBOX)");
  }
  EXPECT_EQ(DosErrorOf(ErrnoStatus(EEXIST, "X")), dos_error::kFileExists);
}

}  // namespace
}  // namespace tarnwick
