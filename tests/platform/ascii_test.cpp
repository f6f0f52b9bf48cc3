/*
 * Checks hex digit decoding at both ends of each digit range and just past the letters.
 */
#include "platform/ascii.h"

#include <gtest/gtest.h>

namespace tarnwick {
namespace {

TEST(HexDigitValueTest, DigitsOfBothCasesAndNothingElse) {
  const struct {
    char c;
    // 255 stands for "not a hex digit", as real digits give 0 to 15.
    int value;
  } cases[] = {{'0', 0},  {'9', 9},   {'a', 10},  {'f', 15},  {'A', 10},
               {'F', 15}, {'g', 255}, {'G', 255}, {' ', 255}, {'=', 255}};
  for (const auto& c : cases) EXPECT_EQ(ascii::HexDigitValue(c.c), c.value) << c.c;
}

}  // namespace
}  // namespace tarnwick
