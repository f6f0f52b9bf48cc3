#include "store/mime_codecs.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <string_view>

namespace tarnwick {
namespace {

const std::uint8_t* Bytes(std::string_view text) {
  return reinterpret_cast<const std::uint8_t*>(text.data());
}

std::string Encode(std::string_view bytes, Alphabet alphabet) {
  return EncodeGroups(Bytes(bytes), bytes.size(), alphabet);
}

TEST(EncodeGroups, GivesTheAlphabetCharactersOfEachGroup) {
  struct Case {
    std::string_view bytes;
    Alphabet alphabet;
    std::string_view expected;
  } cases[] = {
      {"abc", Alphabet::kBase64, "YWJj"},
      {"abc", Alphabet::kUuencode, "#86)C"},
      {"abc", Alphabet::kXxencode, "1MK7X"},
      // one byte: the last group reads two zero bytes, the caller trims
      {"A", Alphabet::kBase64, "QQAA"},
      {"A", Alphabet::kUuencode, "!00``"},
      {"A", Alphabet::kXxencode, "-EE++"},
      // value 0 is "`" in uuencode, "+" in xxencode
      {std::string_view("\0\0\0", 3), Alphabet::kUuencode, "#````"},
      {std::string_view("\0\0\0", 3), Alphabet::kXxencode, "1++++"},
      {"\xFF\xFF\xFF", Alphabet::kBase64, "////"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Encode(c.bytes, c.alphabet), c.expected) << c.bytes;
  }
  // a full 45-byte line starts with "M" in uuencode and "h" in xxencode
  EXPECT_EQ(Encode(std::string(45, 'x'), Alphabet::kUuencode)[0], 'M');
  EXPECT_EQ(Encode(std::string(45, 'x'), Alphabet::kXxencode)[0], 'h');
}

TEST(QuotePrintableLine, EscapesControlsHighBytesEqualsAndUnderscore) {
  struct Case {
    std::string_view line;
    std::string_view expected;
  } cases[] = {
      {"a=b_c", "a=3Db=5Fc"},
      {"a\tb", "a=09b"},
      {"\x82", "=82"},
      {"trailing  ", "trailing  "},  // blanks as they are
      {"\x7F~ !", "\x7F~ !"},        // 0x7F and the blank unchanged
      {"", ""},
  };
  for (const Case& c : cases) EXPECT_EQ(QuotePrintableLine(c.line), c.expected) << c.line;
}

// A short last group as its decoders expect it: base64 padded, uuencode
// cut to the characters that carry bytes, xxencode whole.
TEST(EncodeLine, ShortLastGroupsAsTheirDecodersExpect) {
  struct Case {
    std::string_view bytes;
    Alphabet alphabet;
    std::string_view expected;
  } cases[] = {
      {"A", Alphabet::kBase64, "QQ=="},     {"AB", Alphabet::kBase64, "QUI="},
      {"ABC", Alphabet::kBase64, "QUJD"},   {"A", Alphabet::kUuencode, "!00"},
      {"AB", Alphabet::kUuencode, "\"04("}, {"A", Alphabet::kXxencode, "-EE++"},
      {"", Alphabet::kBase64, ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(EncodeLine(Bytes(c.bytes), c.bytes.size(), c.alphabet), c.expected) << c.bytes;
  }
}

}  // namespace
}  // namespace tarnwick
