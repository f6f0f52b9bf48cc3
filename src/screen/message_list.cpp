#include "screen/message_list.h"

#include <algorithm>
#include <string_view>

#include "platform/codepage.h"
#include "screen/boxes.h"

namespace tarnwick {
namespace {

constexpr int kShownRows = 20;
constexpr std::size_t kNamesWidth = 25;
constexpr std::size_t kSubjectWidth = 43;
constexpr std::string_view kHelpLine =
    "F1-About F2-Save F3-Address F4-Edit F5-Copy F6-Move F7-Search F8-Delete F10=ChF";

// The frame rows, written readably and turned into code page bytes once.
const std::string& TopFrame() {
  static const std::string row =
      Cwi("┌─────────────────────────┬────────┬──────────┬──────────────────┬─────────────┐");
  return row;
}
const std::string& HeaderSeparator() {
  static const std::string row =
      Cwi("├─────────────────────────┼────────┼──────────┴──────────────────┴─────────────┤");
  return row;
}
const std::string& BottomFrame() {
  static const std::string row =
      Cwi("└─────────────────────────┴────────┴───────────────────────────────────────────┘");
  return row;
}
const std::string& EmptyRow() {
  static const std::string row =
      Cwi("│                         │        │                                           │");
  return row;
}
const std::string& Bar() {
  static const std::string bar = Cwi("│");
  return bar;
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
  const std::string bar = Bar();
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

void WriteHeader(Console& console, const ListView& view, const ListCounters& counters,
                 std::int32_t listCount) {
  std::string left = Bar() + (view.ShowRecipients ? "   To:    " : "   From:  ");
  left += view.ShowAddresses ? "(email)" : "(name) ";
  left += "        " + Bar() + " Size:  " + Bar() + " Subject: " + Bar() + " ";
  const std::int64_t sizeSum =
      view.ShowBodySize ? counters.SelectedBodySize : counters.SelectedSize;
  WriteText(console, left + FittedNumber(sizeSum, 10) + " ");
  SetTextColours(console, colour::kYellow, colour::kBlue);
  WriteText(console, FittedNumber(counters.SelectedCount, 5));
  SetTextColours(console, colour::kLightCyan, colour::kBlue);
  WriteText(console, " " + Bar() + FittedNumber(static_cast<std::int64_t>(view.ListCursor) + 1, 5) +
                         " /" + FittedNumber(listCount, 5) + " " + Bar());
}

void WriteMessageRow(Console& console, const ListView& view, const MessageRow& row, bool onCursor) {
  int foreground = onCursor ? colour::kBlack : colour::kLightCyan;
  const int background = onCursor ? colour::kCyan : colour::kBlue;
  if (row.selected) foreground = colour::kYellow;
  if (row.deleted) foreground = colour::kBrown;
  SetTextColours(console, foreground, background);
  std::string text = Bar() + Window(row.names, view.ListColumn, kNamesWidth) + Bar();
  text += kStatusChars[row.status & 3];
  text += row.mark;
  text += SizeColumn(row.size);
  text += Window(row.subject, view.ListColumn, kSubjectWidth) + Bar();
  WriteText(console, text);
}

// The arrival note stands on the top frame above the cursor position, in
// the frame's segment of columns 67 to 79: " 3 new ", from column 68.
constexpr int kArrivalNoteColumn = 68;
constexpr std::int32_t kMostArrivalsShown = 99999;

void WriteArrivalNote(Console& console, std::int32_t arrived) {
  if (arrived <= 0) return;
  GotoXY(console, kArrivalNoteColumn, 1);
  SetTextColours(console, colour::kYellow, colour::kBlue);
  WriteText(console, " " + std::to_string(std::min(arrived, kMostArrivalsShown)) + " new ");
}

}  // namespace

void DrawMessageList(Console& console, const ListView& view, const ListCounters& counters,
                     std::int32_t listCount, MessageRows& rows) {
  GotoXY(console, 1, 1);
  SetTextColours(console, colour::kLightCyan, colour::kBlue);
  WriteText(console, TopFrame());
  WriteHeader(console, view, counters, listCount);
  WriteText(console, HeaderSeparator());
  for (int j = 0; j < kShownRows; ++j) {
    const std::int32_t position = view.ListTop + j;
    SetTextColours(console, colour::kLightCyan, colour::kBlue);
    if (position >= listCount || position < 0) {
      WriteText(console, EmptyRow());
      continue;
    }
    WriteMessageRow(console, view, rows.Row(position), position == view.ListCursor);
  }
  SetTextColours(console, colour::kLightCyan, colour::kBlue);
  WriteText(console, BottomFrame());
  SetTextColours(console, colour::kWhite, colour::kBlue);
  WriteText(console, kHelpLine);
  WriteArrivalNote(console, view.ArrivedCount);
  SetTextColours(console, colour::kWhite, colour::kBlue);
  GotoXY(console, 5, 1);
  WriteText(console, std::to_string(counters.DeletedCount));
}

}  // namespace tarnwick
