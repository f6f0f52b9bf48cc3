// The header text helpers over arbitrary bytes: encoded words, charsets,
// UTF-8, cleaning, display names and addresses.

#include "fuzz_support.h"
#include "store/header_fields.h"

using namespace tarnwick;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  fuzz::Input input(data, size);
  const bool showAddresses = input.Byte() & 1;
  const std::string_view text = input.Rest().substr(0, 255);

  const std::string decoded = DecodeHeaderText(text);
  const std::string cleaned = CleanText(decoded);
  fuzz::Require(cleaned.size() <= decoded.size(), "cleaning never adds text");
  (void)DisplayNameOf(decoded, showAddresses);
  (void)AddressOf(decoded);
  (void)Utf8TextToCwi(text);
  fuzz::Require(MapHeaderCharset(text).size() == text.size(), "one letter for one byte");
  (void)DecodeBase64Text(text);
  (void)DecodeQText(text);
  return 0;
}
