#include "platform/codepage.h"

#include <gtest/gtest.h>

#include <set>
#include <string>
#include <string_view>
#include <utility>

namespace tarnwick {
namespace {

TEST(WinToCwiTable, HungarianLettersAndIdentity) {
  ByteTable table{};
  BuildWinToCwiTable(table);
  struct Case {
    std::uint8_t in, out;
  } cases[] = {
      {0xE1, 0xA0}, {0xE9, 0x82}, {0xED, 0xA1}, {0xF3, 0xA2}, {0xF6, 0x94}, {0xF4, 0x93},
      {0xF5, 0x93}, {0xFA, 0xA3}, {0xFC, 0x81}, {0xFB, 0x96}, {0xC1, 0x8F}, {0xC9, 0x90},
      {0xCD, 0x8C}, {0xD3, 0x95}, {0xD6, 0x99}, {0xD4, 0xA7}, {0xD5, 0xA7}, {0xDA, 0x97},
      {0xDC, 0x9A}, {0xDB, 0x98}, {0xA0, 0x20},
  };
  std::set<int> changed;
  for (const Case& c : cases) {
    EXPECT_EQ(table[c.in], c.out) << std::hex << int(c.in);
    changed.insert(c.in);
  }
  for (int b = 0; b < 256; ++b) {
    if (!changed.count(b)) {
      EXPECT_EQ(table[b], b) << b;
    }
  }
  EXPECT_EQ(WinToCwi(), table);
}

TEST(OutgoingLetterTables, IsoLatin1AndAscii) {
  const std::string hungarian = Cwi("áéíóöőúüűÁÉÍÓÖŐÚÜŰ");
  ASSERT_EQ(hungarian.size(), 18u);
  std::string iso = hungarian + "\xC9\xB3x";  // box drawing and a letter stay
  ToIsoLatin1(iso);
  EXPECT_EQ(iso,
            "\xE1\xE9\xED\xF3\xF6\xF4\xFA\xFC\xFB\xC1\xC9\xCD\xD3\xD6\xD4\xDA\xDC\xDB"
            "\xC9\xB3x");
  std::string ascii = hungarian + "\xC9\xB3x";
  ToAscii7(ascii);
  EXPECT_EQ(ascii, "aeiooouuuAEIOOOUUU\xC9\xB3x");
}

TEST(CodePageUnicode, EightHungarianLettersInTheirPlaces) {
  struct Case {
    std::uint8_t byte;
    char32_t code;
  } cases[] = {
      {0x8F, U'Á'},  {0x8C, U'Í'}, {0x95, U'Ó'},      {0x97, U'Ú'},  {0x93, U'ő'},  {0xA7, U'Ő'},
      {0x96, U'ű'},  {0x98, U'Ű'}, {0xA0, U'á'},      {0x82, U'é'},  {0x81, U'ü'},  {0xC9, U'╔'},
      {0xFB, U'√'},  {0x01, U'☺'}, {0x00, U'\u2400'}, {0x09, U'\t'}, {0x0A, U'\n'}, {0x0D, U'\r'},
      {0x0C, U'\f'}, {0x7F, U'⌂'}, {'A', U'A'},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(CwiToUnicode(c.byte), c.code) << int(c.byte);
    std::uint8_t back = 0;
    EXPECT_TRUE(UnicodeToCwi(c.code, back));
    EXPECT_EQ(back, c.byte);
  }
  // On the screen every control byte is its glyph, and zero a blank.
  EXPECT_EQ(CwiScreenGlyph(0x0A), U'◙');
  EXPECT_EQ(CwiScreenGlyph(0x1B), U'←');
  EXPECT_EQ(CwiScreenGlyph(0x00), U' ');
}

TEST(CodePageUnicode, RoundTripOverAllBytes) {
  std::string all;
  for (int b = 0; b < 256; ++b) all.push_back(static_cast<char>(b));
  const std::string utf8 = CwiToUtf8(all);
  EXPECT_TRUE(IsValidUtf8(utf8));
  EXPECT_EQ(Utf8ToCwi(utf8), all);
}

TEST(CodePageUnicode, CharactersTheCodePageLacks) {
  EXPECT_EQ(Utf8ToCwi("ô€x"), "??x");  // ô's place holds ő in CWI-2
  EXPECT_EQ(Utf8ToCwi("a\xFF"
                      "b"),
            "a?b");  // not UTF-8
  std::uint8_t byte = 0;
  EXPECT_FALSE(UnicodeToCwi(U'ô', byte));
  struct Case {
    char32_t code;
    char base;
  } cases[] = {{U'ô', 'o'}, {U'Ł', 'L'}, {U'ž', 'z'}, {U'Ç', 'C'}, {U'€', 0}, {U'×', 0}};
  for (const Case& c : cases) EXPECT_EQ(UnaccentedLetter(c.code), c.base) << int(c.code);
}

TEST(CodePageUnicode, HeaderCharactersFollowTheLetterTable) {
  struct Case {
    char32_t code;
    std::uint8_t byte;
  } cases[] = {
      {U'á', 0xA0},
      {U'ő', 0x93},
      {U'Ű', 0x98},
      {U'é', 0x82},
      {U'ç', 0x87},
      // The table's stand-ins: its ô, õ, û, Ô, Õ, Û places hold ő, ű, Ő, Ű.
      {U'ô', 0x93},
      {U'õ', 0x93},
      {U'û', 0x96},
      {U'Ô', 0xA7},
      {U'Õ', 0xA7},
      {U'Û', 0x98},
      {U'\u00A0', ' '},
      // Letters CWI-2 lacks lose their accent; anything else is "?".
      {U'ò', 'o'},
      {U'Ł', 'L'},
      {U'Å', 'A'},
      {U'€', '?'},
      {U'Ж', '?'},
      {U'😀', '?'},
  };
  for (const Case& c : cases) EXPECT_EQ(HeaderCharacterToCwi(c.code), c.byte) << int(c.code);
}

// Each character as HeaderCharacterToCwi shows it, ASCII (control bytes
// too) as it is, a malformed byte as "?"; runs of eight ASCII bytes and
// two-byte letters take the quick way, the rest the slow one.
TEST(CodePageUnicode, Utf8TextToCwiShowsEachCharacterAsAHeaderDoes) {
  const struct Case {
    std::string_view utf8;
    std::string cwi;
  } cases[] = {
      {"", ""},
      {"plain ASCII, longer than eight bytes", "plain ASCII, longer than eight bytes"},
      {"\x01\t\x1B\x7F", "\x01\t\x1B\x7F"},
      {"Árvíztűrő tükörfúrógép", Cwi("Árvíztűrő tükörfúrógép")},
      {"abcdefgh\xC3\xA1", "abcdefgh\xA0"},
      {"ôû Łukasz", "\x93\x96 Lukasz"},
      {"≡ € 😀", "\xF0 ? ?"},
      {"a\xC3", "a?"},
      {"\xC0\xAF|\xE2\x82|\xFF", "??|??|?"},
  };
  for (const Case& c : cases) EXPECT_EQ(Utf8TextToCwi(c.utf8), c.cwi) << c.utf8;
  std::string out = "x";
  AppendUtf8AsCwi(out, "é");
  EXPECT_EQ(out, "x\x82");
}

TEST(CodePageUnicode, IncompleteUtf8Tail) {
  struct Case {
    std::string text;
    std::size_t tail;
  } cases[] = {
      {"", 0},
      {"abc", 0},
      {"a\xC5\x91", 0},
      {"a\xC5", 1},
      {"a\xE2\x82", 2},
      {"a\xF0\x9F\x98", 3},
      {"a\xF0\x9F\x98\x80", 0},
      {"a\x91", 0},  // a lone continuation byte begins nothing
      {"a\xFF", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(IncompleteUtf8Tail(c.text), c.tail) << c.text;
}

TEST(CharsetConverter, ConvertsThroughIconv) {
  CharsetConverter charsets;
  std::string out;
  EXPECT_TRUE(charsets.AppendAsUtf8("iso-8859-1", "Fran\xE7ois", out));
  EXPECT_EQ(out, "François");
  // A byte that is not valid in the charset.
  out.clear();
  EXPECT_TRUE(charsets.AppendAsUtf8("US-ASCII",
                                    "a\xE9"
                                    "b",
                                    out));
  EXPECT_EQ(out, "a?b");
  // A charset with shift sequences starts each text from scratch.
  for (int i = 0; i < 2; ++i) {
    out.clear();
    EXPECT_TRUE(charsets.AppendAsUtf8("ISO-2022-JP", "\x1B$B$\"\x1B(B!", out));
    EXPECT_EQ(out, "\xE3\x81\x82!");
  }
  // Unknown names, and names that are no plain charset name, convert nothing.
  for (const char* name : {"x-no-such-charset", "", "UTF-8//TRANSLIT", "../x"}) {
    out = "kept";
    EXPECT_FALSE(charsets.AppendAsUtf8(name, "a\xE9", out)) << name;
    EXPECT_EQ(out, "kept") << name;
  }
  // A converter moved keeps its conversions.
  CharsetConverter moved = std::move(charsets);
  out.clear();
  EXPECT_TRUE(moved.AppendAsUtf8("ISO-8859-1", "\xE9", out));
  EXPECT_EQ(out, "é");
}

}  // namespace
}  // namespace tarnwick
