#pragma once
// The shown list as the list screen asks for it: the selection counters,
// the view (cursor, page, column and the display toggles) and the rows.
// Plain data and one supplier interface: the store fills and reads them,
// the list screen (screen/message_list.h) draws from them.

#include <cstdint>
#include <string>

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
  std::int32_t arrivedCount = 0;
  // The name of the list shown, in UTF-8, on the top frame: the folder's
  // name, the mailbox's file name, "New mail". Empty: no name is shown.
  std::string listName;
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

}  // namespace tarnwick
