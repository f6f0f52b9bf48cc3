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
      {"QUJD", "ABC"},    {"QUI=", "AB"}, {"QQ==", "A"},
      {"QUJDRA", "ABCD"}, {"", ""},       {"Q", ""},  // one character makes no whole byte
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeBase64Text(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, DecodeQText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"a_b=3Dc", "a b=c"}, {"=4", "=4"},   {"=0A", " "},
      {"=0d=e1", " \xE1"},  {"=G1", "=G1"}, {"x=", "x="},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeQText(c.input), c.expected) << c.input;
}

TEST(HeaderFieldsTest, MapHeaderCharsetUsesTheLetterTable) {
  EXPECT_EQ(MapHeaderCharset("\xE1\xF5\xF4\xA0x"), "\xA0\x93\x93 x");
  // š, ł and č of ISO-8859-2, and š of Windows-1250 in 0x80-0x9F.
  EXPECT_EQ(MapHeaderCharset("\xB9\xB3\xE8\x9A"), "slcs");
}

TEST(HeaderFieldsTest, DecodeHeaderText) {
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

TEST(HeaderFieldsTest, DecodeHeaderTextReadsUtf8) {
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

TEST(HeaderFieldsTest, DecodeHeaderTextReadsEachWordInItsCharset) {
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
    // A converter kept over many texts gives the same.
    EXPECT_EQ(DecodeHeaderText(c.input, charsets), c.expected) << c.input;
  }
}

TEST(HeaderFieldsTest, DecodeHeaderTextAcceptsACutCharacterOnlyAtACut) {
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

TEST(HeaderFieldsTest, FitAddressTextKeepsTheNameTheListShows) {
  const std::string address = "dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.org";
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"Kiss Feri <feri@x.hu>", "Kiss Feri <feri@x.hu>"},
      // The name whole, the address what is left (a gmane list).
      {"David Howells <" + address + ">",
       "David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.or>"},
      {address + " (David Howells)",
       "David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.or>"},
      // An Exim bounce: the name is cut to the 25 characters of the column.
      {"Mail Delivery System of example.org <MAILER-DAEMON@mx01.mail-relay.example.org>",
       "Mail Delivery System of e <MAILER-DAEMON@mx01.mail-relay.examp>"},
      // A name that needs its quotes keeps them, so that it reads back whole.
      {"\"Mattock, Justin P.\" <justin.p.mattock-long-mailbox@gmail-relay.example.com>",
       "\"Mattock, Justin P.\" <justin.p.mattock-long-mailbox@gmail-rela>"},
      // Several mailboxes: the first one alone.
      {"Anna Kiss <anna@example.hu>, Kiss Bence <bence.kiss@example.hu>, Team <t@example.hu>",
       "Anna Kiss <anna@example.hu>"},
      // No name beside the address: the address in brackets, or cut alone.
      {"<" + address + "-extra-bits-x>", "<" + address + "-extra-bits-x>"},
      {"<" + address + "-and-more-bits>", (address + "-and-more-bits").substr(0, 63)},
      {std::string(70, 'n'), std::string(63, 'n')},
  };
  for (const auto& c : cases) {
    const std::string fitted = FitAddressText(c.input, 63);
    EXPECT_EQ(fitted, c.expected) << c.input;
    EXPECT_LE(fitted.size(), 63u);
    // The list's name column shows the same.
    EXPECT_EQ(DisplayNameOf(fitted, false).substr(0, 25),
              DisplayNameOf(c.input, false).substr(0, 25))
        << c.input;
  }
}

TEST(HeaderFieldsTest, CleanText) {
  struct {
    std::string input;
    std::string expected;
  } cases[] = {
      {"  \"John  Smith\" ", "\"John Smith\" "},
      // Quotes, apostrophes and parentheses are text.
      {"Don't", "Don't"},
      {"Re: \"notmuch help\" outputs", "Re: \"notmuch help\" outputs"},
      {"(et en plus, en local) l'annuaire", "(et en plus, en local) l'annuaire"},
      // A tab is a blank.
      {"\ta\t\tb \tc", "a b c"},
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
      {"\"John Smith\" <user@host>", "John Smith", "user@host", "user@host"},
      {"user@host (Full Name)", "Full Name", "user@host", "user@host"},
      {"user@host", "user@host", "user@host", "user@host"},
      {"<>", "", "", ""},
      {"Full Name <user@host>", "Full Name", "user@host", "user@host"},
      {"Full Name", "Full Name", "Full Name", "Full Name"},
      // A ">" before the "<" is no address bracket.
      {"a> b <c", "a> b <c", "a> b <c", "a> b <c"},
      // Outlook quotes a name with a comma; the quotes go, the comma stays.
      {"\"Nagy, P\x82ter\" <nagy.peter@example.hu>", "Nagy, P\x82ter", "nagy.peter@example.hu",
       "nagy.peter@example.hu"},
      {"Brian O'Donoghue <brian@example.ie>", "Brian O'Donoghue", "brian@example.ie",
       "brian@example.ie"},
      {"\"Dan \\\"The Man\\\" Lee\" <dan@x.org>", "Dan \"The Man\" Lee", "dan@x.org", "dan@x.org"},
      // Several mailboxes: the first one's name and address.
      {"Anna Kiss <anna@example.hu>, Kiss Bence <bence@example.hu>", "Anna Kiss", "anna@example.hu",
       "anna@example.hu"},
      {"\"Kiss, Anna\" <anna@example.hu>, bence@example.hu", "Kiss, Anna", "anna@example.hu",
       "anna@example.hu"},
      {"anna@example.hu, bence@example.hu", "anna@example.hu", "anna@example.hu",
       "anna@example.hu"},
      // A comma before any address is part of an unquoted name.
      {"Nagy, Peter <nagy@example.hu>", "Nagy, Peter", "nagy@example.hu", "nagy@example.hu"},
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
      {" 12", 12}, {"12a", 0}, {"", 0},      {"   ", 0},         {"-5", -5},       {"+7", 7},
      {"-", 0},    {"12 ", 0}, {"40000", 0}, {"-32768", -32768}, {"32767", 32767},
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

// The date column shows a key as the UTC time it holds; the last day of a
// month and December come back whole, though the key's units run from 1.
TEST(HeaderFieldsTest, DateKeyTextGivesTheKeysTimeBack) {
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

TEST(HeaderFieldsTest, ParseDateKey) {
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

TEST(HeaderFieldsTest, ParseDateKeyOfGarbageGivesSomeNumber) {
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
