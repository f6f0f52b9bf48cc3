#include "store/header_fields.h"

#include <gtest/gtest.h>

#include <string>

namespace tarnwick {
namespace {

TEST(HeaderFieldsTest, UpperCopyChangesOnlyAsciiLetters) {
  EXPECT_EQ(UpperCopy("abc Xyz 09 \xA0\x82"), "ABC XYZ 09 \xA0\x82");
}

TEST(HeaderFieldsTest, UpdateChecksumFoldsEveryByte) {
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

TEST(HeaderFieldsTest, Base64) {
  EXPECT_EQ(Base64Value('A'), 0);
  EXPECT_EQ(Base64Value('/'), 63);
  EXPECT_EQ(Base64Value('='), 0);
  EXPECT_EQ(Base64Value('*'), 0);
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"QUJD", "ABC"}, {"QUI=", "AB"}, {"QQ==", "A"}, {"QUJDRA", "ABCD"}, {"", ""},
      {"Q", ""},  // one character makes no whole byte
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Text(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, DecodeQText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a_b=3Dc", "a b=c"}, {"=4", "=4"}, {"=0A", " "}, {"=0d=e1", " \xE1"}, {"=G1", "=G1"}, {"x=", "x="},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQText(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, MapHeaderCharsetUsesTheLetterTable) {
  EXPECT_EQ(MapHeaderCharset("\xE1\xF5\xF4\xA0x"), "\xA0\x93\x93 x");
}

TEST(HeaderFieldsTest, DecodeHeaderText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"=?ISO-8859-2?Q?=E1rv=ED?=", "\xA0rv\xA1"},
      {"=?iso-8859-1?b?QUJD?=", "ABC"},
      {"Re: =?x?Q?a?= =?x?Q?b?=", "Re: a b"},
      {"   plain", "plain"},
      // A word that never closes is decoded to the end of the text.
      {"Re: =?x?Q?a_b", "Re: a b"},
      // With no "?" after the charset name the rest is dropped.
      {"Re: =?x", "Re: "},
      {"=?x?Q", ""},
      // Raw 8-bit bytes that are not UTF-8 are ISO-8859-2.
      {"\xE1rv\xEDz", "\xA0rv\xA1z"},
      // The table maps a no-break space to a blank after leading blanks went.
      {"\xA0x\xE1", " x\xA0"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, DecodeHeaderTextReadsUtf8) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"=?UTF-8?B?w6FydsOtenTFsXLFkQ==?=", "\xA0rv\xA1zt\x96r\x93"},
      {"=?utf-8?Q?=C3=A1rv=C3=ADz?=", "\xA0rv\xA1z"},
      {"=?utf8?q?=C5=90?=", "\xA7"},
      // Letters CWI-2 lacks become their base letter, anything else "?".
      {"=?UTF-8?B?xYHDs2TFuiDigqw=?=", "L\xA2" "dz ?"},
      // ô is a real ô in UTF-8, an ő in Latin-2.
      {"=?UTF-8?Q?=C3=B4?= =?ISO-8859-2?Q?=F4?=", "o \x93"},
      // A character split over two adjacent words is still one character.
      {"=?UTF-8?Q?=C3?==?UTF-8?Q?=A1?=", "\xA0"},
      {"=?UTF-8?Q?=FF?=", "?"},
      // Raw UTF-8 in a line that declares nothing.
      {"Subject: \xC3\x81rv\xC3\xADz", "Subject: \x8Frv\xA1z"},
      {"  \xC5\xB1 =?ISO-8859-2?Q?=FB?=", "\x96 \x96"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, CleanText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  \"John  Smith\" ", "John Smith "},
      {"(Full Name)", "Full Name"},
      {"(no closing", "no closing"},
      {"Don't", "Dont"},
      {" ( a ) b)", " a  b)"},
      {"", ""},
  };
  for (const auto& c : cases) EXPECT_EQ(CleanText(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, DisplayNameAndAddress) {
  struct {
    std::string input;
    std::string name;
    std::string shownAddress;
    std::string address;
  } cases[] = {
      {"\"John Smith\" <user@host>", "John Smith ", "user@host", "user@host"},
      {"user@host (Full Name)", "Full Name", "user@host", "user@host"},
      {"user@host", "user@host", "user@host", "user@host"},
      {"<>", "", "", ""},
      {"Full Name <user@host>", "Full Name ", "user@host", "user@host"},
      {"Full Name", "Full Name", "Full Name", "Full Name"},
      // A ">" before the "<" is no address bracket.
      {"a> b <c", "a> b <c", "a> b <c", "a> b <c"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(DisplayNameOf(c.input, false), c.name) << c.input;
    EXPECT_EQ(DisplayNameOf(c.input, true), c.shownAddress) << c.input;
    EXPECT_EQ(AddressOf(c.input), c.address) << c.input;
  }
}

TEST(HeaderFieldsTest, TextToInt) {
  struct {
    std::string input;
    std::int16_t expected;
  } cases[] = {
      {" 12", 12}, {"12a", 0}, {"", 0},     {"   ", 0},          {"-5", -5},
      {"+7", 7},   {"-", 0},   {"12 ", 0},  {"40000", 0},        {"-32768", -32768},
      {"32767", 32767},
  };
  for (const auto& c : cases) EXPECT_EQ(TextToInt(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, MonthNumber) {
  struct {
    std::string input;
    int expected;
  } cases[] = {
      {"jan", 1}, {"Foo", 0}, {"OKT", 10}, {"oct", 10}, {"Dec", 12}, {"ja", 0}, {"", 0},
  };
  for (const auto& c : cases) EXPECT_EQ(MonthNumber(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, ParseDateKey) {
  struct {
    std::string input;
    std::int32_t expected;
  } cases[] = {
      {"Mon, 12 Jan 1998 10:20:30 +0100", 9704780},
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
  EXPECT_NE(ParseDateKey("12 Oct 1999 08:00:00"), 0);
}

TEST(HeaderFieldsTest, ParseDateKeyOfGarbageGivesSomeNumber) {
  // Texts in no date order yield whatever numbers the steps read, and must
  // neither crash nor read outside the text.
  const std::string texts[] = {
      "x", "1 ", "1 J", "a b c d e f", "Received: from x by y", ":::: ::", "99999 Jan 32767 99:99:99",
      std::string(255, ' ') + "1", std::string("\0\0 \0", 4),
  };
  for (const std::string& text : texts) ParseDateKey(text);
  EXPECT_EQ(ParseDateKey("1 Jan 1980 00:00"), ((0 * 12 + 1) * 31 + 1) * 24 * 60);
}

}  // namespace
}  // namespace tarnwick
