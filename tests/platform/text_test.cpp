#include "platform/text.h"

#include <gtest/gtest.h>

#include <string_view>

namespace tarnwick {
namespace {

// The trims differ in what they take off; each takes off nothing else.
TEST(TextTrims, TakeOffWhatTheirNamesSay) {
  const struct Case {
    std::string_view text;
    std::string_view line;        // Trimmed: blanks, and a CR at the end
    std::string_view blanks;      // TrimmedBlanks: spaces and tabs
    std::string_view spaces;      // TrimmedSpaces: spaces alone
    std::string_view whiteSpace;  // TrimmedWhiteSpace: blanks, CR and LF
  } cases[] = {
      {"  a b  ", "a b", "a b", "a b", "a b"},
      {"\t a \t\r", "a", "a \t\r", "\t a \t\r", "a"},
      {" a \r\n", "a \r\n", "a \r\n", "a \r\n", "a"},
      {" \t ", "", "", "\t", ""},
      {"", "", "", "", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(text::Trimmed(c.text), c.line) << c.text;
    EXPECT_EQ(text::TrimmedBlanks(c.text), c.blanks) << c.text;
    EXPECT_EQ(text::TrimmedSpaces(c.text), c.spaces) << c.text;
    EXPECT_EQ(text::TrimmedWhiteSpace(c.text), c.whiteSpace) << c.text;
  }
}

}  // namespace
}  // namespace tarnwick
