/*
 * Checks the folder picker, from reading folders.ini to the list that F10 opens. ReadFolderList
 * turns the lines of that file into entries; PickFolder shows them and, when one is chosen, stores
 * it in TargetPath and TargetKind. Reading a mask line also sets FOLDER_DIR, the directory where
 * MakeNewFolder puts its files, so the order of these calls matters. Most tests call the functions
 * directly with queued keys, while the ChangeList tests go through StartUp and the main loop.
 */
#include "shell/folder_picker.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <stdexcept>

#include "screen/scripted_terminal.h"
#include "shell/main_loop.h"
#include "shell/settings_file.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// A folder file whose header holds the display name.
std::string FolderFile(std::string_view displayName) {
  std::string bytes(displayName);
  // resize pads a short name with NULs and would cut a long one, so the message begins at byte 128
  // either way.
  bytes.resize(128, '\0');
  return bytes + "From: a@b\n\nbody\n\x1A";
}

// Descriptions taken from a folder header keep their NUL padding, and comparing std::string counts
// those bytes. "Tiny" therefore has to be compared as 4 letters and 26 NULs.
std::string Padded(std::string_view name) {
  std::string text(name);
  text.resize(30, '\0');
  return text;
}

struct PickerFixture {
  WorkDir dir;
  ScriptedPlatform scripted;
  Program program{scripted.platform};

  PickerFixture() {
    // Most tests never call StartUp, so the fixture sets up the temporary files itself.
    program.temps = MakeTempFiles(program.settings);
    // The mixed case is deliberate input: masks must match without regard to case, and the entries
    // come in byte order, which puts Lists.VUD before copyself.vud because capitals sort first.
    // notes.txt must not match *.VUD.
    dir.Write("vud/main.vud", FolderFile("Main folder"));
    dir.Write("vud/copyself.vud", FolderFile("Sent mail"));
    dir.Write("vud/Lists.VUD", FolderFile("Mailing lists"));
    dir.Write("vud/notes.txt", "not a folder");
  }
  std::vector<FolderEntry> Read() { return ReadFolderList(scripted.platform, program.settings); }
  // Runs the command until the keys run out or it ends.
  template <typename Command>
  void Run(std::initializer_list<KeyState> keys, Command command) {
    // The keys go behind those a test has already queued, so a test can type text first and pass
    // only the closing keys here.
    scripted.terminal.Queue(keys);
    command();
    // A leftover key means that the command ended sooner than the test meant, for example after
    // one dialog instead of two.
    EXPECT_TRUE(scripted.terminal.keys.empty()) << "keys left over";
  }
};

// An expected entry. The kind is a plain number so that a line with an unknown kind, such as 12,
// can be compared through KindNumber.
struct Row {
  int kind;
  std::string path;
  std::string label;
  std::string description;
};

