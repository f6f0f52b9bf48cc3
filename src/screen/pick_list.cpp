#include "screen/pick_list.h"

#include <algorithm>
#include <array>
#include <span>
#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "screen/boxes.h"

namespace tarnwick {
namespace {

// A letter key that picks a well-known row at once. A name hotkey picks the
// first row whose first column is its first name; when no row is, the first
// row with its second name; when none is either, the key does nothing. A
// fixed hotkey picks its row number.
struct PickHotkey {
  std::uint8_t key;  // as GetKey returns it: letters upper-cased
  int fixedRow;      // kByName for a name hotkey
  std::array<std::string_view, 2> names;
};

constexpr int kByName = -1;

constexpr PickHotkey kAddressBookHotkeys[] = {
    {'A', kByName, {"A.ADR"}},
    {'S', kByName, {"SELF.ADR"}},
};

constexpr PickHotkey kFolderHotkeys[] = {
    {'C', kByName, {"COPYSELF.VUD"}},
    {'M', kByName, {"MAIN-P.VUD", "MAIN.VUD"}},
    {'N', 0, {}},
};

constexpr PickHotkey kAttachmentFileHotkeys[] = {
    {'B', kByName, {"BASSPASC.REG"}},
};

// The rows of "Base64", "UUEncode", "Code91", "ASCII 7-bit", "ASCII 8-bit",
// "ASCII quoted" and "ISO quoted"; XXEncode and ISO 8-bit have no key.
constexpr PickHotkey kTransferHotkeys[] = {
    {'B', 0, {}}, {'U', 1, {}}, {'C', 3, {}}, {'7', 4, {}},
    {'8', 5, {}}, {'P', 6, {}}, {'I', 8, {}},
};

struct KindHotkeys {
  PickListKind kind;
  std::span<const PickHotkey> hotkeys;
};

// The address list and the message part list have no hotkeys.
constexpr KindHotkeys kHotkeysByKind[] = {
    {PickListKind::kAddressBook, kAddressBookHotkeys},
    {PickListKind::kFolder, kFolderHotkeys},
    {PickListKind::kAttachmentFile, kAttachmentFileHotkeys},
    {PickListKind::kTransfer, kTransferHotkeys},
};

std::span<const PickHotkey> HotkeysOf(PickListKind kind) {
  for (const KindHotkeys& entry : kHotkeysByKind) {
    if (entry.kind == kind) return entry.hotkeys;
  }
  return {};
}

std::string_view RowText(const std::vector<std::string>& column, int row) {
  if (row < 0 || row >= static_cast<int>(column.size())) return {};
  return column[static_cast<std::size_t>(row)];
}

// The cells a row's text takes, as the list shows it: at most 78.
int Length(std::string_view text) {
  return std::min(TextCells(text), 78);
}

// Where the rows go: the first column is w1 wide (its widest text plus one
// blank, at least 11), the second w2; rows are written from the 1-based
// (x, y), shown of them at a time.
struct PickLayout {
  int w1 = 0;
  int w2 = 0;
  int x = 0;
  int y = 0;
  int shown = 0;
};

// The box is centred on the screen: at 80 x 25 the rows go from the
// 1-based column (76 - w) div 2 and row (28 - shown) div 2.
PickLayout LayOut(const Console& console, const PickTable& table, int count) {
  const int widest = PickListWidestRow(console);
  PickLayout layout;
  layout.w1 = 10;
  for (int i = 0; i < count; ++i) {
    layout.w1 = std::max(layout.w1, Length(RowText(table.PickColumn1, i)));
    layout.w2 = std::max(layout.w2, Length(RowText(table.PickColumn2, i)));
  }
  layout.w1 = std::min(layout.w1 + 1, widest);
  layout.w2 = std::min(layout.w2, widest - layout.w1);
  const int w = layout.w1 + layout.w2;
  // Rows wider than the screen allows would put the box's left edge off
  // it: the box is moved right just enough to start in column 0.
  layout.x = std::max((console.columns - 4 - w) / 2, 3);
  layout.shown = std::min(count, PickListRows(console));
  layout.y = (console.rows + 3 - layout.shown) / 2;
  return layout;
}

// The highlighted row and the first row shown in the box.
struct PickWindow {
  int sel = 0;
  int top = 0;
};

void FollowHighlight(PickWindow& window, int shown) {
  if (window.sel < window.top) window.top = window.sel;
  if (window.sel >= window.top + shown) window.top = window.sel - shown + 1;
}

// Moves the highlight for the cursor keys; false for every other key.
bool MoveHighlight(const KeyState& key, int count, int shown, PickWindow& window) {
  switch (key.scan) {
    case scan::kUp:
      if (window.sel > 0) --window.sel;
      break;
    case scan::kDown:
      if (window.sel < count - 1) ++window.sel;
      break;
    case scan::kHome:
      window.sel = 0;
      break;
    case scan::kEnd:
      window.sel = count - 1;
      break;
    case scan::kPgUp:
      window.sel = std::max(window.sel - shown, 0);
      window.top = std::max(window.top - shown, 0);
      break;
    case scan::kPgDn:
      window.sel = std::min(window.sel + shown, count - 1);
      window.top = std::min(window.top + shown, count - shown);
      break;
    default:
      return false;
  }
  FollowHighlight(window, shown);
  return true;
}

void DrawRows(Console& console, const PickTable& table, const PickLayout& layout,
              const PickWindow& window) {
  for (int line = 0; line < layout.shown; ++line) {
    const int row = window.top + line;
    SetTextColours(console, colour::kWhite, row == window.sel ? colour::kBlack : colour::kCyan);
    GotoXY(console, layout.x, layout.y + line);
    WriteUtf8(console, " " + FitCells(RowText(table.PickColumn1, row), layout.w1) +
                           FitCells(RowText(table.PickColumn2, row), layout.w2));
  }
}

int NamedRow(const PickTable& table, int count, std::string_view name) {
  for (int row = 0; row < count; ++row) {
    if (RowText(table.PickColumn1, row) == name) return row;
  }
  return -1;
}

// The row a hotkey of the list kind picks, or -1 when the key picks none.
int HotkeyRow(const KeyState& key, PickListKind kind, const PickTable& table, int count) {
  for (const PickHotkey& hotkey : HotkeysOf(kind)) {
    if (hotkey.key != key.ch) continue;
    if (hotkey.fixedRow != kByName) return hotkey.fixedRow < count ? hotkey.fixedRow : -1;
    for (std::string_view name : hotkey.names) {
      if (name.empty()) continue;
      if (const int row = NamedRow(table, count, name); row >= 0) return row;
    }
    return -1;
  }
  return -1;
}

}  // namespace

int PickListRows(const Console& console) {
  return console.rows - kScreenRows + kPickListRows;
}

int PickListWidestRow(const Console& console) {
  return console.columns - kScreenColumns + kPickListWidestRow;
}

int PickResultNumber(const PickResult& result) {
  switch (result.outcome) {
    case PickOutcome::kChosen:
      return result.row;
    case PickOutcome::kInsert:
      return result.row - 100;
    case PickOutcome::kEscape:
    case PickOutcome::kSave:
      break;
  }
  return -1;
}

PickResult PickList(Platform& platform, const PickTable& table, int count, PickListKind listKind,
                    int startRow) {
  // An empty list shows one empty row, whatever the tables still hold.
  const PickTable noRows;
  const PickTable& rows = count > 0 ? table : noRows;
  count = std::max(count, 1);

  const PickLayout layout = LayOut(platform.console, rows, count);
  DrawBox(platform.console, layout.x - 3, layout.y - 2, layout.w1 + layout.w2 + 3, layout.shown,
          colour::kCyan, colour::kWhite);
  PickWindow window;
  if (startRow > 0 && startRow < count) window.sel = startRow;
  FollowHighlight(window, layout.shown);
  const KeyState& key = platform.key;
  for (;;) {
    DrawRows(platform.console, rows, layout, window);
    GetKey(platform);
    if (MoveHighlight(key, count, layout.shown, window)) continue;
    if (key.ch == ch::kEnter) return {PickOutcome::kChosen, window.sel};
    if (key.scan == scan::kInsert || key.scan == scan::kF4) {
      return {PickOutcome::kInsert, window.sel};
    }
    if (key.scan == scan::kF2 && listKind == PickListKind::kMessagePart) {
      return {PickOutcome::kSave, window.sel};
    }
    if (const int row = HotkeyRow(key, listKind, rows, count); row >= 0) {
      return {PickOutcome::kChosen, row};
    }
    if (key.scan == scan::kEsc) return {PickOutcome::kEscape, -1};
  }
}

}  // namespace tarnwick
