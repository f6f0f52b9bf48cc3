// The real terminal: shows the video memory through ncursesw and reads the
// terminal's bytes itself, turning them into keys with the key decoder.
// This is the only file that includes ncurses.

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#if __has_include(<ncursesw/curses.h>)
#include <ncursesw/curses.h>
#else
#include <curses.h>
#endif

#include <errno.h>
#include <fcntl.h>
#include <langinfo.h>
#include <poll.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <clocale>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <cwchar>
#include <string>
#include <string_view>
#include <vector>

#include "platform/codepage.h"
#include "platform/key_decoder.h"
#include "platform/terminal.h"

namespace tarnwick {
namespace {

constexpr std::string_view kTooSmallNote = "Please make the window at least 80 x 25 (Esc leaves).";

// --- Signals ----------------------------------------------------------------------
// A signal handler reaches nothing but these: whether curses has the
// terminal (so that SIGINT restores it first), the hang-up signal for the
// key reader to report, and the write end of the pipe that wakes the key
// reader when the window changes size or a hang-up came.

volatile std::sig_atomic_t gCursesActive = 0;
volatile std::sig_atomic_t gHangUpSignal = 0;
volatile std::sig_atomic_t gWakeFd = -1;

// SIGHUP and SIGTERM end the session through the key reader, so that the
// program keeps what it must before it goes; SIGINT ends it at once.
constexpr int kHangUpSignals[] = {SIGHUP, SIGTERM};
constexpr int kHandledSignals[] = {SIGHUP, SIGTERM, SIGINT};

void WakeKeyReader() {
  if (gWakeFd >= 0) {
    const char wake = 'w';
    [[maybe_unused]] const ssize_t written = ::write(gWakeFd, &wake, 1);
  }
}

void OnResize(int) {
  const int savedErrno = errno;
  WakeKeyReader();
  errno = savedErrno;
}

void OnHangUp(int signalNumber) {
  const int savedErrno = errno;
  if (gHangUpSignal == 0) gHangUpSignal = signalNumber;
  WakeKeyReader();
  errno = savedErrno;
}

// Restores the terminal and dies of the signal as if it had never been
// caught. While a child program has the terminal, Ctrl+C is the child's.
void OnFatalSignal(int signalNumber) {
  if (signalNumber == SIGINT && !gCursesActive) return;
  if (gCursesActive) endwin();
  gCursesActive = 0;
  ::signal(signalNumber, SIG_DFL);
  ::raise(signalNumber);  // delivered with the default action when the handler returns
}

bool IsHangUpSignal(int signalNumber) {
  return std::find(std::begin(kHangUpSignals), std::end(kHangUpSignals), signalNumber) !=
         std::end(kHangUpSignals);
}

// The dispositions the program had before the terminal was taken over,
// restored when it is given back.
struct SavedSignals {
  struct sigaction handled[std::size(kHandledSignals)];
  struct sigaction resize;
};

void InstallSignalHandlers(SavedSignals& saved) {
  struct sigaction action {};
  sigemptyset(&action.sa_mask);
  action.sa_flags = SA_RESTART;
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    ::sigaction(kHandledSignals[i], nullptr, &saved.handled[i]);
    // A signal the program was started to ignore (nohup) stays ignored.
    if (saved.handled[i].sa_handler == SIG_IGN) continue;
    action.sa_handler = IsHangUpSignal(kHandledSignals[i]) ? OnHangUp : OnFatalSignal;
    ::sigaction(kHandledSignals[i], &action, nullptr);
  }
  action.sa_handler = OnResize;
  ::sigaction(SIGWINCH, &action, &saved.resize);
}

void RestoreSignalHandlers(const SavedSignals& saved) {
  for (std::size_t i = 0; i < std::size(kHandledSignals); ++i) {
    ::sigaction(kHandledSignals[i], &saved.handled[i], nullptr);
  }
  ::sigaction(SIGWINCH, &saved.resize, nullptr);
}

// Ends the wait for a key once a hang-up has come.
void ThrowOnHangUp() {
  if (gHangUpSignal != 0) throw HangUp{gHangUpSignal};
}

// --- Colours ----------------------------------------------------------------------

// The curses colour of each of the eight PC base colours (PC order: black,
// blue, green, cyan, red, magenta, brown, light grey).
constexpr short kCursesColourOfPc[8] = {COLOR_BLACK, COLOR_BLUE,    COLOR_GREEN,  COLOR_CYAN,
                                        COLOR_RED,   COLOR_MAGENTA, COLOR_YELLOW, COLOR_WHITE};

enum class ColourDepth {
  kSixteen,     // bright foregrounds as colours 8 to 15
  kEight,       // bright foregrounds as bold base colours
  kMonochrome,  // light backgrounds reversed, bright foregrounds bold
};

short CursesColour(int pcColour, ColourDepth depth) {
  const short base = kCursesColourOfPc[pcColour & 7];
  return depth == ColourDepth::kSixteen && pcColour >= 8 ? static_cast<short>(base + 8) : base;
}

// Pair 0 cannot be changed except through the default colours, which are
// set to light grey on black; so the pairs are numbered such that light
// grey (7) on black comes out as pair 0 and every other cell colour has a
// pair of its own.
short PairNumber(int background, int foreground, ColourDepth depth) {
  if (depth == ColourDepth::kSixteen) return static_cast<short>(background * 16 + (foreground ^ 7));
  return static_cast<short>(background * 8 + ((foreground & 7) ^ 7));
}

ColourDepth SetUpColours() {
  if (!has_colors() || start_color() == ERR) return ColourDepth::kMonochrome;
  ColourDepth depth = ColourDepth::kMonochrome;
  if (COLORS >= 16 && COLOR_PAIRS >= 8 * 16) {
    depth = ColourDepth::kSixteen;
  } else if (COLORS >= 8 && COLOR_PAIRS >= 8 * 8) {
    depth = ColourDepth::kEight;
  } else {
    return depth;
  }
  assume_default_colors(CursesColour(7, depth), CursesColour(0, depth));
  const int foregrounds = depth == ColourDepth::kSixteen ? 16 : 8;
  for (int background = 0; background < 8; ++background) {
    for (int foreground = 0; foreground < foregrounds; ++foreground) {
      const short pair = PairNumber(background, foreground, depth);
      if (pair == 0) continue;
      init_pair(pair, CursesColour(foreground, depth), CursesColour(background, depth));
    }
  }
  return depth;
}

struct Rendition {
  short pair = 0;
  attr_t attributes = A_NORMAL;
};

// The PC's attribute bit 7 (blink) is not shown: backgrounds are 0 to 7.
Rendition RenditionOf(std::uint8_t attribute, ColourDepth depth) {
  const int background = (attribute >> 4) & 7;
  const int foreground = attribute & 0x0F;
  const attr_t bright = foreground >= 8 ? A_BOLD : A_NORMAL;
  switch (depth) {
    case ColourDepth::kSixteen:
      return {PairNumber(background, foreground, depth), A_NORMAL};
    case ColourDepth::kEight:
      return {PairNumber(background, foreground, depth), bright};
    case ColourDepth::kMonochrome:
      break;
  }
  return {0, static_cast<attr_t>(bright | (background != 0 ? A_REVERSE : A_NORMAL))};
}

// --- Glyphs -----------------------------------------------------------------------

// What the terminal is sent for a cell's character: its screen glyph, or
// "?" when the terminal's locale would not show it in the cells the screen
// gave it, so that the columns after it stay where they are.
wchar_t TerminalGlyph(char32_t ch) {
  const char32_t glyph = ScreenGlyph(ch);
  const auto wide = static_cast<wchar_t>(glyph);
  return ::wcwidth(wide) == CharacterCells(glyph) ? wide : L'?';
}

// The program shows box lines and accented letters; in the bare C locale
// (as in many containers) the terminal is almost always UTF-8 all the same.
void ChooseLocale() {
  std::setlocale(LC_ALL, "");
  const std::string_view codeset = ::nl_langinfo(CODESET);
  if (codeset == "ANSI_X3.4-1968" || codeset == "ASCII") std::setlocale(LC_CTYPE, "C.UTF-8");
}

// --- Waiting ----------------------------------------------------------------------

enum class WaitOutcome { kInput, kResize, kTimeout, kHangUp };

// Waits for terminal input (when wanted), a resize or a hang-up; a negative
// timeout waits without end.
WaitOutcome WaitFor(bool wantInput, int wakeFd, int timeoutMilliseconds) {
  pollfd fds[2] = {{wakeFd, POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
  for (;;) {
    if (wantInput && gHangUpSignal != 0) return WaitOutcome::kHangUp;
    const int ready = ::poll(fds, wantInput ? 2 : 1, timeoutMilliseconds);
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) return WaitOutcome::kTimeout;
    if (fds[0].revents & POLLIN) return WaitOutcome::kResize;
    return WaitOutcome::kInput;
  }
}

// The terminal has gone (its input ended): the session ends as on a hang-up.
[[noreturn]] void TerminalLost() {
  if (gHangUpSignal == 0) gHangUpSignal = SIGHUP;
  throw HangUp{gHangUpSignal};
}

// --- The presenter ----------------------------------------------------------------

class CursesTerminal final : public Terminal {
 public:
  CursesTerminal();
  ~CursesTerminal() override;
  CursesTerminal(const CursesTerminal&) = delete;
  CursesTerminal& operator=(const CursesTerminal&) = delete;

  KeyState ReadKey(Console& console) override;
  std::optional<KeyState> ReadKeyWithin(Console& console, int milliseconds) override;
  std::optional<KeyState> KeyIfTyped(Console& console) override;
  void Pause(Console& console, int milliseconds) override;
  void Present(Console& console) override;
  void Suspend() override;
  void Resume(Console& console) override;
  void SetEscapeWait(int milliseconds) override { escapeWait_ = std::max(0, milliseconds); }

 private:
  bool TooSmall() const { return LINES < kScreenRows || COLS < kScreenColumns; }
  bool TakeResize();
  void FollowWindowSize();
  bool FitScreenToWindow(Console& console);
  void ShowTooSmallNote();
  void DrawChangedRows(const Console& console);
  void RingBells(const Console& console);
  void ReadInput();
  bool KeyGoesThrough(const KeyState& key) const;
  bool NextKey(bool moreMayCome, KeyState& key);
  using Deadline = std::chrono::steady_clock::time_point;
  std::optional<KeyState> WaitForKey(Console& console, std::optional<Deadline> deadline,
                                     bool mayResize);

  SavedSignals savedSignals_{};
  int escapeWait_ = kDefaultEscapeWaitMilliseconds;
  int resizeRead_ = -1;
  int resizeWrite_ = -1;
  ColourDepth depth_ = ColourDepth::kMonochrome;
  // What the terminal shows; only valid while shownValid_, and only for a
  // screen of the size it was drawn from.
  std::vector<Cell> shown_;
  bool shownValid_ = false;
  long bellsRung_ = 0;
  // Bytes read from the terminal and not yet decoded.
  std::string input_;
};

CursesTerminal::CursesTerminal() {
  ChooseLocale();
  int fds[2];
  if (::pipe2(fds, O_NONBLOCK | O_CLOEXEC) == 0) {
    resizeRead_ = fds[0];
    resizeWrite_ = fds[1];
  }
  initscr();
  gCursesActive = 1;
  raw();
  noecho();
  nonl();
  meta(stdscr, TRUE);
  keypad(stdscr, FALSE);  // the key decoder reads the sequences itself
  typeahead(-1);
  curs_set(1);
  depth_ = SetUpColours();
  gWakeFd = resizeWrite_;
  InstallSignalHandlers(savedSignals_);
}

CursesTerminal::~CursesTerminal() {
  if (gCursesActive) endwin();
  gCursesActive = 0;
  RestoreSignalHandlers(savedSignals_);
  gWakeFd = -1;
  if (resizeRead_ >= 0) ::close(resizeRead_);
  if (resizeWrite_ >= 0) ::close(resizeWrite_);
}

// True when the window has changed size since the last call.
bool CursesTerminal::TakeResize() {
  bool resized = false;
  char drained[16];
  while (resizeRead_ >= 0 && ::read(resizeRead_, drained, sizeof drained) > 0) resized = true;
  return resized;
}

void CursesTerminal::FollowWindowSize() {
  winsize size{};
  if (::ioctl(STDOUT_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_row > 0 && size.ws_col > 0 &&
      (size.ws_row != LINES || size.ws_col != COLS)) {
    resizeterm(size.ws_row, size.ws_col);
  }
  shownValid_ = false;
}

// The list screen can be drawn at any size: the screen takes the window's
// size, when that is at least 80 x 25 and not the screen's already.
bool CursesTerminal::FitScreenToWindow(Console& console) {
  if (TakeResize()) FollowWindowSize();
  if (TooSmall() || (COLS == console.columns && LINES == console.rows)) return false;
  ResizeScreen(console, COLS, LINES);
  shownValid_ = false;
  return true;
}

void CursesTerminal::ShowTooSmallNote() {
  erase();
  mvaddnstr(0, 0, kTooSmallNote.data(), std::min<int>(COLS, kTooSmallNote.size()));
  clearok(curscr, TRUE);
  refresh();
  shownValid_ = false;
}

// Where the screen stands in the window. A dialog keeps the screen's size
// while the window changes (only the list screen is drawn at a new size),
// so the screen can be smaller or larger than the window for a while: it
// is shown centred, and a larger one cut to the window around its centre,
// where dialogs stand.
struct Viewport {
  int firstColumn = 0;  // of the screen, 0-based
  int firstRow = 0;
  int windowColumn = 0;  // where that cell goes in the window
  int windowRow = 0;
  int columns = 0;  // the cells shown of each row
  int rows = 0;
};

Viewport ViewportOf(const Console& console) {
  Viewport view;
  view.columns = std::min(console.columns, COLS);
  view.rows = std::min(console.rows, LINES);
  view.firstColumn = std::max(0, (console.columns - COLS) / 2);
  view.firstRow = std::max(0, (console.rows - LINES) / 2);
  view.windowColumn = std::max(0, (COLS - console.columns) / 2);
  view.windowRow = std::max(0, (LINES - console.rows) / 2);
  return view;
}

// Whole rows are sent to curses, which itself sends the terminal only the
// cells that changed.
void CursesTerminal::DrawChangedRows(const Console& console) {
  const int columns = console.columns;
  if (shown_.size() != console.video.size()) {
    shown_.assign(console.video.size(), Cell{});
    shownValid_ = false;
  }
  const Viewport view = ViewportOf(console);
  std::vector<cchar_t> line(static_cast<std::size_t>(columns) + 1);
  for (int row = view.firstRow; row < view.firstRow + view.rows; ++row) {
    const auto first = console.video.begin() + row * columns;
    const auto shownFirst = shown_.begin() + row * columns;
    if (shownValid_ && std::equal(first, first + columns, shownFirst)) continue;
    // One cchar_t per character: curses fills both cells of a wide one.
    std::size_t count = 0;
    for (int column = view.firstColumn; column < view.firstColumn + view.columns; ++column) {
      const Cell& cell = first[column];
      if (cell.ch == kRightHalf && column == view.firstColumn) {
        // The left half is outside the window: a blank keeps the columns.
        setcchar(&line[count++], L" ", A_NORMAL, 0, nullptr);
        continue;
      }
      if (cell.ch == kRightHalf) continue;
      const Rendition rendition = RenditionOf(cell.attr, depth_);
      const bool wide = column + 1 < columns && first[column + 1].ch == kRightHalf;
      if (wide && column + 1 == view.firstColumn + view.columns) {
        // Its right half is outside the window.
        setcchar(&line[count++], L" ", A_NORMAL, 0, nullptr);
        continue;
      }
      wchar_t glyph = TerminalGlyph(cell.ch);
      if (wide && glyph == L'?') {
        // Shown in one cell, with a blank in the other.
        const wchar_t text[2] = {glyph, L'\0'};
        setcchar(&line[count++], text, rendition.attributes, rendition.pair, nullptr);
        glyph = L' ';
      }
      const wchar_t text[2] = {glyph, L'\0'};
      setcchar(&line[count++], text, rendition.attributes, rendition.pair, nullptr);
    }
    line[count] = cchar_t{};
    mvadd_wchnstr(view.windowRow + row - view.firstRow, view.windowColumn, line.data(),
                  static_cast<int>(count));
    std::copy(first, first + columns, shownFirst);
  }
  shownValid_ = true;
}

void CursesTerminal::RingBells(const Console& console) {
  if (console.bellCount < bellsRung_) bellsRung_ = console.bellCount;
  for (; bellsRung_ < console.bellCount; ++bellsRung_) beep();
}

void CursesTerminal::Present(Console& console) {
  if (TakeResize()) FollowWindowSize();
  console.windowTooSmall = TooSmall();
  if (TooSmall()) {
    ShowTooSmallNote();
    RingBells(console);
    return;
  }
  if (console.fullRedraw || !shownValid_) {
    erase();
    clearok(curscr, TRUE);
    shownValid_ = false;
    console.fullRedraw = false;
  }
  DrawChangedRows(console);
  const Viewport view = ViewportOf(console);
  move(view.windowRow + std::clamp(console.cursorRow - 1 - view.firstRow, 0, view.rows - 1),
       view.windowColumn +
           std::clamp(console.cursorColumn - 1 - view.firstColumn, 0, view.columns - 1));
  refresh();
  RingBells(console);
}

// Reads what the terminal has sent.
void CursesTerminal::ReadInput() {
  char bytes[256];
  const ssize_t count = ::read(STDIN_FILENO, bytes, sizeof bytes);
  if (count == 0 || (count < 0 && errno != EINTR && errno != EAGAIN)) TerminalLost();
  if (count > 0) input_.append(bytes, static_cast<std::size_t>(count));
}

// While the window is too small to show what a key would do, only Esc is
// taken (it leaves); every other key is dropped.
bool CursesTerminal::KeyGoesThrough(const KeyState& key) const {
  return !TooSmall() || key.scan == scan::kEsc;
}

bool CursesTerminal::NextKey(bool moreMayCome, KeyState& key) {
  while (!input_.empty()) {
    std::size_t consumed = 0;
    const DecodeResult result = DecodeKey(input_, moreMayCome, key, consumed);
    input_.erase(0, consumed);
    if (result == DecodeResult::kKey) return true;
    if (result == DecodeResult::kIncomplete) return false;
  }
  return false;
}

// The milliseconds until the deadline (0 once it has passed), or -1 for a
// wait without end.
int MillisecondsLeft(std::optional<std::chrono::steady_clock::time_point> deadline) {
  if (!deadline) return -1;
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
      *deadline - std::chrono::steady_clock::now());
  return static_cast<int>(std::max<std::int64_t>(0, left.count()));
}

constexpr KeyState kResizedKey{0, scan::kWindowResized};

// Waits for a key until the deadline, when there is one. A key begun
// before the deadline (an Esc sequence) is still read to its end. With
// mayResize a window of another size sets the screen to its size and ends
// the wait with kResizedKey.
std::optional<KeyState> CursesTerminal::WaitForKey(Console& console,
                                                   std::optional<Deadline> deadline,
                                                   bool mayResize) {
  ThrowOnHangUp();
  if (mayResize && FitScreenToWindow(console)) return kResizedKey;
  Present(console);
  KeyState key;
  for (;;) {
    ThrowOnHangUp();
    const int left = MillisecondsLeft(deadline);
    if (NextKey(true, key)) {
      if (KeyGoesThrough(key)) return key;
      continue;
    }
    if (input_.empty() && left == 0) return std::nullopt;
    // A lone Esc, or the beginning of a longer key, is taken as it is when
    // nothing more follows soon.
    const int timeout = input_.empty() ? left : escapeWait_;
    const WaitOutcome outcome = WaitFor(true, resizeRead_, timeout);
    if (outcome == WaitOutcome::kInput) ReadInput();
    if (outcome == WaitOutcome::kResize) {
      if (mayResize && FitScreenToWindow(console)) return kResizedKey;
      Present(console);
    }
    if (outcome == WaitOutcome::kTimeout && NextKey(false, key) && KeyGoesThrough(key)) {
      return key;
    }
  }
}

KeyState CursesTerminal::ReadKey(Console& console) {
  return *WaitForKey(console, std::nullopt, false);
}

std::optional<KeyState> CursesTerminal::ReadKeyWithin(Console& console, int milliseconds) {
  return WaitForKey(
      console, std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds), true);
}

std::optional<KeyState> CursesTerminal::KeyIfTyped(Console& console) {
  ThrowOnHangUp();
  WaitOutcome outcome = WaitFor(true, resizeRead_, 0);
  if (outcome == WaitOutcome::kResize) {
    Present(console);
    outcome = WaitFor(true, resizeRead_, 0);
  }
  if (outcome == WaitOutcome::kInput) ReadInput();
  KeyState key;
  while (NextKey(true, key)) {
    if (KeyGoesThrough(key)) return key;
  }
  if (input_.empty()) return std::nullopt;
  // Esc alone or the beginning of a longer key: as in ReadKey, what follows
  // soon belongs to it.
  if (WaitFor(true, resizeRead_, escapeWait_) == WaitOutcome::kInput) ReadInput();
  if (NextKey(false, key) && KeyGoesThrough(key)) return key;
  return std::nullopt;
}

void CursesTerminal::Pause(Console& console, int milliseconds) {
  Present(console);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
        deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return;
    if (WaitFor(false, resizeRead_, static_cast<int>(left.count())) == WaitOutcome::kResize) {
      Present(console);
    }
  }
}

void CursesTerminal::Suspend() {
  if (!gCursesActive) return;
  def_prog_mode();
  endwin();
  gCursesActive = 0;
}

void CursesTerminal::Resume(Console& console) {
  if (!gCursesActive) {
    reset_prog_mode();
    gCursesActive = 1;
  }
  // The child may have left the window another size, and its own output.
  FollowWindowSize();
  console.fullRedraw = true;
  Present(console);
}

}  // namespace

std::unique_ptr<Terminal> MakeCursesTerminal() {
  return std::make_unique<CursesTerminal>();
}

}  // namespace tarnwick
