#include "store/encoded_words.h"

#include <gtest/gtest.h>

#include <string>

#include "store/header_charsets.h"
#include "store/word_codings.h"

namespace tarnwick {
namespace {

TEST(EncodedWordsTest, Base64) {
  EXPECT_EQ(Base64Value('A'), 0);
  EXPECT_EQ(Base64Value('/'), 63);
  EXPECT_EQ(Base64Value('='), 0);
  EXPECT_EQ(Base64Value('*'), 0);
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"QUJD", "ABC"},    {"QUI=", "AB"}, {"QQ==", "A"},
      {"QUJDRA", "ABCD"}, {"", ""},       {"Q", ""},  // one character makes no whole byte
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Text(c.input), c.expected) << c.input;
}

TEST(EncodedWordsTest, DecodeQText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a_b=3Dc", "a b=c"}, {"=4", "=4"},   {"=0A", " "},
      {"=0d=e1", " \xE1"},  {"=G1", "=G1"}, {"x=", "x="},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQText(c.input), c.expected) << c.input;
}

TEST(EncodedWordsTest, MapHeaderCharsetUsesTheLetterTable) {
  EXPECT_EQ(MapHeaderCharset("\xE1\xF5\xF4\xA0x"), "\xA0\x93\x93 x");
  // š, ł and č of ISO-8859-2, and š of Windows-1250 in 0x80-0x9F.
  EXPECT_EQ(MapHeaderCharset("\xB9\xB3\xE8\x9A"), "slcs");
}

TEST(EncodedWordsTest, DecodeHeaderText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"=?ISO-8859-2?Q?=E1rv=ED?=", "\xA0rv\xA1"},
      {"=?iso-8859-1?b?QUJD?=", "ABC"},
      // Blanks between adjacent encoded words are no text (RFC 2047 6.2);
      // other text between them stays.
      {"Re: =?x?Q?a?= =?x?Q?b?=", "Re: ab"},
      {"=?x?Q?a?= \t =?x?Q?b?=", "ab"},
      {"=?x?Q?a?= - =?x?Q?b?= c", "a - b c"},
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

TEST(EncodedWordsTest, DecodeHeaderTextReadsUtf8) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"=?UTF-8?B?w6FydsOtenTFsXLFkQ==?=", "\xA0rv\xA1zt\x96r\x93"},
      {"=?utf-8?Q?=C3=A1rv=C3=ADz?=", "\xA0rv\xA1z"},
      {"=?utf8?q?=C5=90?=", "\xA7"},
      // Letters CWI-2 lacks become their base letter, anything else "?".
      {"=?UTF-8?B?xYHDs2TFuiDigqw=?=",
       "L\xA2"
       "dz ?"},
      // Where the Latin-2 table has a stand-in, UTF-8 gets the same one:
      // ô, û, Ô, Û show as ő, ű, Ő, Ű, and a no-break space is a blank.
      {"=?UTF-8?Q?=C3=B4=C3=BB=C3=94=C3=9B?= =?ISO-8859-2?Q?=F4?=", "\x93\x96\xA7\x98\x93"},
      {"a\xC2\xA0"
       "b",
       "a b"},
      // A character split over two adjacent words is still one character,
      // with or without the blank between the words.
      {"=?UTF-8?Q?=C3?==?UTF-8?Q?=A1?=", "\xA0"},
      {"=?UTF-8?Q?Gr=C3=BC?= =?UTF-8?Q?=C3=9Fe?=",
       "Gr\x81\xE1"
       "e"},
      {"=?UTF-8?B?w6E=?=\t=?UTF-8?Q?=A1?= =?UTF-8?Q?=C3?= =?UTF-8?Q?=A1?=", "\xA0?\xA0"},
      {"=?UTF-8?Q?=FF?=", "?"},
      // Raw UTF-8 in a line that declares nothing.
      {"Subject: \xC3\x81rv\xC3\xADz", "Subject: \x8Frv\xA1z"},
      {"  \xC5\xB1 =?ISO-8859-2?Q?=FB?=", "\x96 \x96"},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeHeaderText(c.input), c.expected) << c.input;
}

TEST(EncodedWordsTest, DecodeHeaderTextReadsEachWordInItsCharset) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"=?ISO-8859-1?Q?Fran=E7ois?=", "Fran\x87ois"},
      {"=?iso-8859-1?q?=C5ngstr=F6m_h=F4tel?=", "Angstr\x94m h\x93tel"},
      // Hungarian written in Latin-1, ő and ű as õ and û, reads as before.
      {"=?ISO-8859-1?Q?k=F6vetkez=F5_=FAj_f=FBt=E9s?=", "k\x94vetkez\x93 \xA3j f\x96t\x82s"},
      {"=?windows-1252?Q?=80_caf=E9?=", "? caf\x82"},
      {"=?ISO-8859-15?Q?=A4?=", "?"},
      {"=?KOI8-R?Q?=F0=D2=C9?= ok", "??? ok"},
      // ISO-8859-2 and Windows-1250 are read to Unicode like every other
      // charset: a letter CWI-2 lacks is its base letter, not the glyph of
      // its byte; ő stays ő.
      {"=?ISO-8859-2?Q?=B3=F5?=", "l\x93"},
      {"=?iso_8859-2?Q?=E1?=", "\xA0"},
      {"=?Windows-1250?Q?=F5=9A?=", "\x93s"},
      {"=?ISO-8859-2?Q?Ale=B9_Gorki=E8?=", "Ales Gorkic"},
      // A charset nobody knows keeps its ASCII and loses its other bytes,
      // and so does a name that is not a plain charset name.
      {"=?x-unknown?Q?a=E9b?=", "a?b"},
      {"=?../../x//TRANSLIT?Q?a=E9?=", "a?"},
      {"=?ISO-8859-1*fr?Q?=E9?=", "\x82"},
  };
  CharsetConverter charsets;
  for (const auto& c : cases) {
    EXPECT_EQ(DecodeHeaderText(c.input), c.expected) << c.input;
    // A converter kept over many texts returns the same.
    EXPECT_EQ(DecodeHeaderText(c.input, charsets), c.expected) << c.input;
  }
}

TEST(EncodedWordsTest, DecodeHeaderTextAcceptsACutCharacterOnlyAtACut) {
  const std::string letters = "\xC5\x91r\xC3\xBCl";       // "őrül"
  const std::string cutThree = letters + "\xF0\x9F\x98";  // a 4-byte character cut after 3
  CharsetConverter charsets;
  EXPECT_EQ(DecodeHeaderText(cutThree, charsets, true), "\x93r\x81l");
  EXPECT_EQ(DecodeHeaderText(letters + "\xC5", charsets, true), "\x93r\x81l");
  // Not at a cut, or not at the end, the text is not UTF-8 and goes through
  // the letter table.
  EXPECT_EQ(DecodeHeaderText(letters + "\xC5", charsets, false),
            MapHeaderCharset(letters + "\xC5"));
  EXPECT_EQ(DecodeHeaderText(letters + "\xC5x", charsets, true),
            MapHeaderCharset(letters + "\xC5x"));
  // Latin-2 text that happens to end like a cut character is still Latin-2.
  EXPECT_EQ(DecodeHeaderText("abc \xE1", charsets, true), "abc \xA0");
}

}  // namespace
}  // namespace tarnwick
