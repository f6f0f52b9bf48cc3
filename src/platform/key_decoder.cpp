#include "platform/key_decoder.h"

#include <cstdint>
#include <string>
#include <utility>

#include "platform/codepage.h"
#include "platform/console.h"

namespace tarnwick {
namespace {

constexpr char kEscByte = 0x1B;
constexpr KeyState kEscKey{ch::kEsc, scan::kEsc};
// Longer escape sequences than this are no key of any terminal; they are
// dropped rather than waited for.
constexpr std::size_t kLongestSequence = 32;

// --- Plain bytes ----------------------------------------------------------------

// The rows of a US keyboard: the scan code of the row's first key, and the
// characters of its keys without and with Shift.
struct KeyRow {
  std::uint8_t firstScan;
  std::string_view plain;
  std::string_view shifted;
};

constexpr KeyRow kKeyRows[] = {
    {0x02, "1234567890-=", "!@#$%^&*()_+"},
    {0x10, "qwertyuiop[]", "QWERTYUIOP{}"},
    {0x1E, "asdfghjkl;'`", "ASDFGHJKL:\"~"},
    {0x2B, "\\zxcvbnm,./", "|ZXCVBNM<>?"},
};

// Control bytes that are not Ctrl+letter. Backspace arrives as DEL or as
// Ctrl+H, Ctrl+Enter as Ctrl+J; 0x00 is Ctrl+Space (Ctrl+2 on a PC).
struct ControlByte {
  std::uint8_t byte;
  KeyState key;
};

constexpr ControlByte kControlBytes[] = {
    {0x00, {0x00, 0x03}},
    {0x08, {ch::kBackspace, scan::kBackspace}},
    {0x7F, {ch::kBackspace, scan::kBackspace}},
    {0x09, {ch::kTab, scan::kTab}},
    {0x0A, {ch::kCtrlEnter, scan::kEnter}},
    {0x0D, {ch::kEnter, scan::kEnter}},
    {0x1C, {0x1C, 0x2B}},
    {0x1D, {0x1D, 0x1B}},
    {0x1E, {0x1E, 0x07}},
    {0x1F, {0x1F, 0x0C}},
};

// The scan code of the key that types a printable ASCII character. A
// terminal does not tell the main "-" and "+" from the keypad's, and the
// program knows them as the grey keys, so both report the grey scan codes.
std::uint8_t ScanOfCharacter(char c) {
  if (c == ' ') return scan::kSpace;
  if (c == '-') return scan::kGreyMinus;
  if (c == '+') return scan::kGreyPlus;
  for (const KeyRow& row : kKeyRows) {
    for (std::string_view keys : {row.plain, row.shifted}) {
      const std::size_t at = keys.find(c);
      if (at != std::string_view::npos) return static_cast<std::uint8_t>(row.firstScan + at);
    }
  }
  return 0;
}

KeyState ControlKey(std::uint8_t byte) {
  for (const ControlByte& control : kControlBytes) {
    if (control.byte == byte) return control.key;
  }
  // Ctrl+A to Ctrl+Z: the character is the control byte, the scan code the letter's.
  return {byte, ScanOfCharacter(static_cast<char>('a' + byte - 1))};
}

// --- Escape sequences -----------------------------------------------------------

// Every escape sequence in its unmodified form. A sequence that carries a
// modifier (xterm's "\e[1;5H", "\e[15;2~", the older "\eO5P", rxvt's
// "\e[11^") is looked up here with the modifier taken out.
struct Sequence {
  std::string_view bytes;
  KeyState key;
};

constexpr Sequence kSequences[] = {
    // Cursor keys in normal (CSI) and application (SS3) mode.
    {"\x1b[A", {0, scan::kUp}},
    {"\x1b[B", {0, scan::kDown}},
    {"\x1b[C", {0, scan::kRight}},
    {"\x1b[D", {0, scan::kLeft}},
    {"\x1b[H", {0, scan::kHome}},
    {"\x1b[F", {0, scan::kEnd}},
    {"\x1bOA", {0, scan::kUp}},
    {"\x1bOB", {0, scan::kDown}},
    {"\x1bOC", {0, scan::kRight}},
    {"\x1bOD", {0, scan::kLeft}},
    {"\x1bOH", {0, scan::kHome}},
    {"\x1bOF", {0, scan::kEnd}},
    // Editing keys; 7 and 8 are rxvt's Home and End.
    {"\x1b[1~", {0, scan::kHome}},
    {"\x1b[2~", {0, scan::kInsert}},
    {"\x1b[3~", {0, scan::kDelete}},
    {"\x1b[4~", {0, scan::kEnd}},
    {"\x1b[5~", {0, scan::kPgUp}},
    {"\x1b[6~", {0, scan::kPgDn}},
    {"\x1b[7~", {0, scan::kHome}},
    {"\x1b[8~", {0, scan::kEnd}},
    // F1 to F4: SS3, and CSI when they carry a modifier ("\e[1;2P").
    {"\x1bOP", {0, scan::kF1}},
    {"\x1bOQ", {0, scan::kF2}},
    {"\x1bOR", {0, scan::kF3}},
    {"\x1bOS", {0, scan::kF4}},
    {"\x1b[P", {0, scan::kF1}},
    {"\x1b[Q", {0, scan::kF2}},
    {"\x1b[R", {0, scan::kF3}},
    {"\x1b[S", {0, scan::kF4}},
    // F1 to F12 in the VT220 form.
    {"\x1b[11~", {0, scan::kF1}},
    {"\x1b[12~", {0, scan::kF2}},
    {"\x1b[13~", {0, scan::kF3}},
    {"\x1b[14~", {0, scan::kF4}},
    {"\x1b[15~", {0, scan::kF5}},
    {"\x1b[17~", {0, scan::kF6}},
    {"\x1b[18~", {0, scan::kF7}},
    {"\x1b[19~", {0, scan::kF8}},
    {"\x1b[20~", {0, scan::kF9}},
    {"\x1b[21~", {0, scan::kF10}},
    {"\x1b[23~", {0, 0x85}},  // F11
    {"\x1b[24~", {0, 0x86}},  // F12
    // The Linux console's F1 to F5.
    {"\x1b[[A", {0, scan::kF1}},
    {"\x1b[[B", {0, scan::kF2}},
    {"\x1b[[C", {0, scan::kF3}},
    {"\x1b[[D", {0, scan::kF4}},
    {"\x1b[[E", {0, scan::kF5}},
    // F13 to F20, which the Linux console and rxvt send for Shift+F3 to
    // Shift+F10 (their Shift+F1 and Shift+F2 are F11 and F12).
    {"\x1b[25~", {0, 0x56}},
    {"\x1b[26~", {0, 0x57}},
    {"\x1b[28~", {0, 0x58}},
    {"\x1b[29~", {0, 0x59}},
    {"\x1b[31~", {0, scan::kShiftF7}},
    {"\x1b[32~", {0, 0x5B}},
    {"\x1b[33~", {0, 0x5C}},
    {"\x1b[34~", {0, 0x5D}},
    // rxvt's Shift and Ctrl cursor keys.
    {"\x1b[a", {0, scan::kUp}},
    {"\x1b[b", {0, scan::kDown}},
    {"\x1b[c", {0, scan::kRight}},
    {"\x1b[d", {0, scan::kLeft}},
    {"\x1bOa", {0, 0x8D}},  // Ctrl+Up
    {"\x1bOb", {0, 0x91}},  // Ctrl+Down
    {"\x1bOc", {0, scan::kCtrlRight}},
    {"\x1bOd", {0, scan::kCtrlLeft}},
    // Shift+Tab.
    {"\x1b[Z", {0, scan::kTab}},
    // The keypad in application mode: its characters, with the scan codes of
    // the main keys (a keypad digit must not look like a cursor key).
    {"\x1bOm", {'-', scan::kGreyMinus}},
    {"\x1bOk", {'+', scan::kGreyPlus}},
    {"\x1bOj", {'*', 0x37}},
    {"\x1bOo", {'/', 0x35}},
    {"\x1bOn", {'.', 0x34}},
    {"\x1bOX", {'=', 0x0D}},
    {"\x1bOM", {ch::kEnter, scan::kEnter}},
    {"\x1bOp", {'0', 0x0B}},
    {"\x1bOq", {'1', 0x02}},
    {"\x1bOr", {'2', 0x03}},
    {"\x1bOs", {'3', 0x04}},
    {"\x1bOt", {'4', 0x05}},
    {"\x1bOu", {'5', 0x06}},
    {"\x1bOv", {'6', 0x07}},
    {"\x1bOw", {'7', 0x08}},
    {"\x1bOx", {'8', 0x09}},
    {"\x1bOy", {'9', 0x0A}},
};

// The scan codes of a key with Shift, Ctrl and Alt, as the PC keyboard
// service reports them. Shift does not change the cursor and editing keys.
struct ModifiedScans {
  std::uint8_t plain;
  std::uint8_t shift;
  std::uint8_t ctrl;
  std::uint8_t alt;
};

constexpr ModifiedScans kModifiedScans[] = {
    {scan::kF1, 0x54, 0x5E, 0x68},
    {scan::kF2, 0x55, 0x5F, 0x69},
    {scan::kF3, 0x56, 0x60, 0x6A},
    {scan::kF4, 0x57, 0x61, 0x6B},
    {scan::kF5, 0x58, 0x62, 0x6C},
    {scan::kF6, 0x59, 0x63, 0x6D},
    {scan::kF7, 0x5A, 0x64, 0x6E},
    {scan::kF8, 0x5B, 0x65, 0x6F},
    {scan::kF9, 0x5C, 0x66, 0x70},
    {scan::kF10, 0x5D, 0x67, 0x71},
    {0x85, 0x87, 0x89, 0x8B},
    {0x86, 0x88, 0x8A, 0x8C},
    {scan::kHome, scan::kHome, scan::kCtrlHome, 0x97},
    {scan::kUp, scan::kUp, 0x8D, 0x98},
    {scan::kPgUp, scan::kPgUp, scan::kCtrlPgUp, 0x99},
    {scan::kLeft, scan::kLeft, scan::kCtrlLeft, 0x9B},
    {scan::kRight, scan::kRight, scan::kCtrlRight, 0x9D},
    {scan::kEnd, scan::kEnd, scan::kCtrlEnd, 0x9F},
    {scan::kDown, scan::kDown, 0x91, 0xA0},
    {scan::kPgDn, scan::kPgDn, scan::kCtrlPgDn, 0xA1},
    {scan::kInsert, scan::kInsert, 0x92, 0xA2},
    {scan::kDelete, scan::kDelete, 0x93, 0xA3},
};

// Modifier bits as xterm encodes them: the parameter is 1 + the bits.
constexpr int kShiftBit = 1;
constexpr int kAltBit = 2;
constexpr int kCtrlBit = 4;
constexpr int kMetaBit = 8;

// Alt wins over Ctrl, and Ctrl over Shift, as on the PC keyboard; Meta is
// taken as Alt. Keys without modified forms stay as they are.
KeyState WithModifiers(KeyState key, int bits) {
  if (key.ch != 0) return key;
  for (const ModifiedScans& scans : kModifiedScans) {
    if (scans.plain != key.scan) continue;
    if (bits & (kAltBit | kMetaBit)) return {0, scans.alt};
    if (bits & kCtrlBit) return {0, scans.ctrl};
    if (bits & kShiftBit) return {0, scans.shift};
    return key;
  }
  return key;
}

bool LookUpSequence(std::string_view bytes, KeyState& key) {
  for (const Sequence& sequence : kSequences) {
    if (sequence.bytes == bytes) {
      key = sequence.key;
      return true;
    }
  }
  return false;
}

// An xterm modifier parameter ("2" to "16") as modifier bits; false when
// the text is no such number.
bool ParseModifier(std::string_view text, int& bits) {
  if (text.empty() || text.size() > 2) return false;
  int value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + (c - '0');
  }
  if (value < 1 || value > 16) return false;
  bits = value - 1;
  return true;
}

// Looks up a complete CSI or SS3 sequence (introducer, parameters, final
// byte), taking any modifier out first.
bool DecodeCompleteSequence(std::string_view sequence, KeyState& key) {
  if (LookUpSequence(sequence, key)) return true;
  const std::string_view introducer = sequence.substr(0, 2);
  const char final = sequence.back();
  const std::string_view parameters = sequence.substr(2, sequence.size() - 3);
  const std::size_t semicolon = parameters.find(';');
  std::string_view first = parameters.substr(0, semicolon);
  std::string_view modifier =
      semicolon == std::string_view::npos ? std::string_view{} : parameters.substr(semicolon + 1);
  int bits = 0;
  std::string base(introducer);
  if (introducer == "\x1b[" && (final == '~' || final == '^' || final == '$' || final == '@')) {
    // "\e[n;m~", and rxvt's "\e[n^" (Ctrl), "\e[n$" (Shift), "\e[n@" (both).
    if (!modifier.empty() && !ParseModifier(modifier, bits)) return false;
    if (final == '^' || final == '@') bits |= kCtrlBit;
    if (final == '$' || final == '@') bits |= kShiftBit;
    base.append(first).push_back('~');
  } else {
    // "\e[1;mX", and the older "\e[mX" and "\eOmX".
    if (modifier.empty() && first != "1") std::swap(first, modifier);
    if (!first.empty() && first != "1") return false;
    if (!modifier.empty() && !ParseModifier(modifier, bits)) return false;
    base.push_back(final);
  }
  if (!LookUpSequence(base, key)) return false;
  key = WithModifiers(key, bits);
  return true;
}

bool IsParameterByte(char c) {
  return c >= 0x20 && c <= 0x3F && c != '$';
}
bool IsFinalByte(char c) {
  return (c >= 0x40 && c <= 0x7E) || c == '$';
}

// bytes begins with "\e[" or "\eO" and has at least three bytes.
DecodeResult DecodeSequence(std::string_view bytes, bool moreMayCome, KeyState& key,
                            std::size_t& consumed) {
  std::size_t end = 2;
  if (bytes[1] == '[' && bytes[2] == '[') {
    end = 3;  // the Linux console's "\e[[A": one letter follows
  } else {
    while (end < bytes.size() && IsParameterByte(bytes[end])) ++end;
  }
  if (end == bytes.size() && end < kLongestSequence && moreMayCome)
    return DecodeResult::kIncomplete;
  if (end == bytes.size() || !IsFinalByte(bytes[end])) {
    // Cut short or broken: drop what came; a stray byte begins the next key.
    consumed = end;
    return DecodeResult::kDiscarded;
  }
  consumed = end + 1;
  return DecodeCompleteSequence(bytes.substr(0, consumed), key) ? DecodeResult::kKey
                                                                : DecodeResult::kDiscarded;
}

KeyState FunctionKeyOfDigit(char digit) {
  return {0, static_cast<std::uint8_t>(digit == '0' ? scan::kF10 : scan::kF1 + (digit - '1'))};
}

// Esc followed by a key that is no part of an escape sequence is Esc and
// then that key: a person typing Esc and a letter briskly, or a terminal
// sending Alt+key as Esc and the key, since no command takes an Alt key.
// Only Esc and a digit stand for a key of their own, F1 to F10.
DecodeResult DecodeEscape(std::string_view bytes, bool moreMayCome, KeyState& key,
                          std::size_t& consumed) {
  if (bytes.size() == 1 && moreMayCome) return DecodeResult::kIncomplete;
  const char next = bytes.size() > 1 ? bytes[1] : '\0';
  if (next == '[' || next == 'O') {
    if (bytes.size() > 2) return DecodeSequence(bytes, moreMayCome, key, consumed);
    if (moreMayCome) return DecodeResult::kIncomplete;
  }
  if (next >= '0' && next <= '9') {
    key = FunctionKeyOfDigit(next);
    consumed = 2;
    return DecodeResult::kKey;
  }
  key = kEscKey;
  consumed = 1;
  return DecodeResult::kKey;
}

// --- UTF-8 ----------------------------------------------------------------------

std::size_t Utf8Length(std::uint8_t lead) {
  if (lead >= 0xC2 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF4) return 4;
  return 0;
}

bool IsContinuationByte(char c) {
  return (static_cast<std::uint8_t>(c) & 0xC0) == 0x80;
}

// The key carries the character; its code page byte is the letter's where
// CWI-2 has it. A character whose CWI-2 byte is a control byte (the code
// page's glyphs), which would act as a Ctrl key, is dropped, and so are
// control and formatting characters, which no one types to mean a letter.
DecodeResult DecodeUtf8(std::string_view bytes, bool moreMayCome, KeyState& key,
                        std::size_t& consumed) {
  const std::size_t length = Utf8Length(static_cast<std::uint8_t>(bytes[0]));
  if (length == 0) {
    consumed = 1;
    return DecodeResult::kDiscarded;
  }
  if (bytes.size() < length) {
    bool wellBegun = true;
    for (std::size_t i = 1; i < bytes.size(); ++i)
      wellBegun = wellBegun && IsContinuationByte(bytes[i]);
    if (wellBegun && moreMayCome) return DecodeResult::kIncomplete;
  }
  std::size_t pos = 0;
  char32_t code = 0;
  if (!ReadUtf8(bytes, pos, code)) {
    consumed = 1;
    return DecodeResult::kDiscarded;
  }
  consumed = pos;
  std::uint8_t byte = kLetterWithoutCodePage;
  const bool inCodePage = UnicodeToCwi(code, byte);
  if (inCodePage && (byte < 0x20 || byte == 0x7F)) return DecodeResult::kDiscarded;
  if (!inCodePage && ScreenGlyph(code) != code) return DecodeResult::kDiscarded;
  key = {inCodePage ? byte : kLetterWithoutCodePage, 0, code};
  return DecodeResult::kKey;
}

}  // namespace

DecodeResult DecodeKey(std::string_view bytes, bool moreMayCome, KeyState& key,
                       std::size_t& consumed) {
  consumed = 0;
  key = {};
  if (bytes.empty()) return DecodeResult::kIncomplete;
  const auto first = static_cast<std::uint8_t>(bytes[0]);
  if (bytes[0] == kEscByte) return DecodeEscape(bytes, moreMayCome, key, consumed);
  if (first >= 0x80) return DecodeUtf8(bytes, moreMayCome, key, consumed);
  consumed = 1;
  if (first < 0x20 || first == 0x7F) {
    key = ControlKey(first);
  } else {
    key = {first, ScanOfCharacter(bytes[0])};
  }
  return DecodeResult::kKey;
}

}  // namespace tarnwick
