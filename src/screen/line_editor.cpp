#include "screen/line_editor.h"

#include <algorithm>

#include "platform/codepage.h"
#include "platform/text.h"
#include "screen/boxes.h"

namespace tarnwick {
namespace {

// The widest box the dialog draws: w + 6 columns must fit the 80 of the
// screen at its left position (74 - w) div 2.
constexpr int kWidestDialog = 74;

// Where the field lies and how much it may hold. shownCells may be fewer
// than maxLength when the field would cross the edge of the screen or of its
// dialog box.
struct Field {
  int column = 1;  // 1-based
  int row = 1;     // 1-based
  int shownCells = 0;
  int maxLength = 0;
};

// The editor's state for one call: work is the copy being edited, one
// Unicode character an element, pos the 1-based cursor position in it (1 to
// length + 1), and fresh stays true until the first key that is not a
// printable character. first is the index of the first character shown:
// a text wider than its field scrolls so that the cursor stays in view.
struct EditState {
  std::u32string work;
  int pos = 1;
  bool fresh = true;
  int first = 0;
};

int Length(const std::u32string& text) {
  return static_cast<int>(text.size());
}

// The text's characters; a byte that is not UTF-8 is taken as the code
// page character it is.
std::u32string Characters(std::string_view utf8) {
  std::u32string characters;
  std::size_t pos = 0;
  while (pos < utf8.size()) {
    char32_t ch = 0;
    if (!ReadUtf8(utf8, pos, ch)) ch = CwiToUnicode(static_cast<std::uint8_t>(utf8[pos++]));
    characters.push_back(ch);
  }
  return characters;
}

std::string Utf8Of(const std::u32string& characters) {
  std::string utf8;
  for (const char32_t ch : characters) AppendUtf8(utf8, ch);
  return utf8;
}

int CellsToScreenEdge(const Console& console, int column, int row) {
  if (column < 1 || row < 1 || row > console.rows) return 0;
  return std::max(0, console.columns + 1 - column);
}

// Bell, CR and LF in a prompt or title would act instead of being shown;
// they are shown as blanks.
std::string Printable(std::string_view bytes) {
  std::string shown(bytes);
  for (char& c : shown) {
    if (c == '\a' || c == '\r' || c == '\n') c = ' ';
  }
  return shown;
}

// The cells a character takes in the field: a mark without width, which
// the field cannot join to a letter, takes one, as does a character the
// screen shows as "?".
int FieldCells(char32_t ch) {
  return ScreenGlyph(ch) == ch ? std::max(1, CharacterCells(ch)) : 1;
}

int CellsOf(const std::u32string& text, int from, int to) {
  int cells = 0;
  for (int i = from; i < to; ++i) cells += FieldCells(text[static_cast<std::size_t>(i)]);
  return cells;
}

// Moves the first shown character so that the cursor's cell lies in the
// field. A text that fits is shown from its start, the cursor after it
// even when that is one past the field; a wider text keeps its window
// where it was as long as the cursor is inside, and is pulled back when
// its end (and the cell after it) leaves cells of the field empty.
void ScrollToCursor(const Field& field, EditState& state) {
  const int length = Length(state.work);
  if (CellsOf(state.work, 0, length) <= field.shownCells) {
    state.first = 0;
    return;
  }
  const int cursor = state.pos - 1;
  state.first = std::clamp(state.first, 0, cursor);
  while (state.first < cursor && CellsOf(state.work, state.first, cursor) >= field.shownCells) {
    ++state.first;
  }
  // One cell stays for the cursor after the text.
  while (state.first > 0 && CellsOf(state.work, state.first - 1, length) + 1 <= field.shownCells) {
    --state.first;
  }
}

// The cells are stored straight into video memory in the current colours:
// text output would move to the next row after column 80, and scroll the
// screen on the last row. A character two cells wide that does not fit
// in the last cell leaves it blank.
void DrawField(Console& console, const Field& field, EditState& state) {
  if (field.shownCells <= 0) return;
  ScrollToCursor(field, state);
  const std::uint8_t attr = Attribute(console.background, console.foreground);
  int cell = 0;
  for (int i = state.first; i < Length(state.work); ++i) {
    const char32_t ch = state.work[static_cast<std::size_t>(i)];
    const int cells = FieldCells(ch);
    if (cell + cells > field.shownCells) break;
    StoreCharacter(console, field.column - 1 + cell, field.row - 1, ch, attr);
    cell += cells;
  }
  for (int blank = cell; blank < field.shownCells; ++blank) {
    StoreCharacter(console, field.column - 1 + blank, field.row - 1, U' ', attr);
  }
  const int cursorCell = CellsOf(state.work, state.first, state.pos - 1);
  GotoXY(console, std::min(field.column + cursorCell, console.columns), field.row);
}

bool IsPrintable(const KeyState& key) {
  return key.ch >= ch::kSpace;
}

// The character a printable key types: the letter it carries, else the
// character of its code page byte.
char32_t TypedCharacter(const KeyState& key) {
  return key.text != 0 ? key.text : CwiToUnicode(key.ch);
}

// A text is kept in at most 255 bytes of UTF-8: a letter beyond ASCII takes
// two to four of them, so a text of such letters holds fewer characters.
bool FitsInText(const std::u32string& work, char32_t ch) {
  std::string bytes = Utf8Of(work);
  AppendUtf8(bytes, ch);
  return bytes.size() <= kMaxText;
}

void TypeCharacter(Console& console, const Field& field, EditState& state, char32_t ch) {
  const bool replacing = state.pos == 1 && state.fresh;
  if (Length(state.work) >= field.maxLength || !FitsInText(replacing ? U"" : state.work, ch)) {
    Bell(console);
    return;
  }
  if (replacing) state.work.clear();
  state.work.insert(static_cast<std::size_t>(state.pos - 1), 1, ch);
  ++state.pos;
}

// Cursor movement and deletion; keys it does not know are ignored.
void EditWithKey(const KeyState& key, const std::u32string& original, EditState& state) {
  const int length = Length(state.work);
  if (key.ch == ch::kCtrlU) {
    state.work = original;
    state.pos = 1;
    return;
  }
  switch (key.scan) {
    case scan::kRight:
      if (state.pos <= length) ++state.pos;
      break;
    case scan::kLeft:
      if (state.pos > 1) --state.pos;
      break;
    case scan::kBackspace:
      if (state.pos > 1) {
        state.work.erase(static_cast<std::size_t>(state.pos - 2), 1);
        --state.pos;
      }
      break;
    case scan::kDelete:
      if (state.pos <= length) state.work.erase(static_cast<std::size_t>(state.pos - 1), 1);
      break;
    case scan::kHome:
      state.pos = 1;
      break;
    case scan::kEnd:
      state.pos = length + 1;
      break;
    default:
      break;
  }
}

bool RunEditor(Platform& platform, const Field& field, std::string& text) {
  const std::u32string original = Characters(text);
  EditState state{original, 1, true};
  KeyState& key = platform.key;
  for (;;) {
    DrawField(platform.console, field, state);
    key = platform.terminal.ReadKey(platform.console);
    if (key.scan == scan::kEsc) return false;
    if (IsPrintable(key)) {
      TypeCharacter(platform.console, field, state, TypedCharacter(key));
      continue;
    }
    state.fresh = false;
    if (key.ch == ch::kEnter) {
      text = Utf8Of(state.work);
      return true;
    }
    if (key.scan == scan::kF3) return false;
    EditWithKey(key, original, state);
  }
}

// The title, with a blank on each side, is centred on the screen in the top
// edge of the box; a title too long for the edge is cut so that the corners
// stay.
void WriteTitle(Console& console, std::string_view title, int boxLeft, int boxRight) {
  const ScreenOffset offset = CentredOffset(console);
  const auto startColumn = [&](int n) { return offset.column + (82 - n) / 2; };  // 1-based
  int n = static_cast<int>(std::min(title.size(), kMaxText));
  while (n > 0 && (startColumn(n) - 1 <= boxLeft || startColumn(n) + n >= boxRight)) --n;
  GotoXY(console, startColumn(n), offset.row + 11);
  WriteText(console, " " + Printable(title.substr(0, static_cast<std::size_t>(n))) + " ");
}

int MaxLength(int width) {
  return std::clamp(width, 0, static_cast<int>(kMaxText));
}

// One showing of the dialog: the box, the prompt, the title and the field.
bool ShowDialog(Platform& platform, std::string_view title, std::string_view prompt,
                FieldWidth size, std::string& text) {
  Console& console = platform.console;
  const int width = size.shown;
  const int w =
      std::min(std::max(static_cast<int>(prompt.size()), std::max(width, 0)), kWidestDialog);
  const ScreenOffset offset = CentredOffset(console);
  const int left = offset.column + (kWidestDialog - w) / 2;
  DrawBox(console, left, offset.row + 10, w + 4, 4, colour::kCyan, colour::kYellow);
  WriteText(console, Printable(prompt.substr(0, static_cast<std::size_t>(w))));

  WriteTitle(console, title, left, left + w + 5);

  SetTextColours(console, colour::kWhite, colour::kBlue);
  // The field may use the interior of the box from its column on: w + 2 cells.
  const Field field{left + 4, offset.row + 14, std::min(std::max(width, 0), w + 2),
                    MaxLength(size.longest)};
  return RunEditor(platform, field, text);
}

}  // namespace

bool EditLine(Platform& platform, int column, int row, int width, std::string& text) {
  const Field field{column, row,
                    std::min(std::max(width, 0), CellsToScreenEdge(platform.console, column, row)),
                    MaxLength(width)};
  return RunEditor(platform, field, text);
}

bool InputDialog(Platform& platform, std::string_view title, std::string_view prompt, int width,
                 std::string& text, const AddressPicker& pickAddress) {
  return InputDialog(platform, title, prompt, FieldWidth{width, width}, text, pickAddress);
}

bool InputDialog(Platform& platform, std::string_view title, std::string_view prompt,
                 FieldWidth width, std::string& text, const AddressPicker& pickAddress) {
  for (;;) {
    const bool accepted = ShowDialog(platform, title, prompt, width, text);
    if (accepted || platform.key.scan != scan::kF3) return accepted;
    const AddressPicker& picker = pickAddress ? pickAddress : platform.addressPicker;
    std::string picked;
    if (picker && picker(picked)) text = picked;
  }
}

}  // namespace tarnwick
