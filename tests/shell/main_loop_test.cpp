#include "shell/main_loop.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <random>
#include <stdexcept>

#include "platform/codepage.h"
#include "screen/scripted_terminal.h"
#include "shell/list_kinds.h"
#include "shell/program.h"
#include "store/records.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

struct Mail {
  std::string from = "Anna <anna@example.org>";
  std::string subject = "Hello";
  std::string date = "Mon, 12 Jan 2026 10:20:30 +0100";
  // Adds a base64 encoding line after the body text. That line alone is what the star search looks
  // for in these tests, as no encoded data follows it.
  bool attachment = false;
};

std::string MessageText(const Mail& mail, std::string_view lineEnd) {
  std::string text;
  const auto line = [&](const std::string& s) { text += s + std::string(lineEnd); };
  line("Received: from gw by tarnwick.example; " + mail.date);
  line("From: " + mail.from);
  line("To: demo@tarnwick.example");
  line("Subject: " + mail.subject);
  line("Date: " + mail.date);
  line("");
  line("Body of " + mail.subject);
  if (mail.attachment) line("Content-Disposition: attachment; filename=report.pdf");
  return text;
}

// A folder is a header of 128 bytes, with the name first and zeros after it, followed by the
// messages, each closed by the byte 1A. The first message therefore starts at offset 128.
std::string FolderBytes(const std::vector<Mail>& mails) {
  std::string bytes("Test folder");
  bytes.resize(128, '\0');
  for (const Mail& mail : mails) bytes += MessageText(mail, "\n") + "\x1A";
  return bytes;
}

// Mails dated one day apart, in file order, so date order and file order agree.
std::vector<Mail> Mails(int count) {
  std::vector<Mail> mails;
  for (int i = 0; i < count; ++i) {
    Mail mail;
    mail.subject = "Message " + std::to_string(i);
    // The day stays within 1 to 28 and then the year goes up: message 27 is dated 28 Jan 2000 and
    // message 28 is dated 1 Jan 2001, so the dates keep rising for any count used here.
    mail.date = "Mon, " + std::to_string(1 + i % 28) + " Jan " + std::to_string(2000 + i / 28) +
                " 10:20:30 +0100";
    mails.push_back(mail);
  }
  return mails;
}

// Child programs: records every command line and answers with a fixed exit code.
class RecordingRunner final : public ProcessRunner {
 public:
  int Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    if (child) child(argv);
    return exitCode;
  }
  std::vector<std::vector<std::string>> commands;
  int exitCode = 0;
  // Runs as the child, when given: reads the file it was handed, say.
  std::function<void(const std::vector<std::string>&)> child;
};

class LoopFixture {
 public:
  // The extra settings must be whole lines with their CR LF, since they are appended as they are.
  // They are written here because the program is started later, in Run.
  explicit LoopFixture(std::string settings = "") {
    dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\nEXTERNAL_CHARSET=CWI-2\r\n" + settings);
  }

  void WriteFolder(const std::vector<Mail>& mails) {
    dir.Write("VUD/MAIN.VUD", FolderBytes(mails));
  }
  void WriteNewMail(const std::vector<Mail>& mails) {
    for (std::size_t i = 0; i < mails.size(); ++i) {
      // Numbering from 1000 keeps all names four digits long, so name order is also the order of
      // the vector.
      dir.Write("CNM/" + std::to_string(1000 + i) + ".CNM", MessageText(mails[i], "\r\n"));
    }
  }

  // Starts the program on a list and runs the main loop until the keys run out.
  void Run(FolderKind kind, const char* path, std::initializer_list<KeyState> keys) {
    StartUp(program);
    program.TargetPath = path;
    SelectFolderKind(program, kind);
    scripted.terminal.Queue(keys);
    try {
      exitCode = RunMainLoop(program);
    } catch (const std::runtime_error&) {
      // The keys ran out: the state is the one after the last key.
    }
  }
  void RunFolder(std::initializer_list<KeyState> keys) {
    Run(FolderKind::kFolder, "VUD\\MAIN.VUD", keys);
  }

  const ListView& view() const { return program.view; }
  const ListCounters& counters() const { return program.store.counters; }
  IndexRecord RecordAt(std::int32_t position) { return ReadRecord(program.store.list, position); }

  WorkDir dir;
  struct {
    ScriptedTerminal terminal;
    FixedClock clock{CivilTime{}};
    RecordingRunner processes;
    Platform platform{terminal, clock, processes};
    Console& console() { return platform.console; }
  } scripted;
  Program program{scripted.platform};
  int exitCode = -1;
};

