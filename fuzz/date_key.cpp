// Date texts as the Date line and the "From " line carry them.

#include "fuzz_support.h"
#include "store/header_fields.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view text = input.Rest().substr(0, 255);
  const std::int32_t key = ParseDateKey(text);
  // The list's date column: 16 characters for every key.
  const std::string shown = DateKeyText(key);
  fuzz::Require(key == 0 ? shown.empty() : shown.size() == 16, "a date is shown in 16 characters");
  (void)TextToInt(text);
  const int month = MonthNumber(text);
  fuzz::Require(month >= 0 && month <= 12, "a month number is 0 to 12");
  return 0;
}
