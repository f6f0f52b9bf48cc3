#include "shell/idle_wait.h"

#include <algorithm>
#include <optional>

#include "screen/boxes.h"
#include "store/arrivals.h"
#include "store/list_search.h"

namespace tarnwick {
namespace {

// How long the keyboard is idle before the shown list is looked at again.
constexpr int kIdleCheckMilliseconds = 1000;

// The message at the cursor, found again by what it is rather than by its
// row: new mail sorts in anywhere by date. A message of a directory list
// is its own file; one of a folder its place and body in the file.
struct CursorMessage {
  IndexRecord record;
  std::int32_t row = 0;  // the cursor's row of the page
};

std::optional<CursorMessage> MessageAtCursor(Program& program) {
  MessageList& list = program.store.list;
  const ListView& view = program.view;
  if (view.ListCursor < 0 || view.ListCursor >= list.ListCount) return std::nullopt;
  return CursorMessage{ReadRecord(list, view.ListCursor), view.ListCursor - view.ListTop};
}

bool IsSameMessage(const Program& program, const IndexRecord& a, const IndexRecord& b) {
  if (!program.store.shown.IsFolderList) return a.fileName.view() == b.fileName.view();
  return a.offset == b.offset && a.checksum == b.checksum;
}

// The cursor back on its message, or on the last message of a list that
// lost it; the page moved so that the message keeps its row, unless that
// would leave rows of the page empty at the list's end: the page stays
// full, so that mail sorted in above it is seen.
void KeepCursorOn(Program& program, const std::optional<CursorMessage>& before) {
  ListView& view = program.view;
  MessageList& list = program.store.list;
  if (list.ListCount == 0) {
    view.ListCursor = view.ListTop = 0;
    return;
  }
  std::int32_t row = view.ListCursor - view.ListTop;
  if (before) {
    const std::int32_t found = FindInList(list, -1, +1, [&](const IndexRecord& record) {
      return IsSameMessage(program, record, before->record);
    });
    if (found >= 0) view.ListCursor = found;
    row = before->row;
  }
  view.ListCursor = std::clamp(view.ListCursor, 0, list.ListCount - 1);
  const std::int32_t lastRow = ShownMessageRows(program.platform.console) - 1;
  const std::int32_t lastTop = std::max(0, list.ListCount - (lastRow + 1));
  view.ListTop = std::clamp(std::min(view.ListCursor - row, lastTop),
                            std::max(0, view.ListCursor - lastRow), view.ListCursor);
}

// Returns true when the list may have changed and is to be drawn again.
bool TakeInArrivals(Program& program) {
  if (!ShownListChanged(program.platform, program.store)) return false;
  const std::optional<CursorMessage> before = MessageAtCursor(program);
  const ArrivalCheck check = AddArrivedMail(program.platform, program.notices, program.store);
  if (!check.looked) return false;
  KeepCursorOn(program, before);
  program.view.arrivedCount += check.arrived;
  return true;
}

}  // namespace

void WaitForListKey(Program& program, const std::function<void()>& redraw) {
  while (!GetKeyWithin(program.platform, kIdleCheckMilliseconds)) {
    if (TakeInArrivals(program)) redraw();
  }
  // A new size of the window only draws the list again: the note stays.
  if (program.platform.key.scan != scan::kWindowResized) program.view.arrivedCount = 0;
}

}  // namespace tarnwick
