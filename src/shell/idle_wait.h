#pragma once
// The list screen's wait for the next key, during which mail that other
// programs add to the shown list (the gateway's new mail, messages appended
// to a folder) comes into the list by itself.

#include <functional>

#include "shell/program.h"

namespace tarnwick {

// Waits for the next key into platform.key. Each time the keyboard has been
// idle for a second the shown list is checked; when mail has arrived it is
// added, the cursor stays on the message it was on (at the same row of the
// page where it can), and redraw shows the list again with the number of
// arrivals on its top frame until the next key. A change of the window's
// size ends the wait with the key scan::kWindowResized (the screen has its
// new size), which the list answers by drawing itself again.
void WaitForListKey(Program& program, const std::function<void()>& redraw);

}  // namespace tarnwick
