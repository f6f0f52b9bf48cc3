#pragma once
// Test stand-ins for the user's terminal: a keyboard that delivers a queue of
// keys and records what else the program asked of the terminal, a platform
// built around it, and dumps of the video memory as text for golden screens.

#include <cstdint>
#include <cstdio>
#include <deque>
#include <functional>
#include <initializer_list>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "platform/clock.h"
#include "platform/codepage.h"
#include "platform/console.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "platform/process.h"
#include "platform/terminal.h"

namespace tarnwick {

// Keys as the PC keyboard service reports them.
constexpr KeyState kEnterKey{ch::kEnter, scan::kEnter};
constexpr KeyState kCtrlEnterKey{ch::kCtrlEnter, scan::kEnter};
constexpr KeyState kEscKey{ch::kEsc, scan::kEsc};
constexpr KeyState kBackspaceKey{ch::kBackspace, scan::kBackspace};
constexpr KeyState kTabKey{ch::kTab, scan::kTab};
constexpr KeyState kCtrlUKey{ch::kCtrlU, 0x16};
// A function or cursor key: character 0.
constexpr KeyState ScanKey(std::uint8_t code) {
  return {0, code};
}
// A typed character. Its scan code is left 0: the program tests only the
// character of printable keys.
constexpr KeyState CharKey(char c) {
  return {static_cast<std::uint8_t>(c), 0};
}

// Cursor and function keys the tests press.
constexpr KeyState kUp = ScanKey(scan::kUp);
constexpr KeyState kDown = ScanKey(scan::kDown);
constexpr KeyState kLeft = ScanKey(scan::kLeft);
constexpr KeyState kRight = ScanKey(scan::kRight);
constexpr KeyState kHome = ScanKey(scan::kHome);
constexpr KeyState kEnd = ScanKey(scan::kEnd);
constexpr KeyState kPgUp = ScanKey(scan::kPgUp);
constexpr KeyState kPgDn = ScanKey(scan::kPgDn);
constexpr KeyState kInsert = ScanKey(scan::kInsert);
constexpr KeyState kDelete = ScanKey(scan::kDelete);
constexpr KeyState kCtrlEnd = ScanKey(scan::kCtrlEnd);
constexpr KeyState kF3 = ScanKey(scan::kF3);
constexpr KeyState kF4 = ScanKey(scan::kF4);
constexpr KeyState kF7 = ScanKey(scan::kF7);
constexpr KeyState kF8 = ScanKey(scan::kF8);
constexpr KeyState kCtrlF7 = ScanKey(scan::kCtrlF7);
constexpr KeyState kShiftF7 = ScanKey(scan::kShiftF7);
// The "+" and "-" keys keep their characters beside the grey-key scan codes.
constexpr KeyState kGreyPlus{'+', scan::kGreyPlus};
constexpr KeyState kGreyMinus{'-', scan::kGreyMinus};

// Delivers the queued keys in order. When the queue is empty and the program
// wants another key, ReadKey throws, so that a test fails instead of waiting
// for ever.
class ScriptedTerminal final : public Terminal {
 public:
  std::deque<KeyState> keys;
  int keysRead = 0;
  int presentCount = 0;
  std::vector<int> pauses;          // the milliseconds of every Pause, in order
  std::vector<std::string> events;  // "suspend" and "resume", in order
  // Called with the screen as shown whenever a key is asked for, before the
  // key is taken from the queue: lets a test look at intermediate screens.
  std::function<void(const Console&)> onReadKey;
  // Called with the screen whenever it is shown without waiting for a key
  // (progress notes): lets a test see what was shown on the way.
  std::function<void(const Console&)> onPresent;

  // What a long command finds typed each time it looks for a key without
  // waiting (KeyIfTyped): the entries in turn, nothing once they run out.
  // Apart from the keys queue, so that a look never takes a key the test
  // meant for a dialog or the list.
  std::deque<std::optional<KeyState>> typedMeanwhile;

  void Queue(std::initializer_list<KeyState> more) { keys.insert(keys.end(), more); }
  // An idle second in the queue: a wait for a key with a time limit ends
  // without one; a wait without a limit (a dialog) skips it. The
  // action runs first: what other programs do while the user is idle.
  void QueueIdle(std::function<void()> action = {}) {
    keys.push_back(kIdleTick);
    idleActions.push_back(std::move(action));
  }
  int idleWaits = 0;  // waits with a time limit that ended without a key
  // The window changes size here. The list's wait (ReadKeyWithin) sets the
  // screen to the new size and returns the key scan::kWindowResized, as the
  // real terminal does; a dialog's wait (ReadKey) skips it, and the next
  // wait of the list takes it. Below 80 x 25 the screen keeps its size, is
  // marked too small, and keys but Esc are dropped until a larger size.
  void QueueResize(int columns, int rows) {
    keys.push_back(kResizeTick);
    resizes.push_back({columns, rows});
  }
  // The keys of the text as the key decoder returns them: a UTF-8 character
  // beyond ASCII carries itself and its code page byte (0xFF when the code
  // page lacks it); a byte that is not UTF-8 is a code page character.
  void Type(std::string_view text) {
    std::size_t pos = 0;
    while (pos < text.size()) {
      char32_t ch = 0;
      const std::size_t start = pos;
      if (!ReadUtf8(text, pos, ch) || ch < 0x80) {
        pos = start + 1;
        keys.push_back(CharKey(text[start]));
        continue;
      }
      std::uint8_t byte = kLetterWithoutCodePage;
      if (!UnicodeToCwi(ch, byte)) byte = kLetterWithoutCodePage;
      keys.push_back(KeyState{byte, 0, ch});
    }
  }

