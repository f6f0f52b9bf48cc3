#pragma once
// The user's terminal, seen from the program: it shows the video memory and
// delivers keys. The real one is the ncurses presenter; tests use a scripted
// keyboard that records what was shown.

#include <exception>
#include <memory>
#include <optional>

#include "platform/console.h"
#include "platform/keys.h"

namespace tarnwick {

class Terminal {
 public:
  virtual ~Terminal() = default;
  // Shows the console, rings its new bells and waits for one key.
  virtual KeyState ReadKey(Console& console) = 0;
  // The same, but returns nothing once the given time has passed without a
  // key: the list screen looks for new mail while the keyboard is idle. A
  // terminal that cannot time out waits for the key. This is the list
  // screen's wait, which can draw the whole screen again: when the window
  // has changed size (or is larger than the screen) the console takes the
  // window's size, cleared, and the key given has the scan code
  // scan::kWindowResized. ReadKey, the wait of the dialogs, leaves the
  // screen its size and shows it as far as the window holds it.
  virtual std::optional<KeyState> ReadKeyWithin(Console& console, int /*milliseconds*/) {
    return ReadKey(console);
  }
  // A key the user has typed already, without waiting for one and without
  // showing the console: a long command looks here for Esc. Nothing when
  // no key is waiting.
  virtual std::optional<KeyState> KeyIfTyped(Console& /*console*/) { return std::nullopt; }
  // Shows the console, then waits for the given time (progress notes).
  virtual void Pause(Console& console, int milliseconds) = 0;
  // Shows the console without waiting.
  virtual void Present(Console& console) = 0;
  // Hands the terminal to a child program and takes it back afterwards; the
  // next presentation redraws the whole screen.
  virtual void Suspend() = 0;
  virtual void Resume(Console& console) = 0;
  // How long to wait after an Esc for the rest of a key (the ESC_DELAY
  // setting); a terminal that delivers whole keys has nothing to wait for.
  virtual void SetEscapeWait(int /*milliseconds*/) {}
};

// Thrown by ReadKey once the terminal has been closed (SIGHUP, or its input
// ended) or the program was asked to end (SIGTERM): no key will come. The
// shell then keeps what the session must keep and ends without questions.
struct HangUp : std::exception {
  explicit HangUp(int signal) : signal(signal) {}
  const char* what() const noexcept override { return "the terminal is gone"; }
  int signal;  // SIGHUP or SIGTERM
};

// The real terminal (ncursesw). It takes the terminal over when made and
// restores it when destroyed. On SIGHUP and SIGTERM the next ReadKey (and
// every later one) throws HangUp; SIGINT restores the terminal and ends the
// program at once.
std::unique_ptr<Terminal> MakeCursesTerminal();

}  // namespace tarnwick
