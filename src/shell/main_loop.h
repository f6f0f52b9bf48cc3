#pragma once
// The main loop: opens the shown list, draws it, reads one key and carries
// out the command bound to it, until the user quits.

#include "shell/program.h"

namespace tarnwick {

// Runs until the quit command; returns the exit code. On a hang-up (HangUp
// from the key reader) it writes the new-mail index, erases the temporary
// files and passes the HangUp on.
int RunMainLoop(Program& program);

// The text of the farewell that stays on the terminal.
inline constexpr std::string_view kFarewell = "Thanks for using Tarnwick Mail v3.2 beta";

}  // namespace tarnwick