// A description written on the line is kept as it stands, with inner and trailing blanks and no
// padding; only names read from a folder header are 30 bytes long. A kind may be hexadecimal, as
// $5 is, and a line with a kind but no path gives no entry.
TEST(ReadFolderList, LinesBecomeEntries) {
  struct Case {
    const char* comment;
    std::string folderList;
    std::vector<Row> rows;
  } cases[] = {
      {"a mask without a description: the display names from the headers, 30 bytes",
       "2 VUD\\*.VUD\r\n",
       {{2, "VUD\\Lists.VUD", "LISTS.VUD", Padded("Mailing lists")},
        {2, "VUD\\copyself.vud", "COPYSELF.VUD", Padded("Sent mail")},
        {2, "VUD\\main.vud", "MAIN.VUD", Padded("Main folder")}}},
      {"a mask with a description: every folder carries it",
       "2 vud\\*.vud My folders\r\n",
       {{2, "vud\\Lists.VUD", "LISTS.VUD", "My folders"},
        {2, "vud\\copyself.vud", "COPYSELF.VUD", "My folders"},
        {2, "vud\\main.vud", "MAIN.VUD", "My folders"}}},
      {"a mask that matches nothing adds nothing", "2 VUD\\*.ZIP\r\n", {}},
      {"the other kinds: their labels, the path, the rest of the line as description",
       "0 CNM\\ New mails\r\n1 OUT\\ Outgoing  mail \r\n3 /var/mail/demo\r\n4 ~/mbox Old "
       "mail\r\n8 MSG\\ Messages\r\n12 X\\ What?\r\n",
       {{0, "CNM\\", "--CNM-Mail--", "New mails"},
        {1, "OUT\\", "--SMTPMAIL--", "Outgoing  mail "},
        {3, "/var/mail/demo", "--UNIX--", ""},
        {4, "~/mbox", "", "Old mail"},
        {8, "MSG\\", "--MSG-Dir--", "Messages"},
        {12, "X\\", "-Unknown-", "What?"}}},
      {"skipped: comments, empty lines, a word for the kind, a number alone",
       "; my folders\r\n\r\nfive CNM\\ x\r\n3\r\n$5 HIX.TXT Hex kind\n",
       {{5, "HIX.TXT", "--HIX--", "Hex kind"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    PickerFixture f;
    f.dir.Write("folders.ini", c.folderList);
    const std::vector<FolderEntry> entries = f.Read();
    // This must stop the test on a mismatch, since the loop below indexes both lists by the same
    // i.
    ASSERT_EQ(entries.size(), c.rows.size());
    for (std::size_t i = 0; i < entries.size(); ++i) {
      EXPECT_EQ(KindNumber(entries[i].kind), c.rows[i].kind) << i;
      EXPECT_EQ(entries[i].path.str(), c.rows[i].path) << i;
      EXPECT_EQ(entries[i].label.str(), c.rows[i].label) << i;
      EXPECT_EQ(entries[i].description.str(), c.rows[i].description) << i;
    }
  }
}

TEST(ReadFolderList, WithoutTheFileOnlyTheNewMailEntry) {
  PickerFixture f;
  f.program.settings.NEWMAIL = "MAIL\\IN\\";
  const std::vector<FolderEntry> entries = f.Read();
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_EQ(entries[0].kind, FolderKind::kNewMail);
  EXPECT_EQ(entries[0].path.str(), "MAIL\\IN\\");
  EXPECT_EQ(entries[0].label.str(), "--CNM-Mail--");
  EXPECT_EQ(entries[0].description.str(), "New mails");
}

TEST(ReadFolderList, TheFileIsFoundCaseBlind) {
  PickerFixture f;
  f.dir.Write("FOLDERS.INI", "1 OUT\\ Outbox\r\n");
  const std::vector<FolderEntry> entries = f.Read();
  ASSERT_EQ(entries.size(), 1u);
  // The label tells the file's own line from the fallback entry, which would be --CNM-Mail--.
  EXPECT_EQ(entries[0].label.str(), "--SMTPMAIL--");
}

TEST(ReadFolderList, ShortFolderFilesGiveWhatTheyHold) {
  PickerFixture f;
  f.dir.Write("small/tiny.vud", "Tiny");
  f.dir.Write("small/empty.vud", "");
  f.dir.Write("folders.ini", "2 small\\*.vud\r\n");
  const std::vector<FolderEntry> entries = f.Read();
  ASSERT_EQ(entries.size(), 2u);
  // empty.vud sorts before tiny.vud. With 0 and 4 bytes on disk, both descriptions are still
  // filled up to 30 with NULs.
  EXPECT_EQ(entries[0].description.str(), Padded(""));
  EXPECT_EQ(entries[1].description.str(), Padded("Tiny"));
}

TEST(ReadFolderList, AFolderThatCannotBeOpenedIsNotFound) {
  PickerFixture f;
  const std::filesystem::path locked = f.dir.path() / "vud" / "main.vud";
  std::filesystem::permissions(locked, std::filesystem::perms::none);
  // A user such as root can open the file in spite of its permissions; the case cannot be produced
  // then, so the test is skipped.
  if (std::ifstream(locked)) {
    GTEST_SKIP() << "the tests run with rights that pass over file permissions";
  }
  f.dir.Write("folders.ini", "2 VUD\\*.VUD Mine\r\n");
  const std::vector<FolderEntry> entries = f.Read();
  ASSERT_EQ(entries.size(), 3u);
  EXPECT_EQ(entries[2].label.str(), "MAIN.VUD");
  // The notice replaces even the description given on the line. main.vud is the last of the three
  // in byte order, hence index 2.
  EXPECT_EQ(entries[2].description.str(), "NOT FOUND!!!");
  EXPECT_EQ(entries[1].description.str(), "Mine");
}

// Every kind-2 line moves FOLDER_DIR, picked or not; a new folder goes there.
TEST(PickFolder, TheLastMaskDirectoryBecomesTheFolderDirectory) {
  PickerFixture f;
  f.dir.Write("other/x.vud", FolderFile("X"));
  f.dir.Write("folders.ini", "2 VUD\\*.VUD\r\n2 other\\*.vud\r\n");
  f.program.TargetPath = "CNM\\";
  f.Run({kEscKey}, [&] { EXPECT_FALSE(PickFolder(f.program)); });
  EXPECT_EQ(f.program.settings.FOLDER_DIR.str(), "other\\");
  EXPECT_EQ(f.program.TargetPath.str(), "CNM\\");  // Esc changes no target

  f.scripted.terminal.Queue({kEnterKey});
  f.scripted.terminal.Type("Archive 2026");
  f.scripted.terminal.Queue({kEnterKey});
  // The file name dialog starts with "newfold"; Enter keeps it.
  MakeNewFolder(f.program);
  EXPECT_TRUE(f.dir.Exists("other/newfold.vud"));
}

// Letter keys choose without moving the highlight first: c and M look for a folder by name, while
// N takes the first row whatever its kind, here a mailbox. For the unknown kind 12 Enter does not
// end the picker, so that case needs Esc as well.
TEST(PickFolder, KeysPickEntriesOrNothing) {
  struct Case {
    const char* comment;
    std::string folderList;
    std::vector<KeyState> keys;
    bool picked;
    std::string path;
    int kind;
  } cases[] = {
      {"Enter on the highlighted row",
       "0 CNM\\ New\r\n2 VUD\\*.VUD\r\n",
       {kDown, kEnterKey},
       true,
       "VUD\\Lists.VUD",
       2},
      {"c picks COPYSELF.VUD, found case-blind on disk",
       "0 CNM\\ New\r\n2 VUD\\*.VUD\r\n",
       {CharKey('c')},
       true,
       "VUD\\copyself.vud",
       2},
      {"M picks MAIN.VUD when there is no MAIN-P.VUD",
       "2 VUD\\*.VUD\r\n0 CNM\\ New\r\n",
       {CharKey('M')},
       true,
       "VUD\\main.vud",
       2},
      {"N picks the first row",
       "3 ~/mbox Mine\r\n2 VUD\\*.VUD\r\n",
       {kDown, CharKey('n')},
       true,
       "~/mbox",
       3},
      {"Insert is no choice", "2 VUD\\*.VUD\r\n", {kInsert}, false, "", 0},
      {"F4 is no choice", "2 VUD\\*.VUD\r\n", {kF4}, false, "", 0},
      {"the empty row of an empty picker names nothing",
       "; nothing here\r\n",
       {kEnterKey},
       false,
       "",
       0},
      {"a kind this version cannot open is refused",
       "12 X\\ Odd\r\n",
       {kEnterKey, kEscKey},
       false,
       "",
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.comment);
    PickerFixture f;
    f.dir.Write("folders.ini", c.folderList);
    // A known target set beforehand shows whether a refused or abandoned choice left it alone;
    // kNewMail is the kind numbered 0 that the last check expects.
    f.program.TargetPath = "before";
    f.program.TargetKind = FolderKind::kNewMail;
    for (const KeyState& key : c.keys) f.scripted.terminal.keys.push_back(key);
    EXPECT_EQ(PickFolder(f.program), c.picked);
    EXPECT_TRUE(f.scripted.terminal.keys.empty());
    EXPECT_EQ(f.program.TargetPath.str(), c.picked ? c.path : "before");
    EXPECT_EQ(KindNumber(f.program.TargetKind), c.picked ? c.kind : 0);
  }
}

TEST(PickFolder, ShowsLabelsAndDisplayNames) {
  PickerFixture f;
  f.dir.Write("folders.ini", "0 CNM\\ New mails\r\n2 VUD\\*.VUD\r\n");
  std::string screen;
  // The hook runs when a key is read, so it copies the screen while the picker is still up. After
  // PickFolder returns it may be gone.
  f.scripted.terminal.onReadKey = [&](const Console& console) { screen = ScreenText(console); };
  f.Run({kEscKey}, [&] { PickFolder(f.program); });
  EXPECT_NE(screen.find(" --CNM-Mail-- New mails"), std::string::npos) << screen;
  EXPECT_NE(screen.find(" COPYSELF.VUD Sent mail"), std::string::npos) << screen;
  // Labels fill a column of 12 characters, so MAIN.VUD is followed by four blanks and the one that
  // parts the columns.
  EXPECT_NE(screen.find(" MAIN.VUD     Main folder"), std::string::npos) << screen;
}

// A folder whose index holds its messages shows their count beside its
// name; a folder never opened (no index) and the other kinds show none.
TEST(PickFolder, ShowsTheMessageCountOfEachIndexedFolder) {
  PickerFixture f;
  // Three records of zeros are enough, so the count comes from the size of the index and not from
  // its contents. The folder file itself holds one message, yet 3 is shown.
  f.dir.Write("vud/main.idx", std::string(3 * kIndexRecordSize, '\0'));
  // An empty index must show 0, unlike Lists.VUD, which has no index and shows nothing.
  f.dir.Write("vud/copyself.idx", "");
  f.dir.Write("folders.ini", "0 CNM\\ New mails\r\n2 VUD\\*.VUD\r\n");
  std::string screen;
  f.scripted.terminal.onReadKey = [&](const Console& console) { screen = ScreenText(console); };
  f.Run({kEscKey}, [&] { PickFolder(f.program); });
  for (const char* row : {"|  --CNM-Mail-- New mails                            |",
                          "|  LISTS.VUD    Mailing lists                        |",
                          "|  COPYSELF.VUD Sent mail                          0 |",
                          "|  MAIN.VUD     Main folder                        3 |"}) {
    EXPECT_NE(screen.find(row), std::string::npos) << row << "\n" << screen;
  }
}

// The top frame names the list: a folder by the name in its header (by
// its file name when that is empty), a mailbox by its file name, a digest
// by the subject of the message it came in.
TEST(ShownListName, NamesEveryKindOfList) {
  PickerFixture f;
  f.dir.Write("vud/blank.vud", FolderFile(""));
  struct Case {
    FolderKind kind;
    const char* path;
    DigestState digestState;
    const char* name;
  } cases[] = {
      {FolderKind::kNewMail, "CNM\\", DigestState::kOrdinaryList, "New mail"},
      {FolderKind::kOutbox, "SMTP\\", DigestState::kOrdinaryList, "Outbox"},
      {FolderKind::kFolder, "vud/main.vud", DigestState::kOrdinaryList, "Main folder"},
      {FolderKind::kFolder, "vud/blank.vud", DigestState::kOrdinaryList, "blank.vud"},
      {FolderKind::kMailbox, "/home/mia/Mail/Számlák", DigestState::kOrdinaryList, "Számlák"},
      {FolderKind::kMessageDir, "OUT\\MSG\\", DigestState::kOrdinaryList, "MSG"},
      {FolderKind::kHix, "$-mail-.2", DigestState::kShown, "HIX TUDOMANY 1234"},
  };
  // The name is set for every case, so the ordinary lists also prove that it is ignored until the
  // digest state is kShown.
  f.program.digest.digestName = "HIX TUDOMANY 1234";
  for (const Case& c : cases) {
    f.program.store.shown.CurrentKind = c.kind;
    f.program.store.shown.CurrentPath = c.path;
    f.program.digest.state = c.digestState;
    EXPECT_EQ(ShownListName(f.program), c.name) << c.path;
  }
}

TEST(MakeNewFolder, WritesTheHeaderAndAnEmptyIndex) {
  PickerFixture f;
  f.scripted.terminal.Queue({kEnterKey});  // "newfold"
  f.scripted.terminal.Type("A display name of forty characters long!");
  f.scripted.terminal.Queue({kEnterKey});
  // No folder list has been read yet, so the folder goes to the directory FOLDER_DIR starts with,
  // vud.
  f.Run({}, [&] { MakeNewFolder(f.program); });
  const std::string header = f.dir.Read("vud/newfold.vud");
  ASSERT_EQ(header.size(), 128u);
  EXPECT_EQ(header.substr(0, 32), "A display name of forty characte");
  // The typed name has 40 characters and is cut to 32; the other 96 bytes of the 128-byte header
  // stay NUL.
  EXPECT_EQ(header.substr(32), std::string(96, '\0'));
  EXPECT_TRUE(f.dir.Exists("vud/newfold.idx"));
  EXPECT_EQ(f.dir.Read("vud/newfold.idx"), "");
  EXPECT_EQ(f.program.store.list.ListCount, 0);  // the shown list stays as it was

  // The picker shows the first 30 of the 32 characters.
  f.dir.Write("folders.ini", "2 VUD\\*.VUD\r\n");
  const std::vector<FolderEntry> entries = f.Read();
  // The three folders of the fixture and the new one, which sorts last.
  ASSERT_EQ(entries.size(), 4u);
  EXPECT_EQ(entries[3].label.str(), "NEWFOLD.VUD");
  EXPECT_EQ(entries[3].description.str(), "A display name of forty charac");
}

TEST(MakeNewFolder, AnExistingFolderIsReplacedOnlyOnYes) {
  struct Case {
    KeyState answer;
    bool replaced;
  } cases[] = {{CharKey('N'), false}, {kEnterKey, false}, {CharKey('Y'), true}};
  // Enter alone counts as no, so a folder cannot be lost by hurrying through the dialogs.
  for (const Case& c : cases) {
    PickerFixture f;
    const std::string old = f.dir.Read("vud/main.vud");
    // One record's worth of filler, so that an emptied index can be told from one left alone.
    f.dir.Write("vud/main.idx", std::string(294, 'x'));
    f.scripted.terminal.Type("main");
    f.scripted.terminal.Queue({kEnterKey});
    f.scripted.terminal.Type("Fresh");
    // The question comes after both dialogs: file name, Enter, display name, Enter, answer.
    f.Run({kEnterKey, c.answer}, [&] { MakeNewFolder(f.program); });
    // The existing file is found case-blind and kept under its own name.
    std::string fresh("Fresh");
    fresh.resize(128, '\0');
    // After a yes the file is the new header alone; the message it held is gone, and the index is
    // emptied with it.
    EXPECT_EQ(f.dir.Read("vud/main.vud"), c.replaced ? fresh : old);
    EXPECT_EQ(f.dir.Read("vud/main.idx").size(), c.replaced ? 0u : 294u);
  }
}

TEST(MakeNewFolder, EscInEitherDialogMakesNothing) {
  for (const bool atSecond : {false, true}) {
    PickerFixture f;
    // Enter accepts the offered file name, so the Esc that follows meets the display name dialog.
    // No file may exist before both are answered.
    if (atSecond) f.scripted.terminal.Queue({kEnterKey});
    f.Run({kEscKey}, [&] { MakeNewFolder(f.program); });
    EXPECT_FALSE(f.dir.Exists("vud/newfold.vud"));
  }
}

// F10 in the main loop: the picked folder becomes the shown list; Esc in the
// picker leaves the list as it was.
TEST(ChangeList, F10OpensThePickedListAndEscKeepsTheShownOne) {
  PickerFixture f;
  f.dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  f.dir.Write("CNM/1.CNM", "From: a@b\r\nSubject: new\r\n\r\nbody\r\n");
  f.dir.Write("folders.ini", "0 CNM\\ New mails\r\n2 VUD\\*.VUD\r\n");
  StartUp(f.program);
  // The first F10 is left with Esc, and the main loop must go on to read the second F10. M then
  // picks main.vud.
  f.scripted.terminal.Queue({ScanKey(scan::kF10), kEscKey, ScanKey(scan::kF10), CharKey('M')});
  EXPECT_THROW(RunMainLoop(f.program), std::runtime_error);  // the keys ran out
  EXPECT_EQ(f.program.store.shown.CurrentKind, FolderKind::kFolder);
  EXPECT_EQ(f.program.store.shown.CurrentPath.str(), "VUD\\main.vud");
  // FolderFile writes one message. main.vud had no index, so opening it built one, with the
  // extension in capitals.
  EXPECT_EQ(f.program.store.list.ListCount, 1);
  EXPECT_TRUE(f.dir.Exists("vud/main.IDX"));
}

// A mailbox where the user may make no file (the system's mail spool) is
// opened with its index in the list temporary file instead of beside it.
TEST(ChangeList, AMailboxInADirectoryWithoutWriteRightsIsListed) {
  PickerFixture f;
  f.dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  f.dir.Write("CNM/1.CNM", "From: a@b\r\nSubject: new\r\n\r\nbody\r\n");
  f.dir.Write("spool/demo",
              "From a@b Mon Jan 12 10:20:30 2026\nFrom: a@b\nSubject: one\n\nbody\n"
              "From c@d Mon Jan 12 11:20:30 2026\nFrom: c@d\nSubject: two\n\nbody\n");
  const std::filesystem::path spool = f.dir.path() / "spool";
  // Read and search rights let the mailbox be opened, but no file can be made beside it.
  std::filesystem::permissions(
      spool, std::filesystem::perms::owner_read | std::filesystem::perms::owner_exec);
  // Trying to create a file shows whether the missing write right has any effect for this user. If
  // the file can be made, the rights are restored and the test is skipped.
  const bool rightsCount = !std::ofstream(spool / "probe");
  if (!rightsCount) {
    std::filesystem::permissions(spool, std::filesystem::perms::owner_all);
    GTEST_SKIP() << "the tests run with rights that pass over directory permissions";
  }
  f.dir.Write("folders.ini", "3 " + spool.string() + "/demo Spool\r\n");
  StartUp(f.program);
  f.scripted.terminal.Queue({ScanKey(scan::kF10), kEnterKey});
  EXPECT_THROW(RunMainLoop(f.program), std::runtime_error);  // the keys ran out
  // Write rights come back before the checks, since the files in the directory cannot be removed
  // without them.
  std::filesystem::permissions(spool, std::filesystem::perms::owner_all);
  EXPECT_EQ(f.program.store.list.ListCount, 2);
  // The list has both messages, and its index path is the temporary file, so nothing was needed in
  // the spool directory.
  EXPECT_EQ(f.program.store.shown.IndexPath.str(), f.program.temps.ListTempFile.str());
  EXPECT_FALSE(f.dir.Exists("spool/demo.IDX"));
}

}  // namespace
}  // namespace tarnwick
