/*
 * Checks that a raised error carries its code and file, and that system error numbers turn into
 * DOS codes, three of them sharing code 5.
 */
#include "platform/runtime_error.h"

#include <gtest/gtest.h>

#include <cerrno>

namespace tarnwick {
namespace {

TEST(RuntimeError, MessageAndErrnoNumbers) {
  EXPECT_EQ(RuntimeErrorMessage({2, "VUD\\MAIN.VUD"}), "Runtime error 2 (VUD\\MAIN.VUD)");
  EXPECT_EQ(RuntimeErrorMessage({101, ""}), "Runtime error 101");
  try {
    RaiseRuntimeError(103, "CNMFILES.IDX");
    // Reached only when nothing is raised; without it the checks in the handler would be skipped
    // unnoticed.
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

}  // namespace
}  // namespace tarnwick
