/*
 * Drives the address picker with scripted keys over real book files in a working directory, and
 * checks the pick, the screens, the files and the recorded editor commands. The keys go into the
 * terminal before the call, because PickAddress runs its whole dialog, book list and then address
 * list, before it returns. A return of false means that nothing was picked, also after a book or
 * an address was added. A test that needs another round calls the picker again on the same
 * fixture, while each table case builds a new one so that files and picks do not carry over.
 */
#include "addressbook/address_book.h"

#include <gtest/gtest.h>

#include <stdexcept>

#include "platform/codepage.h"
#include "screen/scripted_terminal.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// Child programs: records every command line.
class RecordingRunner final : public ProcessRunner {
 public:
  // Starts nothing and reports exit code 0, so the caller goes on as if the program had ended
  // well.
  int Run(const std::vector<std::string>& argv) override {
    commands.push_back(argv);
    return 0;
  }
  std::vector<std::vector<std::string>> commands;
};

// The order of the members matters: platform is built from the terminal, clock and processes above
// it, and context from the members above it. The picker writes its result through context into
// picked.
struct BookFixture {
  WorkDir dir;
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{}};
  RecordingRunner processes;
  Platform platform{terminal, clock, processes};
  Settings settings;
  Store store;
  ListView view;
  // A marker no book contains: a picker that ends without a pick must leave it as it is.
  PickedAddress picked = "before";
  AddressBookContext context{platform, settings, store, view, picked};

  BookFixture() {
    SetTextMode(platform.console);
    platform.externalCharsetIsCwi = true;
    settings.COMMAND = "/bin/sh";
    settings.EDITOR = "nano";
    // Only Anna and bob are entries here: the ";" line and the empty line are not offered, so one
    // Down from Anna reaches bob.
    dir.Write("ADDRBOOK/friends.adr",
              "; friends from school\r\nAnna <anna@example.org>\r\n\r\nbob@example.net\r\n");
    dir.Write("ADDRBOOK/work.ADR", "Chief <chief@work.example>\r\n");
  }

  // Puts one message from the sender in the shown list.
  void ListMessageFrom(std::string_view from) {
    store.list.ListFile = OpenFile(platform.files, "list.tmp", OpenMode::kCreate);
    IndexRecord record;
    record.from = from;
    WriteRecord(store.list, record);
    // The count is set by hand to match the one record just written; at 0 the list would count as
    // empty and no sender would be offered.
    store.list.ListCount = 1;
  }

  // Keys queued earlier are used first, then these. Both directions are checked: a picker that
  // ends too soon leaves keys over and fails here, and one that wants more finds the script at its
  // end.
  bool Pick(std::initializer_list<KeyState> keys) {
    terminal.Queue(keys);
    const bool result = PickAddress(context);
    EXPECT_TRUE(terminal.keys.empty()) << "keys left over";
    return result;
  }
};

