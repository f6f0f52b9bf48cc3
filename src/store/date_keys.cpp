#include "store/date_keys.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>

#include "platform/text.h"
#include "store/clean_text.h"
#include "store/header_text.h"

namespace tarnwick {
namespace {

using header_text::Find;
using header_text::kBlank;

// The characters before index p, and the text from index p on.
std::string_view Before(std::string_view text, std::size_t p) {
  return text.substr(0, p);
}
std::string_view From(std::string_view text, std::size_t p) {
  return p >= text.size() ? std::string_view() : text.substr(p);
}

// The first ":" or, when there is none, the first blank.
std::size_t TimeSeparator(std::string_view text) {
  const std::size_t colon = Find(text, ':');
  return colon != std::string_view::npos ? colon : Find(text, kBlank);
}

struct DateParts {
  std::int32_t year = 0;
  std::int32_t month = 0;
  std::int32_t day = 0;
  std::int32_t hour = 0;
  std::int32_t minute = 0;
  std::string_view rest;  // what follows the minutes: seconds, zone
};

// Reads day, month, year, hour and minute in this order; a part that has no
// separator after it, and every part after that, stays 0.
DateParts ReadDateParts(std::string_view text) {
  DateParts parts;
  std::size_t p = Find(text, kBlank);
  if (p == std::string_view::npos) return parts;
  parts.day = TextToInt(Before(text, p));
  parts.month = MonthNumber(From(text, p + 1).substr(0, 3));
  text = From(text, p + 5);  // day, blank, month and the blank after it

  p = Find(text, kBlank);
  if (p == std::string_view::npos) return parts;
  parts.year = TextToInt(Before(text, p));
  text = From(text, p + 1);
  if (parts.year < 100) parts.year += 1900;
  if (parts.year < 1000) parts.year += 1000;

  p = TimeSeparator(text);
  if (p == std::string_view::npos) return parts;
  parts.hour = TextToInt(Before(text, p));
  text = From(text, p + 1);

  p = TimeSeparator(text);
  if (p == std::string_view::npos) return parts;
  parts.minute = TextToInt(Before(text, p));
  parts.rest = From(text, p + 1);
  return parts;
}

// The zone of a date in minutes east of UTC: «+0100», «-0430», or one of the
// zone names of RFC 5322 4.3; 0 when none of the first words after the
// minutes is one.
std::int32_t ZoneOffset(std::string_view rest) {
  struct Zone {
    std::string_view name;
    std::int32_t hours;
  };
  static constexpr Zone kZones[] = {{"EST", -5}, {"EDT", -4}, {"CST", -6}, {"CDT", -5},
                                    {"MST", -7}, {"MDT", -6}, {"PST", -8}, {"PDT", -7}};
  constexpr int kWordsLookedAt = 3;  // seconds, zone and a comment at most
  for (int word = 0; word < kWordsLookedAt && !rest.empty(); ++word) {
    const std::string_view text = Before(rest, std::min(rest.size(), Find(rest, kBlank)));
    rest = From(rest, text.size() + 1);
    if (text.size() == 5 && (text[0] == '+' || text[0] == '-')) {
      const std::int16_t hhmm = TextToInt(text.substr(1));
      if (hhmm == 0 && text.substr(1) != "0000") continue;
      const std::int32_t minutes = hhmm / 100 * 60 + hhmm % 100;
      return text[0] == '-' ? -minutes : minutes;
    }
    for (const Zone& zone : kZones) {
      if (UpperCopy(text) == zone.name) return zone.hours * 60;
    }
  }
  return 0;
}

// Days from 1 March of year 0 in the Gregorian calendar, and back (the
// usual era arithmetic), so that a zone offset carries over day, month and
// year ends.
std::int64_t DaysFromCivil(std::int64_t y, std::int64_t m, std::int64_t d) {
  y -= m <= 2 ? 1 : 0;
  const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
  const std::int64_t yoe = y - era * 400;
  const std::int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const std::int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe;
}

void CivilFromDays(std::int64_t z, DateParts& parts) {
  const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const std::int64_t doe = z - era * 146097;
  const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const std::int64_t mp = (5 * doy + 2) / 153;
  const std::int64_t m = mp + (mp < 10 ? 3 : -9);
  parts.year = static_cast<std::int32_t>(yoe + era * 400 + (m <= 2 ? 1 : 0));
  parts.month = static_cast<std::int32_t>(m);
  parts.day = static_cast<std::int32_t>(doy - (153 * mp + 2) / 5 + 1);
}

// The date moved to UTC. Only a date with a month and a day is moved: the
// parts of one read only in part stay as they were read.
void MoveToUtc(DateParts& parts, std::int32_t offset) {
  if (offset == 0 || parts.month < 1 || parts.month > 12 || parts.day < 1) return;
  constexpr std::int64_t kDay = 24 * 60;
  const std::int64_t minutes = DaysFromCivil(parts.year, parts.month, parts.day) * kDay +
                               parts.hour * 60 + parts.minute - offset;
  const std::int64_t days = minutes >= 0 ? minutes / kDay : (minutes - kDay + 1) / kDay;
  const std::int64_t inDay = minutes - days * kDay;
  CivilFromDays(days, parts);
  parts.hour = static_cast<std::int32_t>(inDay / 60);
  parts.minute = static_cast<std::int32_t>(inDay % 60);
}

}  // namespace

int MonthNumber(std::string_view text) {
  struct Month {
    std::string_view name;
    int number;
  };
  static constexpr Month kMonths[] = {
      {"JAN", 1}, {"FEB", 2}, {"MAR", 3},  {"APR", 4},  {"MAY", 5},  {"JUN", 6},  {"JUL", 7},
      {"AUG", 8}, {"SEP", 9}, {"OKT", 10}, {"OCT", 10}, {"NOV", 11}, {"DEC", 12},
  };
  // Every name has three letters; the upper-cased text stays on the stack.
  constexpr std::size_t kNameLength = 3;
  if (text.size() != kNameLength) return 0;
  char letters[kNameLength];
  const std::string_view upper = UpperInto(text, letters);
  for (const Month& month : kMonths) {
    if (upper == month.name) return month.number;
  }
  return 0;
}

std::int32_t ParseDateKey(std::string_view input) {
  // Every date key of every message is made here: the cleaned texts stay on
  // the stack unless the input is longer than a line.
  std::array<char, 2 * (kMaxText + 1)> onStack;
  std::string onHeap;
  char* buffer = onStack.data();
  if (input.size() > kMaxText + 1) {
    onHeap.resize(2 * input.size());
    buffer = onHeap.data();
  }
  std::string_view text(buffer, CleanTextInto(buffer, input));
  if (text.empty()) return 0;
  // A leading day name such as «Mon,». What follows it is cleaned already
  // but for one blank.
  if (text.size() >= 4 && text[3] == ',') {
    text = From(text, 4);
    if (!text.empty() && text.front() == kBlank) text.remove_prefix(1);
  }
  DateParts parts = ReadDateParts(text);
  // Keys are in UTC, so that mail from several zones sorts as it was sent.
  MoveToUtc(parts, ZoneOffset(parts.rest));
  const std::int32_t years = parts.year - 1980 < 0 ? 0 : parts.year - 1980;
  // The key wraps in 32 bits, as it always has, for absurd years.
  std::uint32_t key =
      static_cast<std::uint32_t>(years) * 12u + static_cast<std::uint32_t>(parts.month);
  key = key * 31u + static_cast<std::uint32_t>(parts.day);
  key = key * 24u + static_cast<std::uint32_t>(parts.hour);
  key = key * 60u + static_cast<std::uint32_t>(parts.minute);
  return static_cast<std::int32_t>(key);
}

std::string DateKeyText(std::int32_t key) {
  if (key == 0) return {};
  std::uint32_t rest = static_cast<std::uint32_t>(key);
  const std::uint32_t minute = rest % 60;
  rest /= 60;
  const std::uint32_t hour = rest % 24;
  rest /= 24;
  // Days run 1 to 31 and months 1 to 12 in the key: a remainder of 0 is
  // the last of its unit, borrowed from the unit above.
  std::uint32_t day = rest % 31;
  std::uint32_t months = rest / 31;
  if (day == 0 && months > 0) {
    day = 31;
    --months;
  }
  std::uint32_t month = months % 12;
  std::uint32_t years = months / 12;
  if (month == 0 && years > 0) {
    month = 12;
    --years;
  }
  char text[32];
  std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u", 1980 + years, month, day, hour,
                minute);
  return text;
}

}  // namespace tarnwick
