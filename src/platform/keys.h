#pragma once
// Keys as the PC keyboard service reports them: a character code and a scan
// code. Function and cursor keys have character 0. A letter typed beyond
// ASCII also carries the Unicode character itself, which the dialogs take.

#include <cstdint>

namespace tarnwick {

struct KeyState {
  std::uint8_t ch = 0;  // the character in CWI-2; 0xFF for one CWI-2 lacks
  std::uint8_t scan = 0;
  char32_t text = 0;  // the character typed, when it is not ASCII
  friend bool operator==(const KeyState&, const KeyState&) = default;
};

// The character byte of a key whose letter CWI-2 lacks: no command uses it.
constexpr std::uint8_t kLetterWithoutCodePage = 0xFF;

// Character codes the program tests (KeyState::ch), as the PC keyboard
// service reports them; printable keys are tested by their own character.
namespace ch {
constexpr std::uint8_t kCtrlB = 0x02;
constexpr std::uint8_t kCtrlC = 0x03;
constexpr std::uint8_t kCtrlF = 0x06;
constexpr std::uint8_t kBackspace = 0x08;
constexpr std::uint8_t kTab = 0x09;
constexpr std::uint8_t kCtrlEnter = 0x0A;  // a line feed
constexpr std::uint8_t kEnter = 0x0D;      // a carriage return
constexpr std::uint8_t kCtrlP = 0x10;
constexpr std::uint8_t kCtrlR = 0x12;
constexpr std::uint8_t kCtrlU = 0x15;
constexpr std::uint8_t kEsc = 0x1B;
constexpr std::uint8_t kSpace = 0x20;  // the first character that is typed as text
}  // namespace ch

// Scan codes the program tests (KeyState::scan).
namespace scan {
constexpr std::uint8_t kEsc = 0x01;
constexpr std::uint8_t kBackspace = 0x0E;
constexpr std::uint8_t kTab = 0x0F;
constexpr std::uint8_t kEnter = 0x1C;
constexpr std::uint8_t kSpace = 0x39;
constexpr std::uint8_t kF1 = 0x3B;  // F1 to F10 are 0x3B to 0x44
constexpr std::uint8_t kF2 = 0x3C;
constexpr std::uint8_t kF3 = 0x3D;
constexpr std::uint8_t kF4 = 0x3E;
constexpr std::uint8_t kF5 = 0x3F;
constexpr std::uint8_t kF6 = 0x40;
constexpr std::uint8_t kF7 = 0x41;
constexpr std::uint8_t kF8 = 0x42;
constexpr std::uint8_t kF9 = 0x43;
constexpr std::uint8_t kF10 = 0x44;
constexpr std::uint8_t kHome = 0x47;
constexpr std::uint8_t kUp = 0x48;
constexpr std::uint8_t kPgUp = 0x49;
constexpr std::uint8_t kGreyMinus = 0x4A;
constexpr std::uint8_t kLeft = 0x4B;
constexpr std::uint8_t kRight = 0x4D;
constexpr std::uint8_t kGreyPlus = 0x4E;
constexpr std::uint8_t kEnd = 0x4F;
constexpr std::uint8_t kDown = 0x50;
constexpr std::uint8_t kPgDn = 0x51;
constexpr std::uint8_t kInsert = 0x52;
constexpr std::uint8_t kDelete = 0x53;
constexpr std::uint8_t kShiftF1 = 0x54;  // Shift+F1 to Shift+F10 are 0x54 to 0x5D
constexpr std::uint8_t kShiftF7 = 0x5A;
constexpr std::uint8_t kCtrlF1 = 0x5E;  // Ctrl+F1 to Ctrl+F10 are 0x5E to 0x67
constexpr std::uint8_t kCtrlF7 = 0x64;
constexpr std::uint8_t kCtrlF10 = 0x67;
constexpr std::uint8_t kAltF1 = 0x68;  // Alt+F1 to Alt+F10 are 0x68 to 0x71
constexpr std::uint8_t kAltF7 = 0x6E;
constexpr std::uint8_t kCtrlLeft = 0x73;
constexpr std::uint8_t kCtrlRight = 0x74;
constexpr std::uint8_t kCtrlEnd = 0x75;
constexpr std::uint8_t kCtrlPgDn = 0x76;
constexpr std::uint8_t kCtrlHome = 0x77;
constexpr std::uint8_t kCtrlPgUp = 0x84;
// No key of the keyboard: the terminal window changed size, and the screen
// has taken the new size (Terminal::ReadKeyWithin).
constexpr std::uint8_t kWindowResized = 0xFE;
}  // namespace scan

}  // namespace tarnwick
