/*
 * Turns the store's events into text on the shared console, which the user sees once the terminal
 * presents it. Notes and alerts draw a message box; alerts then hold the caller until a key
 * arrives. A listing calls ListingBegins once, then ReadingFile and FileRead for each file, with
 * shownAt_ limiting how often the screen is refreshed. Index writing goes from IndexBegins through
 * IndexOpened to IndexWritten, which presents the result.
 */
#include "screen/store_notices.h"

#include <string>

#include "screen/boxes.h"

namespace tarnwick {
namespace {

// The listing's progress line is shown at most this often, about the frame
// rate of a terminal: a directory of thousands of files is listed faster
// than a terminal can show the names.
constexpr std::int64_t kFrameMilliseconds = 16;

}  // namespace

void ScreenNotices::Note(StoreNote note) {
  Console& console = platform_.console;
  switch (note) {
    case StoreNote::kGeneratingIndex:
      MessageBox(console, "Generating IDX file...", colour::kCyan, colour::kYellow);
      platform_.terminal.Present(console);
      break;
    case StoreNote::kUpdatingIndex:
      MessageBox(console, "Updating IDX-file...", colour::kCyan, colour::kYellow);
      platform_.terminal.Pause(console, 100);
      break;
    case StoreNote::kReadingDateTable:
      MessageBox(console, "Reading DATE table...", colour::kCyan, colour::kWhite);
      platform_.terminal.Present(console);
      break;
    case StoreNote::kSortingByDate:
      MessageBox(console, "Sorting mails by date...", colour::kCyan, colour::kWhite);
      platform_.terminal.Present(console);
      break;
  }
}

// The text in about appears only in the two-line boxes; the index-size and missing-folder alerts
// ignore it.
void ScreenNotices::Alert(StoreAlert alert, std::string_view about) {
  Console& console = platform_.console;
  switch (alert) {
    case StoreAlert::kIndexLargerThanFolder:
      MessageBox(console, "Az IDX-file nagyobb mint a VUD !", colour::kCyan, colour::kYellow);
      break;
    case StoreAlert::kWriteFailed:
      MessageBox2(console, "Write error, the message was not filed:", about, colour::kRed,
                  colour::kWhite);
      break;
    case StoreAlert::kNewMailFileNotMade:
      MessageBox2(console, "The message was not filed:", about, colour::kRed, colour::kWhite);
      break;
    case StoreAlert::kTargetLocked:
      MessageBox2(console, "The folder is locked by another program:", about, colour::kRed,
                  colour::kWhite);
      break;
    case StoreAlert::kTargetMissing:
      MessageBox(console, "Folder does not exists!", colour::kBlue, colour::kWhite);
      break;
  }
  GetKey(platform_);
}

void ScreenNotices::ListingBegins() {
  // With no earlier time stored, the first file of a listing is presented at once, however soon it
  // follows the previous listing.
  shownAt_.reset();
}

void ScreenNotices::ReadingFile(std::string_view path) {
  WriteText(platform_.console, std::string(path) + "\r");
}

void ScreenNotices::FileRead(bool known) {
  if (known) WriteText(platform_.console, "$");
  const std::int64_t now = platform_.clock.Milliseconds();
  // Shown at 1000, a file read at 1010 is skipped and one at 1016 is presented. A skipped file
  // leaves shownAt_ alone, so the wait counts from the last real refresh.
  if (shownAt_ && now - *shownAt_ < kFrameMilliseconds) return;
  platform_.terminal.Present(platform_.console);
  shownAt_ = now;
}

void ScreenNotices::IndexBegins() {
  GotoXY(platform_.console, 1, 1);
}

// Writes from the cursor position IndexBegins set, so that call must come first. Zero entries
// leave just the label.
void ScreenNotices::IndexOpened(std::size_t entries) {
  WriteText(platform_.console, "Writting CNM-index ");
  for (std::size_t i = 0; i < entries; ++i) WriteText(platform_.console, "#");
}

void ScreenNotices::IndexWritten() {
  platform_.terminal.Present(platform_.console);
}

}  // namespace tarnwick
