#pragma once
// The message list screen: the framed table of messages with the column
// titles, the selection totals, the cursor position and the key help, painted
// over the whole screen before every key. At 80 x 25 it shows 20 messages; a
// taller screen shows as many as its height allows, a wider one gives the
// subject column the extra width, and from 100 columns on a date column
// shows each message's date.

#include <cstdint>
#include <string>

#include "platform/console.h"

namespace tarnwick {

// The selection and deletion counters of the shown list: the count and the
// two size sums of the selected records, and the number marked deleted.
struct ListCounters {
  std::int32_t SelectedCount = 0;
  std::int64_t SelectedSize = 0;
  std::int64_t SelectedBodySize = 0;
  std::int32_t DeletedCount = 0;
};

// Cursor, page, horizontal scroll and the display toggles of the list.
struct ListView {
  std::int32_t ListCursor = 0;
  std::int32_t ListTop = 0;
  std::int32_t ListColumn = 1;  // first character shown of names and subjects
  bool ShowAddresses = false;
  bool ShowRecipients = false;
  bool ShowBodySize = true;
  // Messages that other programs added to the list since the last key (the
  // gateway's new mail): the top frame says how many.
  std::int32_t ArrivedCount = 0;
  // The name of the list shown, in UTF-8, on the top frame: the folder's
  // name, the mailbox's file name, "New mail". Empty: no name is shown.
  std::string ListName;
};

// The message rows the list shows on the screen: 20 at 80 x 25.
int ShownMessageRows(const Console& console);
// True when the screen is wide enough for the date column.
bool ShowsDateColumn(const Console& console);

// One message row as the list shows it: the names text already chosen (the
// sender or recipient, display name or address) and the size already chosen
// (whole message or body).
struct MessageRow {
  std::string names;
  std::string subject;
  std::uint8_t status = 0;
  char mark = ' ';
  std::int32_t size = 0;
  std::string date;  // "2027-01-03 04:39", or empty
  bool selected = false;
  bool deleted = false;
};

// Supplies the rows of the list; DrawMessageList asks for the shown positions
// in ascending order, so a supplier can read its records in one forward pass.
class MessageRows {
 public:
  virtual ~MessageRows() = default;
  virtual MessageRow Row(std::int32_t position) = 0;
};

void DrawMessageList(Console& console, const ListView& view, const ListCounters& counters,
                     std::int32_t listCount, MessageRows& rows);

}  // namespace tarnwick