TEST(MainLoopMovement, CursorAndPage) {
  struct Case {
    const char* what;
    int messages;
    std::vector<KeyState> keys;
    std::int32_t cursor, top;
  } cases[] = {
      {"Up on the first stays", 5, {kUp}, 0, 0},
      {"Down on the last stays", 3, {kDown, kDown, kDown, kDown}, 2, 0},
      {"PgDn in a list of 5 goes to the last", 5, {kPgDn}, 4, 0},
      {"PgDn keeps the page", 21, {kPgDn}, 19, 0},
      {"second PgDn scrolls by one", 21, {kPgDn, kPgDn}, 20, 1},
      {"Ctrl+End then Ctrl+Home", 30, {kCtrlEnd, ScanKey(scan::kCtrlHome)}, 0, 0},
      {"Ctrl+PgDn to the last", 30, {ScanKey(scan::kCtrlPgDn)}, 29, 10},
      {"PgUp from the last", 30, {kCtrlEnd, ScanKey(scan::kPgUp)}, 10, 10},
      {"End to the last", 30, {ScanKey(scan::kEnd)}, 29, 10},
      {"Home after End", 30, {ScanKey(scan::kEnd), ScanKey(scan::kHome)}, 0, 0},
  };
  for (const Case& c : cases) {
    LoopFixture f;
    f.WriteFolder(Mails(c.messages));
    f.scripted.terminal.keys.assign(c.keys.begin(), c.keys.end());
    f.RunFolder({});
    EXPECT_EQ(f.view().ListCursor, c.cursor) << c.what;
    EXPECT_EQ(f.view().ListTop, c.top) << c.what;
  }
}

TEST(MainLoopSelection, InsertSelectAllAndUnselect) {
  LoopFixture f;
  std::vector<Mail> mails = Mails(10);
  f.WriteFolder(mails);
  // Mark 3 deleted, try to select one of them, then select all.
  f.RunFolder({kF8, CharKey('y'), kDown, kF8, CharKey('Y'), kDown, kF8, CharKey('Y'),
               ScanKey(scan::kCtrlHome), kInsert, CharKey(' '), kGreyPlus});
  EXPECT_EQ(f.counters().DeletedCount, 3);
  EXPECT_EQ(f.view().ListCursor, 2);  // Insert and Space moved down over deleted rows
  EXPECT_EQ(f.counters().SelectedCount, 7);
  // The size is added up again from the records, so that a counter that has drifted from them
  // shows. Of 10 messages 3 are deleted and cannot be selected, which leaves 7.
  std::int64_t size = 0;
  for (int p = 0; p < 10; ++p) {
    const IndexRecord record = f.RecordAt(p);
    EXPECT_EQ(record.selected, record.deleted ? 0 : 1) << p;
    if (record.selected) size += record.size;
  }
  EXPECT_EQ(f.counters().SelectedSize, size);
}

TEST(MainLoopDelete, FolderMarksToggleAndSelectedGo) {
  LoopFixture f;
  f.WriteFolder(Mails(6));
  // F8 twice on one message: unmarked again.
  f.RunFolder({kF8, CharKey('Y'), kF8, CharKey('Y'), kF8, CharKey('n')});
  EXPECT_EQ(f.counters().DeletedCount, 0);
  EXPECT_EQ(f.RecordAt(0).deleted, 0);

  LoopFixture g;
  g.WriteFolder(Mails(6));
  // Five Inserts select rows 0 to 4 and leave the cursor on row 5. With a selection F8 works on
  // the selected rows and not on the cursor's, so row 5 stays, and the selection counters must all
  // return to 0.
  g.RunFolder({kInsert, kInsert, kInsert, kInsert, kInsert, kF8, CharKey('Y')});
  EXPECT_EQ(g.counters().DeletedCount, 5);
  EXPECT_EQ(g.counters().SelectedCount, 0);
  EXPECT_EQ(g.counters().SelectedSize, 0);
  EXPECT_EQ(g.counters().SelectedBodySize, 0);
  EXPECT_EQ(g.RecordAt(5).deleted, 0);
}

TEST(MainLoopDelete, NewMailFileGoesAtOnce) {
  LoopFixture f;
  f.WriteNewMail(Mails(3));
  f.Run(FolderKind::kNewMail, "CNM\\", {kF8, CharKey('Y'), kF8, CharKey('Y')});
  EXPECT_FALSE(f.dir.Exists("CNM/1000.CNM"));
  EXPECT_TRUE(f.dir.Exists("CNM/1001.CNM"));
  EXPECT_EQ(f.counters().DeletedCount, 1);  // the second F8 found nothing to do
}

