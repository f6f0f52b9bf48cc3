// Header lines as index building reads them: every line through
// ParseHeaderLine and CheckAttachmentLine into one record, which must still
// encode.

#include "fuzz_support.h"
#include "store/header_fields.h"
#include "store/index_builder.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  IndexRecord record;
  // Cleared once, before the loop: the lines share one record, so a later line meets whatever the
  // earlier ones left in it.
  ClearIndexRecord(record);
  for (const std::string_view line : fuzz::Lines(input.Rest())) {
    // A line of 300 bytes is tested by its first 255.
    const std::string_view cut = line.substr(0, 255);
    ParseHeaderLine(cut, record);
    // CheckAttachmentLine changes its argument, so it gets a copy, and only after ParseHeaderLine
    // has seen the letters as they came.
    std::string upper(cut);
    CheckAttachmentLine(upper, record);
    fuzz::Require(upper == UpperCopy(cut), "the line is upper-cased in place");
  }
  const RecordBytes bytes = EncodeIndexRecord(record);
  const IndexRecord back = DecodeIndexRecord(bytes);
  fuzz::Require(back.from.view() == record.from.view() &&
                    back.subject.view() == record.subject.view() &&
                    back.dateText.view() == record.dateText.view() &&
                    back.dateKey == record.dateKey && back.mark == record.mark,
                "a record reads back as it was written");
  return 0;
}
