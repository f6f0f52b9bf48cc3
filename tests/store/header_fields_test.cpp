#include "store/header_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(HeaderFieldsTest, UpperCopyChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCopy("abc Xyz 09 \xA0\x82"), "ABC XYZ 09 \xA0\x82");
}

TEST(HeaderFieldsTest, UpdateChecksumStepsOverEveryByte) {
  struct {
    std::int32_t start;
    std::string text;
    std::int32_t expected;
  } cases[] = {
      {0, "abc", 928},
      {12345, "", 12345},
      // The product keeps its low 32 bits, and bytes count as unsigned.
      {0x7FFFFFFF, "\xFF", 0x7FFFFF02},
  };
  for (const auto& c : cases) {
    std::int32_t checksum = c.start;
    UpdateChecksum(checksum, c.text);
    EXPECT_EQ(checksum, c.expected) << c.text;
  }
}

TEST(HeaderFieldsTest, CleanText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  \"John  Smith\" ", "\"John Smith\" "},
      // Quotes, apostrophes and parentheses are text.
      {"Don't", "Don't"},
      {"Re: \"notmuch help\" outputs", "Re: \"notmuch help\" outputs"},
      {"(et en plus, en local) l'annuaire", "(et en plus, en local) l'annuaire"},
      // A tab is a blank.
      {"\ta\t\tb \tc", "a b c"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanText(c.input), c.expected) << c.input;
}

}  // namespace
}  // namespace tarnwick
