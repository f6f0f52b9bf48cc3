#pragma once
// The pick list: a framed popup in the middle of the screen with one row per
// item in two text columns, a highlighted row moved with the cursor keys, and
// letter keys that pick a well-known item at once, chosen by the list kind.

#include <string>
#include <vector>

#include "platform/platform.h"
#include "platform/text.h"

namespace tarnwick {

// The two row tables of the pick list, filled by its caller, in UTF-8 (a
// byte that is not UTF-8 shows as its code page character). A row missing
// from a table (a second column the caller does not need) is empty.
struct PickTable {
  std::vector<std::string> PickColumn1;
  std::vector<std::string> PickColumn2;
};

// Which caller shows the list; it selects the hotkeys.
enum class PickListKind {
  kAddressBook = 1,     // "A" A.ADR, "S" SELF.ADR
  kAddress = 2,         // no hotkeys
  kFolder = 3,          // "C" COPYSELF.VUD, "M" MAIN-P.VUD or MAIN.VUD, "N" row 0
  kAttachmentFile = 4,  // "B" BASSPASC.REG
  kTransfer = 5,        // "B" 0, "U" 1, "C" 3, "7" 4, "8" 5, "P" 6, "I" 8
  kMessagePart = 6,     // no hotkeys
};

enum class PickOutcome {
  kChosen,  // Enter or a hotkey
  kEscape,  // Esc
  kInsert,  // Insert or F4
  kSave,    // F2 in the message part list: save the highlighted part
};

// How the list was left. row is the chosen row, or for kInsert and kSave
// the row that was highlighted; it is -1 for kEscape.
struct PickResult {
  PickOutcome outcome = PickOutcome::kEscape;
  int row = -1;
};

// The result as one number: the row, -1 for Esc and for F2, row - 100 for
// Insert and F4. It is unambiguous only for lists of at most 100 rows; longer lists
// must look at the outcome.
int PickResultNumber(const PickResult& result);

// Rows the box shows at once on the 80 x 25 screen; a taller screen shows
// as many more as it has rows more (PickListRows). A longer list scrolls
// inside the box: the window follows the highlight, PgUp and PgDn move by a
// page, Home and End go to the ends.
constexpr int kPickListRows = 23;
int PickListRows(const Console& console);

// The widest row (w, without the leading blank) that fits the 80-column
// screen, and one wider screen (PickListWidestRow): when the texts are
// wider, the second column is cut first, then the first.
constexpr int kPickListWidestRow = 75;
int PickListWidestRow(const Console& console);

// Shows rows 0 to count - 1 of the table and waits until one is chosen or
// the list is left. A count of 0 shows one empty row, which Enter chooses as
// row 0. The highlight starts on startRow (row 0 when it lies outside the
// list), so a list shown again can keep the row it was left on; keys are
// read with GetKey into platform.key. The box stays on the screen; the caller redraws.
PickResult PickList(Platform& platform, const PickTable& table, int count, PickListKind listKind,
                    int startRow = 0);

}  // namespace tarnwick
