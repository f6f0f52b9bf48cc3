#include "shell/main_loop.h"

#include <array>
#include <optional>
#include <string>

#include "addressbook/address_book.h"
#include "maintenance/deletion.h"
#include "maintenance/duplicates.h"
#include "maintenance/filters.h"
#include "maintenance/folder_sort.h"
#include "platform/codepage.h"
#include "reading/body_search.h"
#include "reading/export.h"
#include "reading/parts.h"
#include "screen/boxes.h"
#include "screen/line_editor.h"
#include "sending/composer.h"
#include "shell/filing.h"
#include "shell/folder_picker.h"
#include "shell/idle_wait.h"
#include "shell/list_kinds.h"
#include "store/copying.h"
#include "store/date_order.h"
#include "store/header_fields.h"
#include "store/list_rows.h"
#include "store/list_search.h"
#include "store/newmail.h"

namespace tarnwick {
namespace {

// What a key's handling leads to.
enum class Outcome {
  kNoCommand,  // no command key matched: clamp the position, test for leaving
  kDone,       // a command ran; the list is shown again
  kReopen,     // the list must be opened again (ListFile is closed)
  kQuit,
};

// --- Helpers over the shown list ------------------------------------------

// PgUp and PgDn move by the rows shown less one: one row of the old page
// stays on the new one (19 at 80 x 25).
std::int32_t PageStep(const Program& program) {
  return ShownMessageRows(program.platform.console) - 1;
}

MessageList& List(Program& program) {
  return program.store.list;
}
ListCounters& Counters(Program& program) {
  return program.store.counters;
}
std::int32_t Count(Program& program) {
  return program.store.list.ListCount;
}

IndexRecord ReadAt(Program& program, std::int32_t position) {
  return ReadRecord(List(program), position);
}
void WriteAt(Program& program, std::int32_t position, const IndexRecord& record) {
  WriteRecord(List(program), position, record);
}

bool IsDirectoryList(Program& program) {
  return !program.store.shown.IsFolderList;
}

// The message file of a record in a directory kind.
std::string OwnFileOf(Program& program, const IndexRecord& record) {
  return program.store.shown.CurrentPath.str() + record.fileName.str();
}

// The found message on the top row, unless that would leave rows of the
// page empty at the list's end: the page stays full, as PgDn leaves it.
void ShowFoundAt(Program& program, std::int32_t position) {
  const std::int32_t lastTop = std::max<std::int32_t>(0, Count(program) - (PageStep(program) + 1));
  program.view.ListCursor = position;
  program.view.ListTop = std::min(position, lastTop);
}

void Ask(Program& program, std::string_view question, int background, int foreground) {
  MessageBox(program.platform.console, question, background, foreground);
  GetKey(program.platform);
}

bool Confirmed(Program& program) {
  Ask(program, "Are you sure?", colour::kRed, colour::kWhite);
  return IsYes(program.platform.key);
}

// --- Movement and toggles ---------------------------------------------------

void MoveAndToggle(Program& program) {
  ListView& view = program.view;
  const KeyState key = program.platform.key;
  switch (key.scan) {
    case scan::kRight:
      ++view.ListColumn;
      break;
    case scan::kLeft:
      if (view.ListColumn > 1) --view.ListColumn;
      break;
    case scan::kUp:
      --view.ListCursor;
      break;
    case scan::kDown:
      ++view.ListCursor;
      break;
    case scan::kPgUp:
      view.ListCursor -= PageStep(program);
      break;
    case scan::kPgDn:
      view.ListCursor += PageStep(program);
      break;
    case scan::kHome:
    case scan::kCtrlHome:
    case scan::kCtrlPgUp:
      view.ListCursor = 0;
      break;
    case scan::kEnd:
    case scan::kCtrlEnd:
    case scan::kCtrlPgDn:
      view.ListCursor = Count(program) - 1;
      break;
    default:
      break;
  }
  if (key.ch == 'N') view.ShowAddresses = !view.ShowAddresses;
  if (key.ch == 'T') view.ShowRecipients = !view.ShowRecipients;
  if (key.ch == 'S') view.ShowBodySize = !view.ShowBodySize;
}

void ClampPosition(Program& program) {
  ListView& view = program.view;
  const std::int32_t count = Count(program);
  const std::int32_t step = PageStep(program);
  if (view.ListCursor >= count - 1) view.ListCursor = count - 1;
  if (view.ListCursor < 0) view.ListCursor = 0;
  if (view.ListTop + step < view.ListCursor) view.ListTop = view.ListCursor - step;
  if (view.ListCursor < view.ListTop) view.ListTop = view.ListCursor;
}

// --- Message keys -----------------------------------------------------------

// In the directory kinds a message marked deleted has had its file erased:
// there is nothing left to show, edit or open as a digest.
bool FileIsGone(Program& program, const IndexRecord& record) {
  return IsDirectoryList(program) && record.deleted;
}

ViewSettings ViewSettingsOf(const Program& program) {
  const Settings& settings = program.settings;
  return {{settings.COMMAND.str(), settings.VIEWER.str(), settings.EDITOR.str()},
          settings.ATTACH_DIR.str(),
          settings.HTML_FILTER.str()};
}

Outcome ReadMessage(Program& program) {
  const std::int32_t cursor = program.view.ListCursor;
  IndexRecord record = ReadAt(program, cursor);
  MarkRead(record);
  WriteAt(program, cursor, record);
  // One level of digest is kept: an article that looks like a digest itself
  // is read as an ordinary message, so that the way back stays known and
  // the digest's own copy is not overwritten.
  const auto digestKind =
      program.digest.state == DigestState::kOrdinaryList && !FileIsGone(program, record)
          ? DigestKindOf(record, program.settings)
          : std::nullopt;
  if (digestKind) {
    // The digest's articles are read from its own copy of the message.
    PrepareMessageFile(program.platform, program.store, record, program.WorkFile.view(),
                       program.MessageFile);
    WriteCnmIndex(program.platform, program.notices, program.store,
                  program.settings.CNM_INDEX.view());
    CloseList(List(program));
    EnterDigest(program, *digestKind);
    return Outcome::kReopen;
  }
  program.MessageFile = program.WorkFile.view();
  if (!record.deleted) {
    ShowMessageParts(program.platform, program.store, record, ViewSettingsOf(program),
                     program.MessageFile.view());
  }
  return Outcome::kDone;
}

Outcome Save(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  SaveMessagesAsText(program.platform, program.store, program.view.ListCursor,
                     program.SaveFileName);
  return Outcome::kDone;
}

// The longest text a two-line message box holds inside the screen.
constexpr std::size_t kLongestBoxText = 73;

// Names the program that was tried (the setting, or the user's pager or
// editor standing in for its default), cut to fit the box.
void ReportNotStarted(Program& program, ChildUse use, std::string_view tried) {
  const std::string what = use == ChildUse::kView ? "viewer" : "editor";
  MessageBox2(program.platform.console,
              "The " + what + " could not be started:", tried.substr(0, kLongestBoxText),
              colour::kRed, colour::kWhite);
  GetKey(program.platform);
}

// Runs the viewer or the editor on the message at the cursor as it is
// stored: in the directory kinds its own file, so that the editor's changes
// stay; otherwise a copy.
Outcome RunExternalOnMessage(Program& program, ChildUse use) {
  if (use == ChildUse::kView) program.MessageFile = program.WorkFile.view();
  const std::int32_t cursor = program.view.ListCursor;
  IndexRecord record = ReadAt(program, cursor);
  MarkRead(record);
  WriteAt(program, cursor, record);
  if (FileIsGone(program, record)) return Outcome::kDone;
  const Settings& settings = program.settings;
  const ChildProgramSettings programs{settings.COMMAND.str(), settings.VIEWER.str(),
                                      settings.EDITOR.str()};
  ChildOutcome outcome;
  if (use == ChildUse::kView && program.store.shown.IsFolderList) {
    // The message is copied out of its folder or mailbox as the viewer
    // reads it: a big one is on the screen at once.
    outcome = ViewStoredText(program.platform, programs, program.MessageFile.view(),
                             [&program, &record](TextWriter& out) {
                               WriteStoredMessage(program.platform, program.store, record, out);
                             });
  } else {
    PrepareMessageFile(program.platform, program.store, record, program.WorkFile.view(),
                       program.MessageFile);
    outcome = RunChildProgram(program.platform, programs, use, program.MessageFile.view());
  }
  if (outcome == ChildOutcome::kNotStarted) {
    ReportNotStarted(program, use, ChildProgramName(programs, use));
  }
  return Outcome::kDone;
}

Outcome ViewRaw(Program& program) {
  return RunExternalOnMessage(program, ChildUse::kView);
}

Outcome Edit(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  return RunExternalOnMessage(program, ChildUse::kEdit);
}

void ToggleSelection(Program& program) {
  const std::int32_t cursor = program.view.ListCursor;
  IndexRecord record = ReadAt(program, cursor);
  if (!record.deleted) {
    record.selected = record.selected ? 0 : 1;
    if (record.selected) {
      AddToSelection(Counters(program), record);
    } else {
      TakeFromSelection(Counters(program), record);
    }
    WriteAt(program, cursor, record);
  }
  ++program.view.ListCursor;
}

// --- Searching --------------------------------------------------------------

void DrawList(Program& program);

// Most terminals keep the bell silent: the box says it, over the list
// rather than the search dialog, and any key closes it.
void SayNotFound(Program& program) {
  Bell(program.platform.console);
  DrawList(program);
  Ask(program, "Not found", colour::kCyan, colour::kWhite);
}

// An empty pattern finds nothing: searching for nothing must not step to
// the next message, nor select every message for a delete to follow.
Outcome Search(Program& program, std::string_view pattern, bool starRule, int step) {
  const std::int32_t found = FindInList(
      List(program), program.view.ListCursor, step,
      [&](const IndexRecord& record) { return MatchesSearch(record, pattern, starRule); });
  if (found >= 0) {
    ShowFoundAt(program, found);
  } else {
    SayNotFound(program);
  }
  return Outcome::kDone;
}

std::string SearchPattern(Program& program) {
  return UpperCopy(program.SearchText.view());
}

bool AskSearchText(Program& program, std::string_view title) {
  // The list's texts are in the code page: what is typed is looked for as
  // the list would hold it.
  std::string text = CwiToUtf8(program.SearchText.view());
  if (!InputDialog(program.platform, title, "Search for string:", 60, text)) {
    return false;
  }
  program.SearchText = Utf8ToCwiLetters(text);
  return true;
}

Outcome SearchForwardAsking(Program& program) {
  if (!AskSearchText(program, "Search")) return Outcome::kDone;
  return Search(program, SearchPattern(program), true, +1);
}

Outcome SearchForwardAgain(Program& program) {
  return Search(program, SearchPattern(program), true, +1);
}

Outcome SearchBackward(Program& program) {
  return Search(program, SearchPattern(program), true, -1);
}

Outcome SearchSender(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  const IndexRecord record = ReadAt(program, program.view.ListCursor);
  const std::string pattern = UpperCopy(AddressOf(record.from.view()));
  return Search(program, pattern, false, -1);
}

// Selects every message the test picks (deleted ones only when asked),
// then shows the first of them on the top row, or rings the bell.
void SelectWhere(Program& program, bool skipDeleted, const RecordTest& picks) {
  const std::int32_t first = SelectInList(List(program), Counters(program), skipDeleted, picks);
  if (first >= 0) {
    ShowFoundAt(program, first);
  } else {
    Bell(program.platform.console);
  }
}

Outcome SelectiveSearch(Program& program) {
  if (!AskSearchText(program, "Selective search")) return Outcome::kDone;
  const std::string pattern = SearchPattern(program);
  SelectWhere(program, true,
              [&](const IndexRecord& record) { return MatchesSearch(record, pattern, true); });
  return Outcome::kDone;
}

// Selects every message whose texts hold the text asked for; a search that
// Esc stopped keeps what it found and says nothing more.
Outcome SearchTexts(Program& program) {
  const std::optional<BodySearchResult> result = AskAndSearchMessageTexts(
      program.platform, program.store, program.SearchText, program.textSearchTyped);
  if (!result) return Outcome::kDone;
  if (result->first >= 0) {
    ShowFoundAt(program, result->first);
  } else if (!result->stopped) {
    SayNotFound(program);
  }
  return Outcome::kDone;
}

bool Names(std::string_view text, std::string_view address) {
  return !address.empty() && text.find(address) != std::string_view::npos;
}

Outcome SelectHix(Program& program) {
  MessageBox(program.platform.console, "Selecting HIX...", colour::kCyan, colour::kWhite);
  const Settings& settings = program.settings;
  SelectWhere(program, false, [&](const IndexRecord& record) {
    const std::string_view from = record.from.view();
    const bool digest = (Names(from, settings.DIGEST_PUBLISHER.view()) ||
                         Names(from, settings.DIGEST_PUBLISHER2.view())) &&
                        record.subject.view().find("***") != std::string_view::npos;
    return digest || Names(from, settings.NEWSLETTER_OWNER.view());
  });
  return Outcome::kDone;
}

// --- Selection of all -------------------------------------------------------

Outcome SelectAll(Program& program) {
  MessageBox(program.platform.console, "Select all...", colour::kCyan, colour::kYellow);
  SelectAllInList(List(program), Counters(program));
  return Outcome::kDone;
}

Outcome UnselectAll(Program& program) {
  MessageBox(program.platform.console, "Unselect all...", colour::kCyan, colour::kYellow);
  UnselectAllInList(List(program), Counters(program));
  return Outcome::kDone;
}

// --- Deleting ---------------------------------------------------------------

void DeleteSelected(Program& program) {
  ListCounters& counters = Counters(program);
  for (std::int32_t p = 0; p < Count(program); ++p) {
    IndexRecord record = ReadAt(program, p);
    if (!record.selected || record.deleted) continue;
    if (IsDirectoryList(program)) EraseFile(program.platform.files, OwnFileOf(program, record));
    record.deleted = 1;
    ++counters.DeletedCount;
    record.selected = 0;
    TakeFromSelection(counters, record);
    WriteAt(program, p, record);
  }
}

void DeleteAtCursor(Program& program) {
  const std::int32_t cursor = program.view.ListCursor;
  IndexRecord record = ReadAt(program, cursor);
  ListCounters& counters = Counters(program);
  if (IsDirectoryList(program)) {
    // The file goes at once; a second F8 on the row finds nothing to do.
    if (!record.deleted) {
      EraseFile(program.platform.files, OwnFileOf(program, record));
      ++counters.DeletedCount;
    }
    record.deleted = 1;
  } else {
    record.deleted = record.deleted ? 0 : 1;
    counters.DeletedCount += record.deleted ? 1 : -1;
  }
  WriteAt(program, cursor, record);
}

Outcome Delete(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  if (!Confirmed(program)) return Outcome::kDone;
  if (Counters(program).SelectedCount > 0) {
    DeleteSelected(program);
  } else {
    DeleteAtCursor(program);
  }
  return Outcome::kDone;
}

// --- Other commands ---------------------------------------------------------

Outcome SwitchOrder(Program& program) {
  if (List(program).DateOrderActive) {
    UseFileOrder(program.store);
  } else {
    SortListByDate(program.notices, program.store);
  }
  return Outcome::kDone;
}

Outcome SortFolder(Program& program) {
  if (IsDirectoryList(program)) {
    Ask(program, "Cannot sort NEWMAIL!", colour::kRed, colour::kWhite);
    return Outcome::kDone;
  }
  if (!Confirmed(program)) return Outcome::kDone;
  SortFolderFile(program.platform, program.store, program.settings);
  CloseList(List(program));
  return Outcome::kReopen;
}

// Only a folder file can be packed: a directory is no file, and a mailbox
// or digest has no folder header.
Outcome Pack(Program& program) {
  Ask(program, "Are you sure packing folder???", colour::kCyan, colour::kYellow);
  if (!IsYes(program.platform.key)) return Outcome::kDone;
  if (program.store.shown.CurrentKind != FolderKind::kFolder) {
    Ask(program, "Only a VUD folder can be packed!", colour::kRed, colour::kWhite);
    return Outcome::kDone;
  }
  PackFolder(program.platform, program.store, program.settings);
  return Outcome::kDone;
}

Outcome Filters(Program& program) {
  ApplyFilters(program.platform, program.store, program.settings);
  return Outcome::kDone;
}

Outcome Duplicates(Program& program) {
  SelectDuplicates(program.platform, program.store);
  return Outcome::kDone;
}

void RemoveMarked(Program& program) {
  DeleteMarkedMails(program.platform, program.store, program.settings);
}

Outcome About(Program& program) {
  // Every command key of the list, within the box's 56 columns and 21 rows.
  static constexpr std::string_view kLines[] = {
      "Tarnwick Mail v3.2 beta",
      "A mail reader and composer for the terminal",
      "",
      "Enter  read (the part list: Enter view, F2 save file)",
      "Ctrl+Enter  view as stored      F2  save as text",
      "F3  address books  F4  edit  F5  copy  F6  move",
      "F7  search   Ctrl+F7  again   Shift+F7  backwards",
      "Alt+F7 or Ctrl+B  select by a text in the messages",
      "F8  delete/undelete   F9  new folder   F10  lists",
      "R  reply   A  reply to all   F  forward   C  compose",
      "Ctrl+R  remove marked mail and read the list again",
      "Up Down PgUp PgDn  move        Ins Space  select",
      "Ctrl+Home Ctrl+End first/last  Grey + -  all/none",
      "Left Right  scroll the texts   X  select by search",
      "N  names/addresses   T  senders/recipients",
      "S  message/body size    I  date order/file order",
      "Ctrl+P  previous from the same sender",
      "H  select digests      ?  select duplicates",
      "Tab  sort the folder   P  pack   Ctrl+F  filters",
      "Esc  quit (Esc+1 ... Esc+0 also give F1 ... F10)",
  };
  Console& console = program.platform.console;
  constexpr int kWidth = 60;
  constexpr int kHeight = static_cast<int>(std::size(kLines)) + 2;
  const ScreenOffset offset = CentredOffset(console);
  const int left = offset.column + (80 - kWidth - 2) / 2;
  const int top = offset.row + (25 - kHeight - 2) / 2;
  DrawBox(console, left, top, kWidth, kHeight, colour::kCyan, colour::kWhite);
  for (std::size_t i = 0; i < std::size(kLines); ++i) {
    GotoXY(console, left + 4, top + 3 + static_cast<int>(i));
    WriteText(console, Cwi(kLines[i]));
  }
  GetKey(program.platform);
  return Outcome::kDone;
}

Outcome Refresh(Program& program) {
  RemoveMarked(program);
  WriteCnmIndex(program.platform, program.notices, program.store,
                program.settings.CNM_INDEX.view());
  CloseList(List(program));
  return Outcome::kReopen;
}

// --- Address books ------------------------------------------------------------

AddressBookContext AddressBooksOf(Program& program) {
  return {program.platform, program.settings, program.store, program.view,
          program.LastPickedAddress};
}

// The list ignores what was picked; the books are browsed and kept here.
Outcome AddressBooks(Program& program) {
  AddressBookContext context = AddressBooksOf(program);
  PickAddress(context);
  return Outcome::kDone;
}

// F3 in every input dialog, and the composer's To field, take an address
// through this picker.
void InstallAddressPicker(Program& program) {
  program.platform.addressPicker = [&program](std::string& picked) {
    AddressBookContext context = AddressBooksOf(program);
    if (!PickAddress(context)) return false;
    picked = program.LastPickedAddress;
    return true;
  };
}

// --- Folders ------------------------------------------------------------------

Outcome CopyMail(Program& program) {
  CopyMessages(program);
  return Outcome::kDone;
}

Outcome MoveMail(Program& program) {
  MoveMessages(program);
  return Outcome::kDone;
}

Outcome MakeFolder(Program& program) {
  MakeNewFolder(program);
  return Outcome::kDone;
}

// The list picked becomes the shown list; a digest that was shown is left
// behind with it, so that Esc in the new list asks to quit.
Outcome NextList(Program& program) {
  if (!PickFolder(program)) return Outcome::kDone;
  ClearScreen(program.platform.console);
  WriteCnmIndex(program.platform, program.notices, program.store,
                program.settings.CNM_INDEX.view());
  CloseList(List(program));
  program.digest.state = DigestState::kOrdinaryList;
  SelectFolderKind(program, program.TargetKind);
  return Outcome::kReopen;
}

// --- Reply, forward, compose ----------------------------------------------

Composer ComposerFor(Program& program) {
  program.MessageFile = program.WorkFile.view();
  return Composer{program.platform,
                  program.settings,
                  program.store,
                  program.sending,
                  program.WorkFile.str(),
                  [&program] { DrawList(program); },
                  program.platform.addressPicker};
}

Outcome Reply(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  Composer composer = ComposerFor(program);
  ReplyToMessage(composer, program.view.ListCursor);
  return Outcome::kDone;
}

Outcome ReplyAll(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  Composer composer = ComposerFor(program);
  ReplyToMessage(composer, program.view.ListCursor, ReplyScope::kAll);
  return Outcome::kDone;
}

Outcome Forward(Program& program) {
  if (Count(program) == 0) return Outcome::kDone;
  Composer composer = ComposerFor(program);
  ForwardMessage(composer, program.view.ListCursor);
  return Outcome::kDone;
}

Outcome Compose(Program& program) {
  Composer composer = ComposerFor(program);
  ComposeNewMessage(composer);
  return Outcome::kDone;
}

// --- The key table ----------------------------------------------------------

// Letters and control characters are matched by their (upper-cased)
// character, function and cursor keys by their scan code.
struct KeyTest {
  std::uint8_t ch;
  std::uint8_t scan;
  bool Matches(const KeyState& key) const { return ch != 0 ? key.ch == ch : key.scan == scan; }
};

struct CommandKey {
  KeyTest key;
  Outcome (*run)(Program&);
};

constexpr KeyTest Char(std::uint8_t ch) {
  return {ch, 0};
}
constexpr KeyTest Scan(std::uint8_t code) {
  return {0, code};
}

// In the order in which the keys are tested.
constexpr CommandKey kCommandKeys[] = {
    {Char('I'), SwitchOrder},
    {Char(ch::kTab), SortFolder},
    {Scan(scan::kF1), About},
    {Scan(scan::kF2), Save},
    {Scan(scan::kF3), AddressBooks},
    {Scan(scan::kF4), Edit},
    {Char('R'), Reply},
    {Char('A'), ReplyAll},
    {Char('F'), Forward},
    {Char('C'), Compose},
    {Scan(scan::kF5), CopyMail},
    {Scan(scan::kF6), MoveMail},
    {Char(ch::kCtrlP), SearchSender},
    {Scan(scan::kShiftF7), SearchBackward},
    {Scan(scan::kCtrlF7), SearchForwardAgain},
    {Scan(scan::kF7), SearchForwardAsking},
    {Char('X'), SelectiveSearch},
    {Scan(scan::kAltF7), SearchTexts},
    // The same, for terminals that keep Alt+F7 for themselves.
    {Char(ch::kCtrlB), SearchTexts},
    {Char(ch::kCtrlF), Filters},
    {Char('H'), SelectHix},
    {Scan(scan::kF9), MakeFolder},
    {Scan(scan::kF8), Delete},
    {Char(ch::kCtrlR), Refresh},
    {Scan(scan::kF10), NextList},  // change to another list
    {Char('?'), Duplicates},
    {Char('P'), Pack},
    {Scan(scan::kGreyMinus), UnselectAll},
    {Scan(scan::kGreyPlus), SelectAll},
};

Outcome RunMessageKey(Program& program) {
  const KeyState key = program.platform.key;
  if (key.ch == ch::kEnter) return ReadMessage(program);
  if (key.ch == ch::kCtrlEnter) return ViewRaw(program);
  if (key.scan == scan::kInsert || key.ch == ch::kSpace) ToggleSelection(program);
  return Outcome::kNoCommand;
}

bool IsMessageKey(const KeyState& key) {
  return key.ch == ch::kEnter || key.ch == ch::kCtrlEnter || key.ch == ch::kSpace ||
         key.scan == scan::kInsert;
}

enum class MarkedMail { kAskAndRemove, kKeepMarked };
Outcome Quit(Program& program, MarkedMail marked = MarkedMail::kAskAndRemove);

Outcome Leave(Program& program) {
  const KeyState key = program.platform.key;
  if (key.scan != scan::kEsc && key.scan != scan::kCtrlF10) return Outcome::kDone;
  // A window too small for the screen shows no question: Esc ends the
  // program at once, from a digest too, and mail marked in a folder stays
  // marked for the next time.
  if (program.platform.console.windowTooSmall) return Quit(program, MarkedMail::kKeepMarked);
  if (program.digest.state != DigestState::kOrdinaryList) {
    CloseList(List(program));
    LeaveDigest(program);
    return Outcome::kReopen;
  }
  Ask(program, "Do you want to quit? ", colour::kRed, colour::kWhite);
  if (IsYes(program.platform.key) || program.platform.key.ch == ch::kEnter) return Quit(program);
  return Outcome::kDone;
}

Outcome HandleKey(Program& program) {
  MoveAndToggle(program);
  if (Count(program) > 0 && IsMessageKey(program.platform.key)) {
    const Outcome outcome = RunMessageKey(program);
    if (outcome != Outcome::kNoCommand) return outcome;
  }
  for (const CommandKey& command : kCommandKeys) {
    if (command.key.Matches(program.platform.key)) return command.run(program);
  }
  ClampPosition(program);
  return Leave(program);
}

void DrawList(Program& program) {
  ListFileRows rows(List(program), program.view, ShowsDateColumn(program.platform.console));
  DrawMessageList(program.platform.console, program.view, Counters(program), Count(program), rows);
}

// A file that does not exist is skipped.
void EraseTempFiles(Program& program) {
  const TempFiles& temps = program.temps;
  for (const auto* name : {&temps.ListTempFile, &temps.WorkFile1, &temps.WorkFile2}) {
    EraseFile(program.platform.files, name->view());
  }
}

Outcome Quit(Program& program, MarkedMail marked) {
  if (marked == MarkedMail::kAskAndRemove) RemoveMarked(program);
  Platform& platform = program.platform;
  WriteCnmIndex(platform, program.notices, program.store, program.settings.CNM_INDEX.view());
  CloseList(List(program));
  SetTextColours(platform.console, colour::kLightGrey, colour::kBlack);
  ClearScreen(platform.console);
  WriteText(platform.console, "\n\n" + std::string(kFarewell) + "\n\r\n");
  platform.terminal.Present(platform.console);
  program.farewell = "\n\n" + std::string(kFarewell) + "\n\n";
  EraseTempFiles(program);
  return Outcome::kQuit;
}

// The terminal has gone, or the program was asked to end: the new-mail
// flags are kept and no temporary file is left, without a question (no one
// may be there to answer); messages marked in a folder stay marked. A list
// that is not open has had its flags written when it was closed.
void EndSessionOnHangUp(Program& program) {
  if (List(program).ListFile.IsOpen()) {
    WriteCnmIndex(program.platform, program.notices, program.store,
                  program.settings.CNM_INDEX.view());
  }
  CloseList(List(program));
  EraseTempFiles(program);
}

}  // namespace

int RunMainLoop(Program& program) {
  InstallAddressPicker(program);
  try {
    for (;;) {
      OpenList(program);
      for (;;) {
        DrawList(program);
        WaitForListKey(program, [&program] { DrawList(program); });
        const Outcome outcome = HandleKey(program);
        if (outcome == Outcome::kQuit) return 0;
        if (outcome == Outcome::kReopen) break;
      }
    }
  } catch (const HangUp&) {
    EndSessionOnHangUp(program);
    throw;
  }
}

}  // namespace tarnwick
