#include "store/date_keys.h"

#include <gtest/gtest.h>

#include <string>

#include "store/header_text.h"

namespace tarnwick {
namespace {

TEST(DateKeysTest, TextToInt) {
  struct {
    std::string input;
    std::int16_t expected;
  } cases[] = {
      {" 12", 12}, {"12a", 0}, {"", 0},      {"   ", 0},         {"-5", -5},       {"+7", 7},
      {"-", 0},    {"12 ", 0}, {"40000", 0}, {"-32768", -32768}, {"32767", 32767},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.input), c.expected) << c.input;
}

TEST(DateKeysTest, MonthNumber) {
  struct {
    std::string input;
    int expected;
  } cases[] = {
      {"jan", 1}, {"Foo", 0}, {"OKT", 10}, {"oct", 10}, {"Dec", 12}, {"ja", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MonthNumber(c.input), c.expected) << c.input;
}

// The date column shows a key as the UTC time it holds; the last day of a
// month and December come back whole, though the key's units run from 1.
TEST(DateKeysTest, DateKeyTextGivesTheKeysTimeBack) {
  const struct {
    const char* date;
    const char* shown;
  } cases[] = {
      {"Sun, 3 Jan 2027 04:39:10 +0000", "2027-01-03 04:39"},
      {"Thu, 31 Dec 2026 23:59:59 +0000", "2026-12-31 23:59"},
      {"Sat, 31 Jan 2026 00:00:00 +0100", "2026-01-30 23:00"},
      {"1 Mar 1980 12:00:00 +0000", "1980-03-01 12:00"},
  };
  for (const auto& c : cases) EXPECT_EQ(DateKeyText(ParseDateKey(c.date)), c.shown) << c.date;
  EXPECT_EQ(DateKeyText(0), "");
}

TEST(DateKeysTest, ParseDateKey) {
  struct {
    std::string input;
    std::int32_t expected;
  } cases[] = {
      // The zone is taken off: keys are in UTC.
      {"Mon, 12 Jan 1998 10:20:30 +0100", 9704720},
      {"Mon, 12 Jan 1998 09:20:59 +0000", 9704720},
      {"12 Jan 1998 04:20:30 -0500 (EST)", 9704720},
      {"12 Jan 1998 04:20 EST", 9704720},
      {"Mon, 12 Jan 1998 14:50:00 +0530", 9704720},
      // Minutes at the very end of the text are not read.
      {"12 Jan 98 10:20", 9704760},
      {"12 Jan 98 10:20:00", 9704780},
      // The year is read only when a blank follows it.
      {"12 Jan 1998", 61920},
      {"", 0},
      {"   ", 0},
      // A year before 1980 counts as 0.
      {"12 Jan 1975 10:20:00", 62540},
      {"  Mon,  12 Jan 1998 10:20:30", 9704780},
  };
  for (const auto& c : cases) EXPECT_EQ(ParseDateKey(c.input), c.expected) << c.input;
  EXPECT_EQ(ParseDateKey("12 Oct 1999 08:00:00"), ParseDateKey("12 OKT 1999 08:00:00"));
  // Neighbours from two zones in the order they were sent, and an offset
  // that carries over the end of a day, a month and a year.
  struct {
    std::string earlier;
    std::string later;
  } orders[] = {
      {"Tue, 5 Mar 2024 14:57:02 -0700", "Tue, 5 Mar 2024 18:06:58 -0400"},
      {"Tue, 30 Apr 2024 23:30:00 -0400", "Wed, 1 May 2024 04:00:00 +0000"},
      {"Wed, 1 May 2024 01:00:00 +0000", "Tue, 30 Apr 2024 23:30:00 -0400"},
      {"Sun, 31 Dec 2023 23:59:00 +0000", "Sun, 31 Dec 2023 20:00:00 -0430"},
      {"Thu, 29 Feb 2024 23:00:00 +0000", "Fri, 1 Mar 2024 01:00:00 +0100"},
  };
  for (const auto& o : orders) EXPECT_LT(ParseDateKey(o.earlier), ParseDateKey(o.later)) << o.later;
  EXPECT_EQ(ParseDateKey("Tue, 30 Apr 2024 23:30:00 -0400"), ParseDateKey("1 May 2024 03:30:00"));
  EXPECT_EQ(ParseDateKey("1 Jan 2024 00:30:00 +0100"), ParseDateKey("31 Dec 2023 23:30:00"));
  EXPECT_NE(ParseDateKey("12 Oct 1999 08:00:00"), 0);
}

TEST(DateKeysTest, ParseDateKeyOfGarbageGivesSomeNumber) {
  // Texts in no date order yield whatever numbers the steps read, and must
  // neither crash nor read outside the text.
  const std::string texts[] = {
      "x",
      "1 ",
      "1 J",
      "a b c d e f",
      "Received: from x by y",
      ":::: ::",
      "99999 Jan 32767 99:99:99",
      std::string(255, ' ') + "1",
      std::string("\0\0 \0", 4),
  };
  for (const std::string& text : texts) ParseDateKey(text);
  EXPECT_EQ(ParseDateKey("1 Jan 1980 00:00"), ((0 * 12 + 1) * 31 + 1) * 24 * 60);
}

}  // namespace
}  // namespace tarnwick
