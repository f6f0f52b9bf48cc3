#pragma once
// Filing messages from the shown list into another folder: copy (F5) and
// move (F6) of the message at the cursor or of the selected messages, to
// the folder picked in the folder picker.

#include "shell/program.h"

namespace tarnwick {

// Copies the message at the cursor, or every selected message, to a picked
// folder; messages marked deleted are skipped and selections are kept.
void CopyMessages(Program& program);

// Moves them after "Are you sure?": each message whose copy was written
// whole is marked deleted (and unselected); in the directory kinds its file
// is erased. A message whose copy failed stays as it was, and so do the
// ones after it: the move stops there.
void MoveMessages(Program& program);

}  // namespace tarnwick