TEST(MainLoopSearch, FindsAndShowsOnTheTopRow) {
  std::vector<Mail> mails = Mails(30);
  mails[3].subject = "ABC report";
  mails[25].subject = "the abc again";
  mails[27].attachment = true;
  mails[28].subject = "\xA0rv\xA1z";  // árvíz in CWI-2
  struct Case {
    const char* what;
    std::vector<KeyState> keys;
    std::int32_t cursor, top;
    long bells;
  } cases[] = {
      {"F7 abc finds ABC", {kF7, CharKey('a'), CharKey('b'), CharKey('c'), kEnterKey}, 3, 3, 0},
      // Near the end the page stays full: the top row is the 20th from last.
      {"Ctrl+F7 finds the next",
       {kF7, CharKey('a'), CharKey('b'), CharKey('c'), kEnterKey, kCtrlF7},
       25,
       10,
       0},
      {"star finds the attachment", {kF7, CharKey('*'), kEnterKey}, 27, 10, 0},
      {"star with more text is a pattern", {kF7, CharKey('*'), CharKey('x'), kEnterKey}, 0, 0, 1},
      {"accented lower case does not find upper case", {kF7, CharKey('\x8F'), kEnterKey}, 0, 0, 1},
      {"Shift+F7 searches backwards",
       {kF7, CharKey('a'), CharKey('b'), kEnterKey, kCtrlF7, kShiftF7},
       3,
       3,
       0},
      {"Esc in the dialog ends the search", {kF7, CharKey('a'), kEscKey}, 0, 0, 0},
      {"F7 on the last rings the bell", {kCtrlEnd, kF7, CharKey('a'), kEnterKey}, 29, 10, 1},
      {"an empty search text finds nothing",
       {kF7, ScanKey(scan::kEnd), kBackspaceKey, kBackspaceKey, kBackspaceKey, kBackspaceKey,
        kBackspaceKey, kBackspaceKey, kBackspaceKey, kBackspaceKey, kBackspaceKey, kBackspaceKey,
        kBackspaceKey, kEnterKey},
       0,
       0,
       1},
  };
  for (const Case& c : cases) {
    LoopFixture f;
    f.WriteFolder(mails);
    f.scripted.terminal.keys.assign(c.keys.begin(), c.keys.end());
    f.RunFolder({});
    EXPECT_EQ(f.view().ListCursor, c.cursor) << c.what;
    EXPECT_EQ(f.view().ListTop, c.top) << c.what;
    EXPECT_EQ(f.scripted.console().bellCount, c.bells) << c.what;
  }
}

// A search that finds nothing (more) says so in a box besides the bell,
// which most terminals keep silent; any key closes the box and does
// nothing else.
TEST(MainLoopSearch, NothingFoundIsSaid) {
  LoopFixture f;
  f.WriteFolder(Mails(5));
  std::vector<std::string> screens;
  f.scripted.terminal.onReadKey = [&](const Console& console) {
    screens.push_back(ScreenText(console));
  };
  f.RunFolder({kF7, CharKey('z'), CharKey('z'), kEnterKey, kDown, kCtrlF7, kF8});
  const auto said = std::count_if(screens.begin(), screens.end(), [](const std::string& screen) {
    return screen.find("Not found") != std::string::npos;
  });
  EXPECT_EQ(said, 2) << "the search and Ctrl+F7 each say it once";
  EXPECT_EQ(f.view().ListCursor, 0) << "the keys that closed the boxes did not move";
  EXPECT_EQ(f.counters().DeletedCount, 0) << "nor did the key after the box delete";
}

TEST(MainLoopSearch, CtrlF7BeforeAnyDialogUsesTheCoderListPrefix) {
  std::vector<Mail> mails = Mails(5);
  mails[2].from = "coder-list@lists.example";
  LoopFixture f;
  f.WriteFolder(mails);
  f.RunFolder({kCtrlF7});
  EXPECT_EQ(f.view().ListCursor, 2);
}

TEST(MainLoopSearch, SelectiveSearchAndSenderSearch) {
  std::vector<Mail> mails = Mails(8);
  mails[1].from = "Bob <bob@example.net>";
  mails[4].from = "Bob Builder <bob@example.net>";
  mails[6].from = "Bob <bob@example.net>";
  LoopFixture f;
  f.WriteFolder(mails);
  f.RunFolder({ScanKey(scan::kCtrlEnd), kUp, CharKey(0x10) /* Ctrl+P from message 6 */});
  EXPECT_EQ(f.view().ListCursor, 4);

  LoopFixture g;
  g.WriteFolder(mails);
  g.RunFolder({CharKey('x'), CharKey('b'), CharKey('o'), CharKey('b'), kEnterKey});
  EXPECT_EQ(g.counters().SelectedCount, 3);
  EXPECT_EQ(g.view().ListCursor, 1);
  EXPECT_EQ(g.view().ListTop, 0) << "eight messages fill no page: the top stays at the first";
}

// Ctrl+B and Alt+F7 look in the messages' texts, not in their headers:
// "body of message 5" stands only in the text of the sixth message.
TEST(MainLoopSearch, TextSearchSelectsByTheTexts) {
  LoopFixture f;
  f.WriteFolder(Mails(8));
  f.scripted.terminal.Queue({CharKey(0x02)});
  f.scripted.terminal.Type("BODY of Message 5");
  f.RunFolder({kEnterKey});
  EXPECT_EQ(f.counters().SelectedCount, 1);
  EXPECT_EQ(f.view().ListCursor, 5);
  EXPECT_TRUE(f.RecordAt(5).selected);
  EXPECT_EQ(f.program.SearchText.view(), "BODY of Message 5") << "Ctrl+F7 looks for it next";

  LoopFixture g;
  g.WriteNewMail(Mails(3));
  bool notFound = false;
  g.scripted.terminal.onReadKey = [&](const Console& console) {
    notFound = notFound || ScreenText(console).find("Not found") != std::string::npos;
  };
  g.scripted.terminal.Queue({ScanKey(scan::kAltF7)});
  g.scripted.terminal.Type("Anna");  // the sender, in no text
  g.Run(FolderKind::kNewMail, "CNM\\", {kEnterKey});
  EXPECT_EQ(g.counters().SelectedCount, 0);
  EXPECT_TRUE(notFound);
}

