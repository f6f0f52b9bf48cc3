// Date texts as the Date line and the "From " line give them.

#include "fuzz_support.h"
#include "store/header_fields.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const std::string_view text = input.Rest().substr(0, 255);
  (void)ParseDateKey(text);
  (void)TextToInt(text);
  const int month = MonthNumber(text);
  fuzz::Require(month >= 0 && month <= 12, "a month number is 0 to 12");
  return 0;
}
