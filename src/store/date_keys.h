#pragma once
// Dates of header fields as the sort keys of the date order, and back.

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {

// 1-12 for a three-letter month name (English or Hungarian), else 0.
int MonthNumber(std::string_view text);
// The sort key of a date text: minutes in a calendar of 12 months of 31
// days from the start of 1980, of the date moved to UTC by its zone
// («+0100», «-0700», «EST»); 0 when nothing could be read.
std::int32_t ParseDateKey(std::string_view text);
// The date and time a date key stands for, in UTC as the key holds them:
// "2027-01-03 04:39"; empty for the key 0 (no date).
std::string DateKeyText(std::int32_t key);

}  // namespace tarnwick
