#pragma once
// Everything of the outside world the program uses, in one record that a
// test can build fresh with its own keyboard, clock and child programs.

#include <functional>
#include <string>

#include "platform/clock.h"
#include "platform/console.h"
#include "platform/files.h"
#include "platform/keys.h"
#include "platform/process.h"
#include "platform/random.h"
#include "platform/terminal.h"

namespace tarnwick {

struct Platform {
  Platform(Terminal& terminal, Clock& clock, ProcessRunner& processes)
      : terminal(terminal), clock(clock), processes(processes) {}

  Console console;
  FileSystem files;
  RandomNumbers random;
  Terminal& terminal;
  Clock& clock;
  ProcessRunner& processes;
  // The key read last: every dialog reads its keys into it, and a caller
  // looks here to see how the dialog was left (Esc, F3, the answer).
  KeyState key;
  // EXTERNAL_CHARSET=CWI-2: child programs get the files unconverted.
  bool externalCharsetIsCwi = false;
  // The address book picker that F3 opens from every input dialog: true
  // when an address was picked into picked. The address books sit above
  // the dialogs, so the shell passes the picker down here; empty: F3 in a
  // dialog does nothing.
  std::function<bool(std::string& picked)> addressPicker;
};

}  // namespace tarnwick
