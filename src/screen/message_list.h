#pragma once
// The message list screen: the framed table of 20 messages with the column
// titles, the selection totals, the cursor position and the key help, painted
// over the whole 80 x 25 screen before every key.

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
};

// One message row as the list shows it: the names text already chosen (the
// sender or recipient, display name or address) and the size already chosen
// (whole message or body).
struct MessageRow {
  std::string names;
  std::string subject;
  std::uint8_t status = 0;
  char mark = ' ';
  std::int32_t size = 0;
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