// The F1 box names every command key of the list, inside its frame.
// R answers the sender; A the sender, with the message's other recipients
// (not the writer) in Cc. The keys run out in the Cc dialog.
TEST(MainLoopReply, AAnswersAllRAnswersTheSender) {
  for (const auto& [command, cc] :
       {std::pair{'a', "Cili <cili@example.org>"}, std::pair{'r', ""}}) {
    LoopFixture f("FROM=Me <me@example.org>\r\n");
    f.dir.Write("CNM/1000.CNM",
                "From: Bela <bela@example.hu>\r\nTo: me@example.org, Cili <cili@example.org>\r\n"
                "Subject: Plans\r\n\r\nBody\r\n");
    f.Run(FolderKind::kNewMail, "CNM\\", {CharKey(command), kEnterKey, kEnterKey});
    EXPECT_EQ(f.program.sending.mail.to.str(), "Bela <bela@example.hu>") << command;
    EXPECT_EQ(f.program.sending.mail.cc.str(), cc) << command;
    // The dialog's prompt row.
    EXPECT_NE(ScreenRow(f.scripted.console(), 12).find("|  Cc:"), std::string::npos)
        << ScreenText(f.scripted.console());
  }
}

TEST(MainLoopAbout, TheBoxSummarisesEveryCommandKey) {
  LoopFixture f;
  f.WriteNewMail(Mails(1));
  std::vector<std::string> rows;
  int reads = 0;
  f.scripted.terminal.onReadKey = [&](const Console& console) {
    if (++reads != 2) return;  // the key the box waits for
    for (int row = 0; row < kScreenRows; ++row) rows.push_back(ScreenRow(console, row));
  };
  f.Run(FolderKind::kNewMail, "CNM\\", {ScanKey(scan::kF1), CharKey('x')});
  // Columns 10 to 71, where the box stands over the list.
  const std::vector<std::string> expected = {
      "+============================================================+",
      "|                                                            |",
      "|  Tarnwick Mail v3.2 beta                                   |",
      "|  A mail reader and composer for the terminal               |",
      "|                                                            |",
      "|  Enter  read (the part list: Enter view, F2 save file)     |",
      "|  Ctrl+Enter  view as stored      F2  save as text          |",
      "|  F3  address books  F4  edit  F5  copy  F6  move           |",
      "|  F7  search   Ctrl+F7  again   Shift+F7  backwards         |",
      "|  Alt+F7 or Ctrl+B  select by a text in the messages        |",
      "|  F8  delete/undelete   F9  new folder   F10  lists         |",
      "|  R  reply   A  reply to all   F  forward   C  compose      |",
      "|  Ctrl+R  remove marked mail and read the list again        |",
      "|  Up Down PgUp PgDn  move        Ins Space  select          |",
      "|  Ctrl+Home Ctrl+End first/last  Grey + -  all/none         |",
      "|  Left Right  scroll the texts   X  select by search        |",
      "|  N  names/addresses   T  senders/recipients                |",
      "|  S  message/body size    I  date order/file order          |",
      "|  Ctrl+P  previous from the same sender                     |",
      "|  H  select digests      ?  select duplicates               |",
      "|  Tab  sort the folder   P  pack   Ctrl+F  filters          |",
      "|  Esc  quit (Esc+1 ... Esc+0 also give F1 ... F10)          |",
      "|                                                            |",
      "+============================================================+",
  };
  ASSERT_EQ(rows.size(), static_cast<std::size_t>(kScreenRows));
  for (std::size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(rows[i].substr(9, 62), expected[i]) << "row " << i;
  }
}

TEST(MainLoopQuit, AsksAndLeavesTheFarewell) {
  LoopFixture f;
  f.WriteNewMail(Mails(2));
  f.Run(FolderKind::kNewMail, "CNM\\", {kEscKey, CharKey('n'), kEscKey, kEnterKey});
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_NE(f.program.farewell.find("Thanks for using Tarnwick Mail v3.2 beta"), std::string::npos);
  EXPECT_EQ(ScreenRow(f.scripted.console(), 2), "Thanks for using Tarnwick Mail v3.2 beta");
  EXPECT_FALSE(f.dir.HasFileBeginning("$-mail-"));
  EXPECT_FALSE(f.dir.HasFileBeginning("$$mail$$"));
  EXPECT_EQ(f.dir.Read("CNMFILES.IDX").size(), 2u * 14u);
}

