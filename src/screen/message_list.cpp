#include "screen/message_list.h"

#include <algorithm>
#include <string_view>

#include "platform/codepage.h"
#include "screen/boxes.h"

namespace tarnwick {
namespace {

constexpr std::size_t kNamesWidth = 25;
constexpr std::string_view kHelpLine =
    "F1-About F2-Save F3-Address F4-Edit F5-Copy F6-Move F7-Search F8-Delete F10=ChF";
// The rows of the screen that are not message rows: the top frame, the
// header, the separator, the bottom frame and the help line.
constexpr int kRowsAroundList = 5;
// The date column, "2027-01-03 04:39", shows from this width on.
constexpr int kDateColumnFrom = 100;
constexpr int kDateWidth = 16;
// The cursor position and the count: 5 digits each at 80 columns.
constexpr int kCounterDigits = 5;

// The frame's characters as code page bytes, looked up once.
struct FrameChars {
  char horizontal, vertical, topLeft, topRight, bottomLeft, bottomRight;
  char teeDown, teeUp, teeRight, teeLeft, cross;
};

char CwiByte(std::string_view utf8) {
  return Cwi(utf8).front();
}

const FrameChars& Frame() {
  static const FrameChars chars{CwiByte("─"), CwiByte("│"), CwiByte("┌"), CwiByte("┐"),
                                CwiByte("└"), CwiByte("┘"), CwiByte("┬"), CwiByte("┴"),
                                CwiByte("├"), CwiByte("┤"), CwiByte("┼")};
  return chars;
}

const std::string& Bar() {
  static const std::string bar(1, Frame().vertical);
  return bar;
}

// The bars after the names column and after the size, as 0-based cells,
// the same on every screen.
constexpr int kNamesBar = 26;
constexpr int kSizeBar = 35;
// The header's selection totals with the bar after them: " 4567     2 │".
constexpr int kTotalsCells = 19;

// Where the columns of the screen fall, as 0-based cells. At 80 columns
// the subject column starts at cell 36 and is 43 wide, and the bars of the
// header stand on cells 46 and 65. The date column, where there is one,
// stands between the size and the subject.
struct ListLayout {
  int columns = kScreenColumns;
  int counterDigits = kCounterDigits;
  bool dateColumn = false;
  int dateBar = -1;  // the bar after the date column
  int subjectStart = 36;
  int subjectWidth = 43;
  int subjectTitleBar = 46;  // the bar after " Subject: "
  int totalsBar = 65;        // the bar after the selection totals
};

int Digits(std::int64_t value) {
  return static_cast<int>(std::to_string(value).size());
}

// The counter shows whole numbers when the screen has the space beyond 80
// columns; at 80 a number of more than 5 digits is shown short ("200k").
int CounterDigits(int columns, std::int64_t largest) {
  const int digits = Digits(largest);
  if (digits <= kCounterDigits) return kCounterDigits;
  return columns - kScreenColumns >= 2 * (digits - kCounterDigits) ? digits : kCounterDigits;
}

ListLayout LayOut(const Console& console, const ListView& view, std::int32_t listCount) {
  ListLayout layout;
  layout.columns = console.columns;
  layout.counterDigits =
      CounterDigits(layout.columns, std::max<std::int64_t>(listCount, view.ListCursor + 1LL));
  layout.dateColumn = ShowsDateColumn(console);
  const int last = layout.columns - 1;
  if (layout.dateColumn) {
    layout.dateBar = kSizeBar + 1 + kDateWidth;
    layout.subjectStart = layout.dateBar + 1;
  }
  layout.subjectWidth = last - layout.subjectStart;
  layout.totalsBar = last - (2 * layout.counterDigits + 3) - 1;
  layout.subjectTitleBar = layout.totalsBar - kTotalsCells;
  return layout;
}

// A row of the frame: fill between the ends, with the given characters at
// the given cells.
std::string FrameRow(const ListLayout& layout, char fill, char first, char last,
                     std::initializer_list<std::pair<int, char>> junctions) {
  std::string row(static_cast<std::size_t>(layout.columns), fill);
  row.front() = first;
  row.back() = last;
  for (const auto& [cell, ch] : junctions) {
    if (cell > 0 && cell < layout.columns - 1) row[static_cast<std::size_t>(cell)] = ch;
  }
  return row;
}

std::string TopFrame(const ListLayout& layout) {
  const FrameChars& f = Frame();
  return FrameRow(layout, f.horizontal, f.topLeft, f.topRight,
                  {{kNamesBar, f.teeDown},
                   {kSizeBar, f.teeDown},
                   {layout.dateBar, f.teeDown},
                   {layout.subjectTitleBar, f.teeDown},
                   {layout.totalsBar, f.teeDown}});
}

std::string HeaderSeparator(const ListLayout& layout) {
  const FrameChars& f = Frame();
  return FrameRow(layout, f.horizontal, f.teeRight, f.teeLeft,
                  {{kNamesBar, f.cross},
                   {kSizeBar, f.cross},
                   {layout.dateBar, f.cross},
                   {layout.subjectTitleBar, f.teeUp},
                   {layout.totalsBar, f.teeUp}});
}

std::string BottomFrame(const ListLayout& layout) {
  const FrameChars& f = Frame();
  return FrameRow(layout, f.horizontal, f.bottomLeft, f.bottomRight,
                  {{kNamesBar, f.teeUp}, {kSizeBar, f.teeUp}, {layout.dateBar, f.teeUp}});
}

std::string EmptyRow(const ListLayout& layout) {
  const FrameChars& f = Frame();
  return FrameRow(layout, ' ', f.vertical, f.vertical,
                  {{kNamesBar, f.vertical}, {kSizeBar, f.vertical}, {layout.dateBar, f.vertical}});
}

// Blank, read, replied, read and replied. The new-mail index can carry
// further status bits; they do not change what the column shows.
constexpr char kStatusChars[4] = {' ', 'r', '\xFB', '\xFB'};

std::string RightAligned(std::string text, std::size_t width) {
  if (text.size() < width) text.insert(0, width - text.size(), ' ');
  return text;
}

// value / 1000, rounded to the nearest whole number, an exact half to the
// even neighbour.
std::int64_t RoundedThousands(std::int64_t value) {
  std::int64_t quotient = value / 1000;
  const std::int64_t remainder = value % 1000;
  if (remainder > 500 || (remainder == 500 && quotient % 2 != 0)) ++quotient;
  return quotient;
}

// A number in a field of width characters; one too wide for it is shown in
// thousands with "k" so that the row keeps its 80 columns.
std::string FittedNumber(std::int64_t value, std::size_t width) {
  std::string text = std::to_string(value);
  if (text.size() > width) text = std::to_string(RoundedThousands(value)) + "k";
  if (text.size() > width) text = std::string(width, '*');
  return RightAligned(std::move(text), width);
}

// The size column: bytes in 6 characters below 100000, else rounded
// thousands in 4 characters with " k", and beyond 9999 k rounded millions
// with " M" (the one unit bigger, so that a huge message keeps the row).
std::string SizeColumn(std::int32_t size) {
  const std::string& bar = Bar();
  if (size < 100000) {
    if (size < -99999) return "  ????" + bar;
    return RightAligned(std::to_string(size), 6) + bar;
  }
  const std::int64_t thousands = RoundedThousands(size);
  if (thousands <= 9999) return RightAligned(std::to_string(thousands), 4) + " k" + bar;
  return RightAligned(std::to_string(RoundedThousands(thousands)), 4) + " M" + bar;
}

// The characters of text from 1-based position column on, at most width,
// padded with blanks to width. A bell, CR or LF from a message's header would
// act instead of being shown and push the rest of the screen out of place, so
// it is shown as a blank.
std::string Window(std::string_view text, std::int32_t column, std::size_t width) {
  const auto from = static_cast<std::size_t>(std::max<std::int32_t>(column, 1) - 1);
  std::string shown(from < text.size() ? text.substr(from, width) : std::string_view{});
  for (char& c : shown) {
    if (c == '\a' || c == '\r' || c == '\n') c = ' ';
  }
  shown.resize(width, ' ');
  return shown;
}

void WriteHeader(Console& console, const ListLayout& layout, const ListView& view,
                 const ListCounters& counters, std::int32_t listCount) {
  std::string left = Bar() + (view.ShowRecipients ? "   To:    " : "   From:  ");
  left += view.ShowAddresses ? "(email)" : "(name) ";
  left += "        " + Bar() + " Size:  " + Bar();
  if (layout.dateColumn) left += Window(" Date:", 1, kDateWidth) + Bar();
  left += Window(" Subject: ", 1,
                 static_cast<std::size_t>(layout.subjectTitleBar - layout.subjectStart));
  left += Bar() + " ";
  const std::int64_t sizeSum =
      view.ShowBodySize ? counters.SelectedBodySize : counters.SelectedSize;
  WriteText(console, left + FittedNumber(sizeSum, 10) + " ");
  SetTextColours(console, colour::kYellow, colour::kBlue);
  WriteText(console, FittedNumber(counters.SelectedCount, 5));
  SetTextColours(console, colour::kLightCyan, colour::kBlue);
  const auto digits = static_cast<std::size_t>(layout.counterDigits);
  WriteText(console, " " + Bar() +
                         FittedNumber(static_cast<std::int64_t>(view.ListCursor) + 1, digits) +
                         " /" + FittedNumber(listCount, digits) + " " + Bar());
}

void WriteMessageRow(Console& console, const ListLayout& layout, const ListView& view,
                     const MessageRow& row, bool onCursor) {
  int foreground = onCursor ? colour::kBlack : colour::kLightCyan;
  const int background = onCursor ? colour::kCyan : colour::kBlue;
  if (row.selected) foreground = colour::kYellow;
  if (row.deleted) foreground = colour::kBrown;
  SetTextColours(console, foreground, background);
  std::string text = Bar() + Window(row.names, view.ListColumn, kNamesWidth) + Bar();
  text += kStatusChars[row.status & 3];  // the read and replied bits
  text += row.mark;
  text += SizeColumn(row.size);
  if (layout.dateColumn) text += Window(row.date, 1, kDateWidth) + Bar();
  text += Window(row.subject, view.ListColumn, static_cast<std::size_t>(layout.subjectWidth));
  WriteText(console, text + Bar());
}

// The arrival note stands on the top frame above the cursor position, 12
// columns from the right edge: " 3 new ", from column 68 of 80.
constexpr int kArrivalNoteFromRight = 12;
constexpr std::int32_t kMostArrivalsShown = 99999;

void WriteArrivalNote(Console& console, std::int32_t arrived) {
  if (arrived <= 0) return;
  GotoXY(console, console.columns - kArrivalNoteFromRight, 1);
  SetTextColours(console, colour::kYellow, colour::kBlue);
  WriteText(console, " " + std::to_string(std::min(arrived, kMostArrivalsShown)) + " new ");
}

// The list's name stands on the top frame between the deleted count (from
// column 5) and the arrival note, centred in the cells from column 11 to
// 15 columns before the right edge, with a blank on each side.
constexpr int kNameFirstColumn = 11;
constexpr int kNameRoomToRight = 15;

void WriteListName(Console& console, std::string_view name) {
  if (name.empty()) return;
  const int room = console.columns - kNameRoomToRight - kNameFirstColumn + 1;
  std::string shown = FitCells(name, room - 2);
  shown.erase(shown.find_last_not_of(' ') + 1);
  const int cells = TextCells(shown) + 2;
  GotoXY(console, kNameFirstColumn + (room - cells) / 2, 1);
  SetTextColours(console, colour::kWhite, colour::kBlue);
  WriteUtf8(console, " " + shown + " ");
}

// The help line leaves the last cell of the screen alone, so that writing
// it does not scroll the screen; on a wider screen blanks fill its row.
void WriteHelpLine(Console& console) {
  SetTextColours(console, colour::kWhite, colour::kBlue);
  std::string line(kHelpLine);
  if (console.columns > kScreenColumns)
    line.resize(static_cast<std::size_t>(console.columns) - 1, ' ');
  WriteText(console, line);
}

}  // namespace

int ShownMessageRows(const Console& console) {
  return console.rows - kRowsAroundList;
}

bool ShowsDateColumn(const Console& console) {
  return console.columns >= kDateColumnFrom;
}

void DrawMessageList(Console& console, const ListView& view, const ListCounters& counters,
                     std::int32_t listCount, MessageRows& rows) {
  const ListLayout layout = LayOut(console, view, listCount);
  GotoXY(console, 1, 1);
  SetTextColours(console, colour::kLightCyan, colour::kBlue);
  WriteText(console, TopFrame(layout));
  WriteHeader(console, layout, view, counters, listCount);
  WriteText(console, HeaderSeparator(layout));
  const std::string emptyRow = EmptyRow(layout);
  for (int j = 0; j < ShownMessageRows(console); ++j) {
    const std::int32_t position = view.ListTop + j;
    SetTextColours(console, colour::kLightCyan, colour::kBlue);
    if (position >= listCount || position < 0) {
      WriteText(console, emptyRow);
      continue;
    }
    WriteMessageRow(console, layout, view, rows.Row(position), position == view.ListCursor);
  }
  SetTextColours(console, colour::kLightCyan, colour::kBlue);
  WriteText(console, BottomFrame(layout));
  WriteHelpLine(console);
  WriteListName(console, view.listName);
  WriteArrivalNote(console, view.arrivedCount);
  SetTextColours(console, colour::kWhite, colour::kBlue);
  GotoXY(console, 5, 1);
  WriteText(console, std::to_string(counters.DeletedCount));
}

}  // namespace tarnwick
