#include "platform/key_decoder.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <ostream>
#include <string>
#include <vector>

namespace tarnwick {

void PrintTo(const KeyState& key, std::ostream* out) {
  char text[32];
  std::snprintf(text, sizeof text, "{ch 0x%02X, scan 0x%02X, U+%04X}", key.ch, key.scan,
                static_cast<unsigned>(key.text));
  *out << text;
}

namespace {

std::string Visible(std::string_view bytes) {
  std::string out;
  for (char c : bytes) {
    char hex[8];
    if (c >= 0x21 && c <= 0x7E) {
      out.push_back(c);
    } else {
      std::snprintf(hex, sizeof hex, "\\x%02X", static_cast<unsigned char>(c));
      out += hex;
    }
  }
  return out;
}

// Decodes bytes that all arrived before the escape timeout ran out, as the
// presenter does, and returns the keys found.
std::vector<KeyState> DecodeAll(std::string_view bytes) {
  std::vector<KeyState> keys;
  while (!bytes.empty()) {
    KeyState key;
    std::size_t consumed = 0;
    const DecodeResult result = DecodeKey(bytes, false, key, consumed);
    EXPECT_NE(result, DecodeResult::kIncomplete) << Visible(bytes);
    if (consumed == 0) break;
    if (result == DecodeResult::kKey) keys.push_back(key);
    bytes.remove_prefix(consumed);
  }
  return keys;
}

constexpr KeyState Fn(std::uint8_t scanCode) {
  return {0, scanCode};
}

struct KeyCase {
  std::string_view bytes;
  KeyState expected;
};

// The keyboard table, key by key, in the forms the common terminals send.
// clang-format off
constexpr KeyCase kKeyCases[] = {
    // F1 to F10: SS3 (xterm), VT220 (tmux, screen, rxvt), the Linux console.
    {"\x1bOP", Fn(0x3B)}, {"\x1bOQ", Fn(0x3C)}, {"\x1bOR", Fn(0x3D)}, {"\x1bOS", Fn(0x3E)},
    {"\x1b[11~", Fn(0x3B)}, {"\x1b[12~", Fn(0x3C)}, {"\x1b[13~", Fn(0x3D)},
    {"\x1b[14~", Fn(0x3E)}, {"\x1b[15~", Fn(0x3F)}, {"\x1b[17~", Fn(0x40)},
    {"\x1b[18~", Fn(0x41)}, {"\x1b[19~", Fn(0x42)}, {"\x1b[20~", Fn(0x43)},
    {"\x1b[21~", Fn(0x44)}, {"\x1b[23~", Fn(0x85)}, {"\x1b[24~", Fn(0x86)},
    {"\x1b[[A", Fn(0x3B)}, {"\x1b[[B", Fn(0x3C)}, {"\x1b[[C", Fn(0x3D)},
    {"\x1b[[D", Fn(0x3E)}, {"\x1b[[E", Fn(0x3F)},
    // Esc and a digit (and Alt+digit) stand for F1 to F10.
    {"\x1b" "1", Fn(0x3B)}, {"\x1b" "5", Fn(0x3F)}, {"\x1b" "9", Fn(0x43)}, {"\x1b" "0", Fn(0x44)},
    // Shift+F1 to Shift+F10.
    {"\x1b[1;2P", Fn(0x54)}, {"\x1b[1;2Q", Fn(0x55)}, {"\x1b[1;2R", Fn(0x56)},
    {"\x1b[1;2S", Fn(0x57)}, {"\x1bO2P", Fn(0x54)}, {"\x1b[15;2~", Fn(0x58)},
    {"\x1b[17;2~", Fn(0x59)}, {"\x1b[18;2~", Fn(0x5A)}, {"\x1b[19;2~", Fn(0x5B)},
    {"\x1b[20;2~", Fn(0x5C)}, {"\x1b[21;2~", Fn(0x5D)},
    // The Linux console's and rxvt's Shift+F3 to Shift+F10 are F13 to F20.
    {"\x1b[25~", Fn(0x56)}, {"\x1b[26~", Fn(0x57)}, {"\x1b[28~", Fn(0x58)},
    {"\x1b[29~", Fn(0x59)}, {"\x1b[31~", Fn(0x5A)}, {"\x1b[32~", Fn(0x5B)},
    {"\x1b[33~", Fn(0x5C)}, {"\x1b[34~", Fn(0x5D)},
    // Ctrl+F1 to Ctrl+F10, xterm and rxvt.
    {"\x1b[1;5P", Fn(0x5E)}, {"\x1b[1;5S", Fn(0x61)}, {"\x1b[15;5~", Fn(0x62)},
    {"\x1b[17;5~", Fn(0x63)}, {"\x1b[18;5~", Fn(0x64)}, {"\x1b[21;5~", Fn(0x67)},
    {"\x1b[11^", Fn(0x5E)}, {"\x1b[18^", Fn(0x64)}, {"\x1b[21^", Fn(0x67)},
    // Alt+F1 to Alt+F10 as xterm sends them.
    {"\x1b[1;3P", Fn(0x68)}, {"\x1b[18;3~", Fn(0x6E)}, {"\x1b[21;3~", Fn(0x71)},
    {"\x1b[1;9P", Fn(0x68)},
    // Ctrl+Shift is Ctrl, as on the PC.
    {"\x1b[18;6~", Fn(0x64)}, {"\x1b[18@", Fn(0x64)},
    // Cursor and editing keys.
    {"\x1b[A", Fn(0x48)}, {"\x1b[B", Fn(0x50)}, {"\x1b[C", Fn(0x4D)}, {"\x1b[D", Fn(0x4B)},
    {"\x1bOA", Fn(0x48)}, {"\x1bOB", Fn(0x50)}, {"\x1bOC", Fn(0x4D)}, {"\x1bOD", Fn(0x4B)},
    {"\x1b[H", Fn(0x47)}, {"\x1bOH", Fn(0x47)}, {"\x1b[1~", Fn(0x47)}, {"\x1b[7~", Fn(0x47)},
    {"\x1b[F", Fn(0x4F)}, {"\x1bOF", Fn(0x4F)}, {"\x1b[4~", Fn(0x4F)}, {"\x1b[8~", Fn(0x4F)},
    {"\x1b[5~", Fn(0x49)}, {"\x1b[6~", Fn(0x51)}, {"\x1b[2~", Fn(0x52)}, {"\x1b[3~", Fn(0x53)},
    // Shift leaves them as they are.
    {"\x1b[1;2A", Fn(0x48)}, {"\x1b[a", Fn(0x48)}, {"\x1b[3;2~", Fn(0x53)}, {"\x1b[2$", Fn(0x52)},
    // Ctrl+Home, End, PgUp, PgDn, Left, Right: xterm, rxvt and the older "\e[5D".
    {"\x1b[1;5H", Fn(0x77)}, {"\x1b[1;5F", Fn(0x75)}, {"\x1b[5;5~", Fn(0x84)},
    {"\x1b[6;5~", Fn(0x76)}, {"\x1b[1;5D", Fn(0x73)}, {"\x1b[1;5C", Fn(0x74)},
    {"\x1b[1;5~", Fn(0x77)}, {"\x1b[4;5~", Fn(0x75)},
    {"\x1b[7^", Fn(0x77)}, {"\x1b[8^", Fn(0x75)}, {"\x1b[5^", Fn(0x84)}, {"\x1b[6^", Fn(0x76)},
    {"\x1bOd", Fn(0x73)}, {"\x1bOc", Fn(0x74)}, {"\x1b[5D", Fn(0x73)},
    // Shift+Tab.
    {"\x1b[Z", Fn(0x0F)},
    // Enter, Ctrl+Enter, Tab, Backspace, Space.
    {"\r", {0x0D, 0x1C}}, {"\n", {0x0A, 0x1C}}, {"\t", {0x09, 0x0F}},
    {"\x7f", {0x08, 0x0E}}, {"\b", {0x08, 0x0E}}, {" ", {0x20, 0x39}},
    // Ctrl+letters are characters with the letter's scan code.
    {"\x01", {0x01, 0x1E}}, {"\x03", {0x03, 0x2E}}, {"\x06", {0x06, 0x21}},
    {"\x10", {0x10, 0x19}}, {"\x12", {0x12, 0x13}}, {"\x15", {0x15, 0x16}},
    {"\x1a", {0x1A, 0x2C}},
    // Letters keep their case; the caller upper-cases.
    {"q", {'q', 0x10}}, {"w", {'w', 0x11}}, {"e", {'e', 0x12}}, {"r", {'r', 0x13}},
    {"t", {'t', 0x14}}, {"y", {'y', 0x15}}, {"u", {'u', 0x16}}, {"i", {'i', 0x17}},
    {"o", {'o', 0x18}}, {"p", {'p', 0x19}}, {"a", {'a', 0x1E}}, {"s", {'s', 0x1F}},
    {"d", {'d', 0x20}}, {"f", {'f', 0x21}}, {"g", {'g', 0x22}}, {"h", {'h', 0x23}},
    {"j", {'j', 0x24}}, {"k", {'k', 0x25}}, {"l", {'l', 0x26}}, {"z", {'z', 0x2C}},
    {"x", {'x', 0x2D}}, {"c", {'c', 0x2E}}, {"v", {'v', 0x2F}}, {"b", {'b', 0x30}},
    {"n", {'n', 0x31}}, {"m", {'m', 0x32}}, {"Q", {'Q', 0x10}}, {"M", {'M', 0x32}},
    // Digits and punctuation.
    {"1", {'1', 0x02}}, {"2", {'2', 0x03}}, {"9", {'9', 0x0A}}, {"0", {'0', 0x0B}},
    {"!", {'!', 0x02}}, {"?", {'?', 0x35}}, {"/", {'/', 0x35}}, {"=", {'=', 0x0D}},
    {"_", {'_', 0x0C}}, {".", {'.', 0x34}}, {",", {',', 0x33}}, {"\"", {'"', 0x28}},
    {"`", {'`', 0x29}}, {"\\", {'\\', 0x2B}}, {"[", {'[', 0x1A}}, {"}", {'}', 0x1B}},
    // Minus and plus, main and keypad, are the grey keys with their characters.
    {"-", {'-', 0x4A}}, {"+", {'+', 0x4E}}, {"\x1bOm", {'-', 0x4A}}, {"\x1bOk", {'+', 0x4E}},
    // Other keypad keys in application mode.
    {"\x1bOM", {0x0D, 0x1C}}, {"\x1bOq", {'1', 0x02}}, {"\x1bOp", {'0', 0x0B}},
    {"\x1bOj", {'*', 0x37}},
    // UTF-8 letters carry themselves and their CWI-2 bytes; one that CWI-2
    // lacks carries 0xFF, which no command takes.
    {"\xc3\xa1", {0xA0, 0, U'á'}},
    {"\xc3\x81", {0x8F, 0, U'Á'}},
    {"\xc3\xa9", {0x82, 0, U'é'}},
    {"\xc3\xb6", {0x94, 0, U'ö'}},
    {"\xc5\x91", {0x93, 0, U'ő'}},
    {"\xc5\xb0", {0x98, 0, U'Ű'}},
    {"\xe2\x95\x94", {0xC9, 0, U'╔'}},  // a three-byte character
    {"\xe2\x82\xac", {0xFF, 0, U'€'}},
    {"\xc5\x81", {0xFF, 0, U'Ł'}},
    {"\xd0\x96", {0xFF, 0, U'Ж'}},
    {"\xe7\xae\xa1", {0xFF, 0, U'管'}},
    {"\xf0\x9f\x98\x80", {0xFF, 0, U'😀'}},  // four bytes
};
// clang-format on

TEST(KeyDecoder, DecodesEveryKeyOfTheTable) {
  for (const KeyCase& c : kKeyCases) {
    for (bool moreMayCome : {true, false}) {
      KeyState key;
      std::size_t consumed = 0;
      EXPECT_EQ(DecodeKey(c.bytes, moreMayCome, key, consumed), DecodeResult::kKey)
          << Visible(c.bytes);
      EXPECT_EQ(key, c.expected) << Visible(c.bytes);
      EXPECT_EQ(consumed, c.bytes.size()) << Visible(c.bytes);
    }
  }
}

// A sequence split across reads waits for the rest instead of coming out as
// Esc and stray letters.
TEST(KeyDecoder, EveryBeginningOfALongerKeyWaitsForMore) {
  for (const KeyCase& c : kKeyCases) {
    for (std::size_t length = 1; length < c.bytes.size(); ++length) {
      KeyState key;
      std::size_t consumed = 99;
      EXPECT_EQ(DecodeKey(c.bytes.substr(0, length), true, key, consumed),
                DecodeResult::kIncomplete)
          << Visible(c.bytes.substr(0, length));
      EXPECT_EQ(consumed, 0u);
    }
  }
}

TEST(KeyDecoder, EscAloneIsEscOnceNothingFollows) {
  KeyState key;
  std::size_t consumed = 99;
  EXPECT_EQ(DecodeKey("\x1b", true, key, consumed), DecodeResult::kIncomplete);
  EXPECT_EQ(consumed, 0u);
  EXPECT_EQ(DecodeKey("\x1b", false, key, consumed), DecodeResult::kKey);
  EXPECT_EQ(key, (KeyState{0x1B, 0x01}));
  EXPECT_EQ(consumed, 1u);
}

TEST(KeyDecoder, EmptyInputIsIncomplete) {
  KeyState key;
  std::size_t consumed = 99;
  EXPECT_EQ(DecodeKey("", false, key, consumed), DecodeResult::kIncomplete);
  EXPECT_EQ(consumed, 0u);
}

TEST(KeyDecoder, BytesThatArrivedTogetherGiveTheirKeysInOrder) {
  const KeyState esc{0x1B, 0x01};
  const KeyState up{0, 0x48};
  const KeyState enter{0x0D, 0x1C};
  struct {
    std::string_view bytes;
    std::vector<KeyState> expected;
  } cases[] = {
      {"\x1b[A\x1b[B", {up, {0, 0x50}}},
      {"a\x1b[Ab", {{'a', 0x1E}, up, {'b', 0x30}}},
      {"\x1b\x1b", {esc, esc}},  // Esc pressed twice
      {"\x1b\r", {esc, enter}},  // Esc, then Enter quickly
      // Esc and then a key that no sequence goes on with, typed quickly or
      // sent for Alt+key: Esc, then the key, since no command takes Alt keys.
      {"\x1by", {esc, {'y', 0x15}}},
      {"\x1bY", {esc, {'Y', 0x15}}},
      {"\x1b?", {esc, {'?', 0x35}}},
      {"\x1b ", {esc, {' ', 0x39}}},
      {"\x1b\xc3\xa1", {esc, {0xA0, 0, U'á'}}},  // Esc, á
      {"\x1b\x1b[A", {esc, up}},                 // rxvt's Alt+Up
      {"\x1b\x1b[18~", {esc, {0, 0x41}}},        // rxvt's Alt+F7
      {"\x1b[", {esc, {'[', 0x1A}}},             // "[" once nothing follows
      {"\x1bO", {esc, {'O', 0x18}}},             // "O" likewise
      {"\xc5\x91x", {{0x93, 0, U'ő'}, {'x', 0x2D}}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.expected) << Visible(c.bytes);
}

// Unknown and broken sequences are dropped whole: none of their bytes comes
// out as a letter. A byte that cannot belong to a sequence begins the next key.
TEST(KeyDecoder, UnknownSequencesAreSwallowedWhole) {
  const KeyState x{'x', 0x2D};
  struct {
    std::string_view bytes;
    std::vector<KeyState> expected;
  } cases[] = {
      {"\x1b[99~x", {x}},
      {"\x1b[?1;2cx", {x}},   // a device attribute report
      {"\x1b[1;5;7Ax", {x}},  // too many parameters
      {"\x1b[1;99Ax", {x}},   // no such modifier
      {"\x1bOzx", {x}},
      {"\x1b[[Zx", {x}},
      {"\x1b[200~x", {x}},               // a paste marker
      {"\x1b[1;5", {}},                  // cut short by the timeout
      {"\x1b[1\rx", {{0x0D, 0x1C}, x}},  // broken by a control byte
      {"\x1b[12345678901234567890123456789012345678901234567890~x", {x}},
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.expected) << Visible(c.bytes);
}

TEST(KeyDecoder, WaitsForMoreOnlyWhileASequenceCanStillEnd) {
  const std::string longSequence = "\x1b[" + std::string(40, '1');
  KeyState key;
  std::size_t consumed = 0;
  EXPECT_EQ(DecodeKey(longSequence, true, key, consumed), DecodeResult::kDiscarded);
  EXPECT_EQ(consumed, longSequence.size());
}

TEST(KeyDecoder, Utf8CharactersWithoutAKeyAreDropped) {
  const KeyState x{'x', 0x2D};
  struct {
    std::string_view bytes;
    std::vector<KeyState> expected;
  } cases[] = {
      {"\xe2\x98\xbax", {x}},  // ☺, the glyph of Ctrl+A: no Ctrl key by typing it
      {"\xc2\x85x", {x}},      // a C1 control
      {"\xe2\x80\xaex", {x}},  // a right-to-left override
      {"\xffx", {x}},          // never a UTF-8 byte
      {"\x80x", {x}},          // a continuation byte alone
      {"\xc3x", {x}},          // a lead byte broken off
      {"\xc3", {}},            // a lead byte cut short by the timeout
      {"\xc0\x81x", {x}},      // an overlong form
  };
  for (const auto& c : cases) EXPECT_EQ(DecodeAll(c.bytes), c.expected) << Visible(c.bytes);
}

}  // namespace
}  // namespace tarnwick
