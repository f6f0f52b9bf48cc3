#pragma once
// The message list screen: the framed table of messages with the column
// titles, the selection totals, the cursor position and the key help, painted
// over the whole screen before every key. At 80 x 25 it shows 20 messages; a
// taller screen shows as many as its height allows, a wider one adds the
// extra width to the subject column, and from 100 columns on a date column
// shows each message's date.

#include <cstdint>

#include "platform/console.h"
#include "store/list_model.h"

namespace tarnwick {

// The message rows the list shows on the screen: 20 at 80 x 25.
int ShownMessageRows(const Console& console);
// True when the screen is wide enough for the date column.
bool ShowsDateColumn(const Console& console);

void DrawMessageList(Console& console, const ListView& view, const ListCounters& counters,
                     std::int32_t listCount, MessageRows& rows);

}  // namespace tarnwick