// The window grows to 120 x 40 and shrinks back: the list is drawn at each
// size, the page keys move by the rows shown (34, then 19), and the page
// is brought back around the cursor when it shrinks.
TEST(MainLoopWindow, AResizeRedrawsAndThePageKeysFollowTheRowsShown) {
  LoopFixture f;
  f.WriteFolder(Mails(100));
  ScriptedTerminal& terminal = f.scripted.terminal;
  std::string wide;
  terminal.onReadKey = [&](const Console& console) {
    if (console.columns == 120) wide = ScreenText(console);
  };
  terminal.QueueResize(120, 40);
  terminal.Queue({kPgDn});
  terminal.QueueResize(80, 25);
  terminal.Queue({kPgDn});
  f.Run(FolderKind::kFolder, "VUD\\MAIN.VUD", {});
  EXPECT_EQ(f.scripted.console().columns, 80);
  EXPECT_EQ(f.scripted.console().rows, 25);
  EXPECT_EQ(f.view().ListCursor, 34 + 19);
  EXPECT_EQ(f.view().ListTop, 34);
  EXPECT_EQ(CwiToUtf8(RowBytes(f.scripted.console(), 0)),
            "┌───0─────────────────────┬──── Test folder ──┬──────────────────┬─────────────┐");
  EXPECT_NE(ScreenRow(f.scripted.console(), 1).find("   54 /  100 "), std::string::npos);

  // At 120 x 40: 35 message rows, the cursor on the last, a date column.
  std::vector<std::string> rows;
  for (std::size_t at = 0, next = 0; at < wide.size(); at = next + 1) {
    next = wide.find('\n', at);
    rows.push_back(wide.substr(at, next - at));
  }
  ASSERT_EQ(rows.size(), 40u);
  EXPECT_NE(rows[1].find(" Date: "), std::string::npos) << rows[1];
  EXPECT_NE(rows[1].find("   35 /  100 "), std::string::npos) << rows[1];
  EXPECT_NE(rows[3].find("2000-01-01 09:20"), std::string::npos) << rows[3];
  EXPECT_NE(rows[37].find("Message 34"), std::string::npos) << rows[37];
  EXPECT_EQ(rows[38].find("Message"), std::string::npos) << rows[38];
}

// Below 80 x 25 the screen cannot be seen: keys but Esc are skipped,
// and Esc ends the program without the question; the message marked in
// the folder stays marked instead of being removed unasked.
TEST(MainLoopWindow, EscInATooSmallWindowLeavesWithoutAQuestion) {
  LoopFixture f;
  f.WriteFolder(Mails(3));
  ScriptedTerminal& terminal = f.scripted.terminal;
  std::vector<std::string> screens;
  terminal.onReadKey = [&](const Console& console) { screens.push_back(ScreenText(console)); };
  terminal.Queue({kF8, CharKey('y')});
  terminal.QueueResize(60, 20);
  terminal.Queue({kF8, kEscKey});
  f.Run(FolderKind::kFolder, "VUD\\MAIN.VUD", {});
  EXPECT_EQ(f.exitCode, 0);
  EXPECT_NE(f.program.farewell.find("Thanks for using"), std::string::npos);
  int questions = 0;
  for (const std::string& screen : screens) {
    questions += screen.find("Are you sure?") != std::string::npos;
    EXPECT_EQ(screen.find("quit?"), std::string::npos);
  }
  EXPECT_EQ(questions, 1);  // the F8 before the window shrank
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), FolderBytes(Mails(3)));
}