TEST(PickAddress, PicksAnEntryOfTheChosenBook) {
  struct Case {
    const char* comment;
    std::vector<KeyState> keys;
    bool picked;
    std::string address;
  } cases[] = {
      {"Enter, Enter: the first entry; the comment is not offered",
       {kEnterKey, kEnterKey},
       true,
       "Anna <anna@example.org>"},
      {"the empty line is skipped too", {kEnterKey, kDown, kEnterKey}, true, "bob@example.net"},
      {"Esc in the book list picks nothing", {kEscKey}, false, "before"},
      {"Esc in the address list goes back to the book list",
       {kEnterKey, kEscKey, kDown, kEnterKey, kEnterKey},
       true,
       "Chief <chief@work.example>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    BookFixture f;
    for (const KeyState& key : c.keys) f.terminal.keys.push_back(key);
    EXPECT_EQ(PickAddress(f.context), c.picked);
    EXPECT_TRUE(f.terminal.keys.empty());
    EXPECT_EQ(f.picked, c.address);
  }
}

TEST(PickAddress, HotkeysFindTheirBooksCaseBlind) {
  BookFixture f;
  f.dir.Write("ADDRBOOK/self.adr", "me@home.example\r\n");
  f.dir.Write("ADDRBOOK/A.ADR", "first@a.example\r\n");
  // A decoy: a hotkey that matched only the start of the name could open this book for "A".
  f.dir.Write("ADDRBOOK/AB.ADR", "; the hotkey wants the exact name\r\nab@a.example\r\n");
  EXPECT_TRUE(f.Pick({CharKey('s'), kEnterKey}));
  EXPECT_EQ(f.picked, "me@home.example");
  EXPECT_TRUE(f.Pick({CharKey('A'), kEnterKey}));
  EXPECT_EQ(f.picked, "first@a.example");
}

// A book written in UTF-8 is shown and picked as written; a line in the
// old code page is read as CWI-2; both come back in UTF-8, and the cut at
// 78 counts characters.
TEST(PickAddress, Utf8AndCodePageBooksGiveUtf8) {
  BookFixture f;
  // "Łukasz " has 7 characters, and with 70 "y" that makes 77, so the first "ą" is the 78th and
  // last one kept. Counted in bytes, "Ł" takes two, and a cut at 78 would fall just before the
  // "ą".
  const std::string polish = "Łukasz " + std::string(70, 'y') + "ąęść <l@example.pl>";
  f.dir.Write("ADDRBOOK/a.adr", "Kovács Árpád <arpad@example.hu>\r\n" + Cwi("Kiss Béla <b@x.hu>") +
                                    "\r\n" + polish + "\r\n");
  std::string shown;
  f.terminal.onReadKey = [&](const Console& console) {
    // Screens are added up, not replaced, since the callback also runs for keys read while the
    // book list is up.
    for (int row = 0; row < kScreenRows; ++row) shown += RowText(console, row) + "\n";
  };
  EXPECT_TRUE(f.Pick({kEnterKey, kEnterKey}));
  EXPECT_EQ(f.picked, "Kovács Árpád <arpad@example.hu>");
  EXPECT_NE(shown.find("Kovács Árpád <arpad@example.hu>"), std::string::npos) << shown;
  EXPECT_NE(shown.find("Kiss Béla <b@x.hu>"), std::string::npos) << shown;
  EXPECT_TRUE(f.Pick({kEnterKey, kDown, kEnterKey}));
  EXPECT_EQ(f.picked, "Kiss Béla <b@x.hu>");
  EXPECT_TRUE(f.Pick({kEnterKey, kDown, kDown, kEnterKey}));
  EXPECT_EQ(f.picked, "Łukasz " + std::string(70, 'y') + "ą");
}

TEST(PickAddress, LongEntriesAreCutAndEmptyBooksGiveTheEmptyText) {
  BookFixture f;
  // The entry is 6 + 100 + 13 = 119 characters long, so the cut at 78 leaves "List <" and 72 "x",
  // without the closing bracket.
  const std::string longEntry = "List <" + std::string(100, 'x') + "@example.org>";
  f.dir.Write("ADDRBOOK/a.adr", longEntry + "\r\n");
  f.dir.Write("ADDRBOOK/b.adr", "; only a comment\r\n\r\n");
  EXPECT_TRUE(f.Pick({kEnterKey, kEnterKey}));
  EXPECT_EQ(f.picked, longEntry.substr(0, 78));
  EXPECT_TRUE(f.Pick({kDown, kEnterKey, kEnterKey}));
  // Enter in a book without entries still counts as a pick, and its empty text replaces the
  // address picked before.
  EXPECT_EQ(f.picked, "");
}

TEST(PickAddress, NoBookFound) {
  BookFixture f;
  std::filesystem::remove_all(f.dir.path() / "ADDRBOOK");
  std::string screen;
  f.terminal.onReadKey = [&](const Console& console) { screen = ScreenText(console); };
  EXPECT_FALSE(f.Pick({CharKey('x')}));
  EXPECT_NE(screen.find("No address book found"), std::string::npos);
  EXPECT_EQ(f.picked, "before");
}

// The directory is searched again when the address list is left with Esc.
TEST(PickAddress, TheBookListIsReadAfresh) {
  BookFixture f;
  f.terminal.onReadKey = [&](const Console&) {
    // The new book is written after the first book list was read, so End can land on it only when
    // Esc has the directory searched again; on the old list End would give work.ADR.
    if (f.terminal.keysRead == 1) f.dir.Write("ADDRBOOK/zoo.adr", "keeper@zoo.example\r\n");
  };
  EXPECT_TRUE(f.Pick({kEnterKey, kEscKey, kEnd, kEnterKey, kEnterKey}));
  EXPECT_EQ(f.picked, "keeper@zoo.example");
}

TEST(AddBook, InsertMakesAnEmptyBookAndOverwritesOnlyOnYes) {
  struct Case {
    const char* comment;
    std::string name;
    std::vector<KeyState> answer;
    std::string friendsAfter;
  } cases[] = {
      {"a new name", "family", {}, ""},
      {"an existing name, N", "FRIENDS", {CharKey('n')}, "unchanged"},
      {"an existing name, Y", "friends", {CharKey('y')}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    BookFixture f;
    // Read before the picker runs, as the text that "unchanged" in the table stands for.
    const std::string friends = f.dir.Read("ADDRBOOK/friends.adr");
    f.terminal.Queue({kInsert});
    f.terminal.Type(c.name);
    f.terminal.Queue({kEnterKey});
    // Only a name that exists, in whatever case, brings up the question, so the new name has no
    // answer key.
    for (const KeyState& key : c.answer) f.terminal.keys.push_back(key);
    EXPECT_FALSE(PickAddress(f.context));
    EXPECT_TRUE(f.terminal.keys.empty());
    if (c.name == "family") {
      EXPECT_TRUE(f.dir.Exists("ADDRBOOK/family.ADR"));
      EXPECT_EQ(f.dir.Read("ADDRBOOK/family.ADR"), "");
      EXPECT_EQ(f.dir.Read("ADDRBOOK/friends.adr"), friends);
    } else {
      EXPECT_EQ(f.dir.Read("ADDRBOOK/friends.adr"),
                c.friendsAfter == "unchanged" ? friends : c.friendsAfter);
    }
  }
}

TEST(AddBook, NewBookIsListedNextTime) {
  BookFixture f;
  f.terminal.Queue({kInsert});
  f.terminal.Type("zz");
  f.terminal.Queue({kEnterKey});
  EXPECT_FALSE(PickAddress(f.context));
  std::string screen;
  // Set only now, so that the screen comes from the second call and not from the one that made the
  // book.
  f.terminal.onReadKey = [&](const Console& console) { screen = ScreenText(console); };
  EXPECT_FALSE(f.Pick({kEscKey}));
  EXPECT_NE(screen.find(" ZZ.ADR"), std::string::npos) << screen;
}

TEST(AddBook, F4OpensTheHighlightedBookInTheEditor) {
  BookFixture f;
  EXPECT_FALSE(f.Pick({kDown, kF4}));
  ASSERT_EQ(f.processes.commands.size(), 1u);
  // This refers into commands, which grows with the next F4 and may then move its elements; after
  // the second Pick the entry is looked up anew.
  const std::vector<std::string>& argv = f.processes.commands[0];
  ASSERT_FALSE(argv.empty());
  // The editor and the book stand together in the last argument, as one command line for the shell
  // set in COMMAND.
  EXPECT_NE(argv.back().find("nano"), std::string::npos) << argv.back();
  EXPECT_NE(argv.back().find("work.ADR"), std::string::npos) << argv.back();

  // F4 in the address list edits the open book.
  EXPECT_FALSE(f.Pick({kEnterKey, kF4}));
  ASSERT_EQ(f.processes.commands.size(), 2u);
  EXPECT_NE(f.processes.commands[1].back().find("friends.adr"), std::string::npos);
}

TEST(AddAddress, InsertAppendsStartingFromTheCursorSender) {
  struct Case {
    const char* comment;
    bool listHasMessage;
    std::vector<KeyState> keys;  // after the first text is shown
    std::string appended;
  } cases[] = {
      {"the sender as it stands", true, {kEnterKey}, "Carol <carol@example.com>\r\n"},
      {"End, then more text",
       true,
       {kEnd, CharKey('!'), kEnterKey},
       "Carol <carol@example.com>!\r\n"},
      {"an empty list starts empty",
       false,
       {CharKey('d'), CharKey('@'), CharKey('e'), kEnterKey},
       "d@e\r\n"},
      {"Esc appends nothing", true, {kEscKey}, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    BookFixture f;
    if (c.listHasMessage) f.ListMessageFrom("Carol <carol@example.com>");
    const std::string before = f.dir.Read("ADDRBOOK/work.ADR");
    f.terminal.Queue({kDown, kEnterKey, kInsert});
    for (const KeyState& key : c.keys) f.terminal.keys.push_back(key);
    EXPECT_FALSE(PickAddress(f.context));
    EXPECT_TRUE(f.terminal.keys.empty());
    // The whole file is compared, so the old lines must stay byte for byte and the new one must
    // come last with its line end.
    EXPECT_EQ(f.dir.Read("ADDRBOOK/work.ADR"), before + c.appended);
  }
}

// A book whose last line has no line end keeps that line whole.
TEST(AddAddress, ALastLineWithoutItsEndStaysWhole) {
  BookFixture f;
  f.dir.Write("ADDRBOOK/work.ADR", "Chief <chief@work.example>");
  f.terminal.Queue({kDown, kEnterKey, kInsert});
  f.terminal.Type("new@work.example");
  EXPECT_FALSE(f.Pick({kEnterKey}));
  // A line end is put in before the new entry; without it the two addresses would become one line.
  EXPECT_EQ(f.dir.Read("ADDRBOOK/work.ADR"), "Chief <chief@work.example>\r\nnew@work.example\r\n");
  EXPECT_TRUE(f.Pick({kDown, kEnterKey, kDown, kEnterKey}));
  EXPECT_EQ(f.picked, "new@work.example");
}

// F3 in an input dialog of the list (here the search dialog) runs the
// picker, and the picked address replaces the text being edited; F3 on the
// list itself browses the books and keeps the pick.
TEST(AddressPickerInDialogs, F3PutsThePickedAddressIntoTheLine) {
  BookFixture f;
  // The settings and the mail must be in place before StartUp, since Program works with its own
  // settings and not with those of the fixture.
  f.dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  f.dir.Write("CNM/1.CNM", "From: a@b\r\nSubject: hi\r\n\r\nbody\r\n");
  Program program(f.platform);
  StartUp(program);
  // F7 opens the search, F3 the picker; Enter opens friends.adr, Down and Enter pick bob, and the
  // last Enter accepts the search text.
  f.terminal.Queue({kF7, kF3, kEnterKey, kDown, kEnterKey, kEnterKey});
  // F3 on the list is left with Esc, then a second search opens the picker and leaves it the same
  // way; neither may change the earlier pick.
  f.terminal.Queue({kF3, kEscKey, kF7, kF3, kEscKey, kEnterKey});
  EXPECT_THROW(RunMainLoop(program), std::runtime_error);  // the keys ran out
  EXPECT_TRUE(f.terminal.keys.empty());
  EXPECT_EQ(program.LastPickedAddress, "bob@example.net");
  // The second search: Esc in the book list keeps the text as it was.
  EXPECT_EQ(program.SearchText.str(), "bob@example.net");
}

}  // namespace
}  // namespace tarnwick