  KeyState ReadKey(Console& console) override {
    for (;;) {
      if (std::optional<KeyState> key = NextScripted(console)) return *key;
    }
  }
  std::optional<KeyState> ReadKeyWithin(Console& console, int) override {
    if (TakePendingResize(console)) return kResizedKey;
    std::optional<KeyState> key = NextScripted(console);
    if (TakePendingResize(console)) return kResizedKey;
    if (!key) ++idleWaits;
    return key;
  }
  std::optional<KeyState> KeyIfTyped(Console&) override {
    if (typedMeanwhile.empty()) return std::nullopt;
    const std::optional<KeyState> key = typedMeanwhile.front();
    typedMeanwhile.pop_front();
    return key;
  }
  void Pause(Console& console, int milliseconds) override {
    pauses.push_back(milliseconds);
    if (onPresent) onPresent(console);  // a pause shows the screen too
  }
  void Present(Console& console) override {
    ++presentCount;
    if (onPresent) onPresent(console);
  }
  void Suspend() override { events.push_back("suspend"); }
  void Resume(Console&) override { events.push_back("resume"); }

 private:
  // Mark an idle second and a change of the window's size in the queue; no
  // key of the keyboard carries them.
  static constexpr KeyState kIdleTick{0, 0, static_cast<char32_t>(0xFFFFFFFF)};
  static constexpr KeyState kResizeTick{0, 0, static_cast<char32_t>(0xFFFFFFFE)};
  static constexpr KeyState kResizedKey{0, scan::kWindowResized};

  struct WindowSize {
    int columns = 0;
    int rows = 0;
  };

  bool TakePendingResize(Console& console) {
    if (!pendingResize) return false;
    const WindowSize size = *pendingResize;
    pendingResize.reset();
    if (size.columns == console.columns && size.rows == console.rows) return false;
    ResizeScreen(console, size.columns, size.rows);
    return true;
  }

  // The next key, or nothing for an idle second (its action run) or a key
  // dropped while the window is too small.
  std::optional<KeyState> NextScripted(Console& console) {
    if (onReadKey) onReadKey(console);
    if (keys.empty()) {
      throw std::runtime_error("the scripted keys ran out after " + std::to_string(keysRead) +
                               " keys: the code under test wants another key");
    }
    const KeyState key = keys.front();
    keys.pop_front();
    if (key == kResizeTick) {
      const WindowSize size = resizes.front();
      resizes.pop_front();
      console.windowTooSmall = size.columns < kScreenColumns || size.rows < kScreenRows;
      if (!console.windowTooSmall) pendingResize = size;
      return std::nullopt;
    }
    if (console.windowTooSmall && key != kIdleTick && key.scan != scan::kEsc) {
      ++keysRead;
      return std::nullopt;
    }
    if (key == kIdleTick) {
      std::function<void()> action = std::move(idleActions.front());
      idleActions.pop_front();
      if (action) action();
      return std::nullopt;
    }
    ++keysRead;
    return key;
  }
  std::deque<std::function<void()>> idleActions;
  std::deque<WindowSize> resizes;
  std::optional<WindowSize> pendingResize;
};

// Child programs are not expected: running one fails the test.
class NoChildPrograms final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>& argv) override {
    throw std::runtime_error("unexpected child program: " + (argv.empty() ? "" : argv[0]));
  }
};

// A fresh platform around a scripted terminal, a fixed clock and no child
// programs, with the screen in text mode (blank, light grey on black).
struct ScriptedPlatform {
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{}};
  NoChildPrograms processes;
  Platform platform{terminal, clock, processes};

  ScriptedPlatform() { SetTextMode(platform.console); }
  Console& console() { return platform.console; }
};

// One 0-based row as text: the double-line frame cells as "+", "=" and "|",
// zero bytes as blanks, every other byte as stored; trailing blanks cut.
inline std::string ScreenRow(const Console& console, int row) {
  std::string text = RowBytes(console, row);
  for (char& c : text) {
    switch (static_cast<std::uint8_t>(c)) {
      case 0xC9:
      case 0xBB:
      case 0xC8:
      case 0xBC:
        c = '+';
        break;
      case 0xCD:
        c = '=';
        break;
      case 0xBA:
        c = '|';
        break;
      case 0x00:
        c = ' ';
        break;
      default:
        break;
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

// The screen's rows as ScreenRow returns them, each followed by a line end.
inline std::string ScreenText(const Console& console) {
  std::string text;
  for (int row = 0; row < console.rows; ++row) text += ScreenRow(console, row) + "\n";
  return text;
}

// The attributes of one 0-based row as runs of equal cells, "first-last:AA"
// with the attribute in upper-case hex (background, foreground), for example
// "0-27:07 28-53:3F 54-79:07".
inline std::string AttributeRuns(const Console& console, int row) {
  std::string runs;
  int first = 0;
  for (int column = 1; column <= console.columns; ++column) {
    const std::uint8_t attr = CellAt(console, first, row).attr;
    if (column < console.columns && CellAt(console, column, row).attr == attr) continue;
    char run[24];
    std::snprintf(run, sizeof run, "%s%d-%d:%02X", runs.empty() ? "" : " ", first, column - 1,
                  attr);
    runs += run;
    first = column;
  }
  return runs;
}

}  // namespace tarnwick