// A hang-up while a key is awaited, in a dialog or in the list: the
// new-mail flags are written, the temporary files erased, nothing is asked
// and messages marked in a folder stay as they are.
TEST(MainLoopHangUp, KeepsTheFlagsAndErasesTheTempFilesWithoutAsking) {
  struct {
    const char* what;
    std::vector<KeyState> keys;  // the hang-up comes when the next key is wanted
  } cases[] = {
      {"in the list", {kInsert}},
      {"at the quit question", {kInsert, kEscKey}},
      {"in a dialog", {kInsert, kF7, CharKey('x')}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopFixture f;
    f.WriteNewMail(Mails(3));
    const int keyCount = static_cast<int>(c.keys.size());
    f.scripted.terminal.onReadKey = [&](const Console&) {
      if (f.scripted.terminal.keysRead == keyCount) throw HangUp{SIGHUP};
    };
    f.scripted.terminal.keys.assign(c.keys.begin(), c.keys.end());
    EXPECT_THROW(f.Run(FolderKind::kNewMail, "CNM\\", {}), HangUp);
    EXPECT_FALSE(f.dir.HasFileBeginning("$-mail-"));
    EXPECT_FALSE(f.dir.HasFileBeginning("$$mail$$"));
    const std::string index = f.dir.Read("CNMFILES.IDX");
    ASSERT_EQ(index.size(), 3u * 14u);
    EXPECT_EQ(index[13] & 0x80, 0x80) << "the first message stays selected";
    EXPECT_TRUE(f.program.farewell.empty());
  }

  LoopFixture g;
  g.WriteFolder(Mails(3));
  g.scripted.terminal.onReadKey = [&](const Console&) {
    if (g.scripted.terminal.keysRead == 2) throw HangUp{SIGTERM};
  };
  g.scripted.terminal.Queue({kF8, CharKey('Y')});
  const std::string folder = g.dir.Read("VUD/MAIN.VUD");
  EXPECT_THROW(g.RunFolder({}), HangUp);
  EXPECT_EQ(g.dir.Read("VUD/MAIN.VUD"), folder);
  g.scripted.terminal.onReadKey = nullptr;
  g.RunFolder({});  // opened again: the index keeps the mark
  EXPECT_EQ(g.RecordAt(0).deleted, 1);
}

TEST(MainLoopToggles, FileOrderAndViewToggles) {
  std::vector<Mail> mails = Mails(4);
  // The file now holds the dates 4, 2, 3 and 1 January. Date order therefore starts with message
  // 3, while file order still starts with message 0.
  std::swap(mails[0].date, mails[3].date);  // the newest first in the file
  LoopFixture f;
  f.WriteFolder(mails);
  f.RunFolder({CharKey('n'), CharKey('t'), CharKey('s')});
  EXPECT_TRUE(f.view().ShowAddresses);
  EXPECT_TRUE(f.view().ShowRecipients);
  EXPECT_FALSE(f.view().ShowBodySize);
  EXPECT_EQ(f.RecordAt(0).subject.str(), "Message 3");  // date order: oldest first
  LoopFixture g;
  g.WriteFolder(mails);
  g.RunFolder({CharKey('i')});
  EXPECT_FALSE(g.program.store.list.DateOrderActive);
  EXPECT_EQ(g.RecordAt(0).subject.str(), "Message 0");
}

std::string Repeated(char c, int n) {
  return std::string(static_cast<std::size_t>(n), c);
}

// A HIX digest of two articles, as the publisher sends it.
Mail HixDigest() {
  Mail mail;
  mail.from = "HIX <hix@hix.tarnwick.example>";
  mail.subject = "HIX TEST 1234";
  mail.date = "Sat, 1 Jan 2000 12:00:00 +0100";
  return mail;
}

std::string HixBody() {
  // Three separators enclose the two articles. The preamble before the first one is no article, so
  // the opened digest lists two entries.
  const std::string separator = Repeated('=', 55);
  return "Preamble of the digest\n\n" + separator + "\n" +
         "Felado : Kovacs Anna [anna@example.org]\nTemakor: First topic ( 3 sor )\n"
         "Idopont: Mon, 12 Jan 1998 10:20:30 +0100\n\nline 1\nline 2\nline 3\n\n" +
         separator + "\n" +
         "Felado : Bob\nTemakor: Second topic ( 1 sor )\nIdopont: Tue, 13 Jan 1998 10:20:30 +0100\n"
         "\nonly line\n\n" +
         separator + "\n\n";
}

TEST(MainLoopDigest, EnterOpensTheDigestAndEscReturns) {
  std::vector<Mail> mails = Mails(4);
  LoopFixture f;
  std::string bytes = FolderBytes({mails[0], mails[1], HixDigest(), mails[3]});
  const std::string digestText = MessageText(HixDigest(), "\n");
  bytes.replace(bytes.find(digestText), digestText.size(), digestText + HixBody());
  f.dir.Write("VUD/MAIN.VUD", bytes);
  // The digest is dated between the first two messages: list position 1.
  f.RunFolder({kDown, kEnterKey});
  EXPECT_EQ(f.program.store.shown.CurrentKind, FolderKind::kHix);
  EXPECT_EQ(f.program.digest.state, DigestState::kShown);
  ASSERT_EQ(f.program.store.list.ListCount, 2);
  EXPECT_EQ(f.RecordAt(0).subject.str(), "First topic");
  EXPECT_EQ(f.RecordAt(1).from.str(), "Bob");

  LoopFixture g;
  g.dir.Write("VUD/MAIN.VUD", bytes);
  g.RunFolder({kDown, kEnterKey, kDown, kEscKey});
  EXPECT_EQ(g.program.store.shown.CurrentKind, FolderKind::kFolder);
  EXPECT_EQ(g.program.digest.state, DigestState::kOrdinaryList);
  EXPECT_EQ(g.view().ListCursor, 1);
  EXPECT_EQ(g.RecordAt(1).subject.str(), "HIX TEST 1234");
  EXPECT_EQ(g.RecordAt(1).status & 1, 1);  // read

  // Entered from file order, Esc comes back in file order to the digest,
  // not to the row number in date order, where another message stands.
  LoopFixture k;
  k.dir.Write("VUD/MAIN.VUD", bytes);
  k.RunFolder({CharKey('I'), kDown, kDown, kEnterKey, kDown, kEscKey});
  EXPECT_EQ(k.program.digest.state, DigestState::kOrdinaryList);
  EXPECT_FALSE(k.program.store.list.DateOrderActive);
  EXPECT_EQ(k.view().ListCursor, 2);
  EXPECT_EQ(k.RecordAt(2).subject.str(), "HIX TEST 1234");

  // Inside the digest, an article from the publisher is no digest of its own.
  LoopFixture h;
  std::string nested = bytes;
  nested.replace(nested.find("Felado : Bob"), 12, "Felado : HIX");
  nested.replace(nested.find("Temakor: Second topic"), 0, "E-mail : hix@hix.tarnwick.example\n");
  h.dir.Write("VUD/MAIN.VUD", nested);
  h.RunFolder({kDown, kEnterKey, kDown, kEnterKey});
  EXPECT_EQ(h.program.store.shown.CurrentKind, FolderKind::kHix);
  EXPECT_EQ(h.program.digest.state, DigestState::kShown);
  EXPECT_EQ(h.program.digest.SavedKind, FolderKind::kFolder);
  EXPECT_EQ(h.RecordAt(1).from.str(), "<hix@hix.tarnwick.example> HIX");
}

TEST(MainLoopExternal, ViewerAndEditorGetTheMessage) {
  LoopFixture f("VIEWER=myviewer\r\nEDITOR=myeditor\r\n");
  f.WriteFolder(Mails(2));
  f.RunFolder({kCtrlEnterKey, kDown, ScanKey(scan::kF4)});
  ASSERT_EQ(f.scripted.processes.commands.size(), 2u);
  const auto& view = f.scripted.processes.commands[0];
  ASSERT_EQ(view.size(), 3u);
  EXPECT_EQ(view[0], "/bin/sh");
  EXPECT_EQ(view[1], "-c");
  EXPECT_EQ(view[2].rfind("myviewer '", 0), 0u) << view[2];
  EXPECT_EQ(f.scripted.processes.commands[1][2].rfind("myeditor '", 0), 0u);
  // The work file holds the second message with CR LF line ends.
  const std::string work = f.dir.Read(f.program.temps.WorkFile1.str());
  EXPECT_EQ(work.rfind("Received: from gw", 0), 0u);
  EXPECT_NE(work.find("Subject: Message 1\r\n"), std::string::npos);
  EXPECT_EQ(f.RecordAt(0).status, 1);
  EXPECT_EQ(f.RecordAt(1).status, 1);
  EXPECT_EQ(f.scripted.terminal.events,
            (std::vector<std::string>{"suspend", "resume", "suspend", "resume"}));
}

// Ctrl+Enter on a folder message bigger than the viewer's buffer: the
// viewer reads it through a pipe as it is copied out of the folder, the
// same text it gets from the work file's copy with the external charset
// CWI-2.
TEST(MainLoopExternal, ABigFolderMessageReachesTheViewerAsItIsCopiedOut) {
  std::string folder = FolderBytes(Mails(1));
  std::string body;
  for (int i = 0; body.size() < 2u << 20; ++i) body += "line " + std::to_string(i) + " \xA0\n";
  folder.insert(folder.size() - 1, body);
  std::string viewed;
  bool throughPipe = false;
  const auto readHandedFile = [&](const std::vector<std::string>& argv) {
    const std::string& line = argv.back();
    const std::string path = line.substr(line.rfind(" '") + 2, line.size() - line.rfind(" '") - 3);
    throughPipe = std::filesystem::is_fifo(path);
    std::ifstream in(path, std::ios::binary);
    viewed.assign(std::istreambuf_iterator<char>(in), {});
  };
  LoopFixture cwi("VIEWER=myviewer\r\n");
  cwi.dir.Write("VUD/MAIN.VUD", folder);
  cwi.RunFolder({kCtrlEnterKey});
  std::string expected;
  for (const char c : cwi.dir.Read(cwi.program.temps.WorkFile1.str())) {
    if (c == '\n' && !expected.empty() && expected.back() == '\r') expected.pop_back();
    expected += c;
  }
  ASSERT_NE(expected.find("line 9 \xA0\n"), std::string::npos);

  LoopFixture f("VIEWER=myviewer\r\nEXTERNAL_CHARSET=UTF-8\r\n");
  f.dir.Write("VUD/MAIN.VUD", folder);
  f.scripted.processes.child = readHandedFile;
  f.RunFolder({kCtrlEnterKey});
  ASSERT_EQ(f.scripted.processes.commands.size(), 1u);
  EXPECT_TRUE(throughPipe);
  EXPECT_TRUE(Utf8ToCwi(viewed) == expected) << viewed.size() << " bytes viewed";
  EXPECT_EQ(f.RecordAt(0).status, 1);
}

TEST(MainLoopDigest, ADeletedNewMailDigestIsNotEntered) {
  LoopFixture f;
  Mail digest = HixDigest();
  f.dir.Write("CNM/1000.CNM", MessageText(digest, "\r\n"));
  // F8 erases the file at once; Enter then has no digest to open.
  f.Run(FolderKind::kNewMail, "CNM\\", {kF8, CharKey('Y'), kEnterKey, kCtrlEnterKey});
  EXPECT_EQ(f.program.store.shown.CurrentKind, FolderKind::kNewMail);
  EXPECT_EQ(f.program.digest.state, DigestState::kOrdinaryList);
  EXPECT_FALSE(f.dir.Exists("CNM/1000.CNM"));
  EXPECT_TRUE(f.scripted.processes.commands.empty());
}

// The box names the program that was tried, cut so that the box stays
// inside the screen; a program that ran is not reported, whatever its exit.
TEST(MainLoopExternal, AViewerThatCouldNotBeExecutedIsReportedByItsName) {
  const char* savedPager = std::getenv("PAGER");
  const std::string pagerBefore = savedPager ? savedPager : "";
  ::setenv("PAGER", "mypager -R", 1);
  const std::string longViewer = "viewer" + std::string(94, 'v');
  struct {
    const char* what;
    std::string viewer;
    int exitCode;
    std::string named;  // "" when no box is shown
  } cases[] = {
      {"own viewer", "noviewer", kNotExecuted, "noviewer"},
      {"the pager for the default", "HVIEW", kNotExecuted, "mypager -R"},
      {"a long setting cut to fit", longViewer, kNotExecuted, longViewer.substr(0, 73)},
      {"ran and exited 127", "noviewer", 127, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    LoopFixture f("VIEWER=" + c.viewer + "\r\n");
    f.scripted.processes.exitCode = c.exitCode;
    f.WriteNewMail(Mails(1));
    f.Run(FolderKind::kNewMail, "CNM\\", {kCtrlEnterKey});
    ASSERT_EQ(f.scripted.processes.commands.size(), 1u);
    EXPECT_NE(f.scripted.processes.commands[0][2].find("CNM/1000.CNM"), std::string::npos)
        << "the new-mail file itself: " << f.scripted.processes.commands[0][2];
    const Console& console = f.scripted.console();
    const std::string screen = ScreenText(console);
    if (c.named.empty()) {
      EXPECT_EQ(screen.find("could not be started"), std::string::npos) << screen;
      continue;
    }
    EXPECT_NE(screen.find("The viewer could not be started:"), std::string::npos) << screen;
    const std::string nameRow = ScreenRow(console, 14);
    const std::size_t at = nameRow.find(c.named);
    ASSERT_NE(at, std::string::npos) << nameRow;
    // The name ends inside the frame, and the frame lies inside the screen.
    const std::size_t after = nameRow.find_first_not_of(' ', at + c.named.size());
    ASSERT_NE(after, std::string::npos) << nameRow;
    EXPECT_EQ(nameRow[after], '|') << nameRow;
    const std::string topRow = ScreenRow(console, 10);
    EXPECT_EQ(topRow.find('+', topRow.find('+') + 1), after) << topRow;
  }
  if (savedPager) {
    ::setenv("PAGER", pagerBefore.c_str(), 1);
  } else {
    ::unsetenv("PAGER");
  }
}

// The selection counters always equal a recount of the records, whatever
// keys come. The check runs before every key is read.
TEST(MainLoopCounters, InvariantHoldsAfterEveryKey) {
  const KeyState choices[] = {kDown,        kUp,
                              kPgDn,        ScanKey(scan::kPgUp),
                              kInsert,      CharKey(' '),
                              kGreyPlus,    kGreyMinus,
                              kF8,          CharKey('Y'),
                              CharKey('Y'), CharKey('H'),
                              CharKey('I'), CharKey('N'),
                              CharKey('S'), kCtrlF7,
                              kCtrlEnd,     ScanKey(scan::kCtrlHome),
                              CharKey('X'), CharKey('e'),
                              kEnterKey,    ScanKey(scan::kRight)};
  std::vector<Mail> mails = Mails(45);
  for (std::size_t i = 0; i < mails.size(); i += 4) mails[i].subject += " e";
  WorkDir dir;
  dir.Write("darazo3.ini", "VIEWER=\r\n");  // Enter asks for a key instead of viewing
  dir.Write("VUD/MAIN.VUD", FolderBytes(mails));
  ScriptedPlatform scripted;
  Program program(scripted.platform);
  std::mt19937 random(12345);
  for (int i = 0; i < 600; ++i) {
    scripted.terminal.keys.push_back(choices[random() % std::size(choices)]);
  }
  long checks = 0;
  scripted.terminal.onReadKey = [&](const Console&) {
    MessageList& list = program.store.list;
    if (!list.ListFile.IsOpen()) return;
    ListCounters recount;
    SeekRecordNumber(list, 0);
    for (std::int32_t n = 0; n < list.ListCount; ++n) {
      const IndexRecord record = ReadRecord(list);
      if (record.selected) {
        ++recount.SelectedCount;
        recount.SelectedSize += record.size;
        recount.SelectedBodySize += record.bodySize;
      }
      if (record.deleted) ++recount.DeletedCount;
    }
    const ListCounters& kept = program.store.counters;
    ASSERT_EQ(kept.SelectedCount, recount.SelectedCount) << "after key " << checks;
    ASSERT_EQ(kept.SelectedSize, recount.SelectedSize);
    ASSERT_EQ(kept.SelectedBodySize, recount.SelectedBodySize);
    ASSERT_EQ(kept.DeletedCount, recount.DeletedCount);
    ++checks;
  };
  StartUp(program);
  program.TargetPath = "VUD\\MAIN.VUD";
  SelectFolderKind(program, FolderKind::kFolder);
  EXPECT_THROW(RunMainLoop(program), std::runtime_error);
  EXPECT_GT(checks, 500);
}

}  // namespace
}  // namespace tarnwick
