// Files that other programs damaged or changed under the program: indexes
// that are cut short, overlong, of a length no multiple of 294 or full of
// garbage, a folder that grows or shrinks while its list is shown, and lines
// of 100 000 characters in every text file the program reads.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "addressbook/address_book.h"
#include "maintenance/filters.h"
#include "platform/runtime_error.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "sending/composer.h"
#include "shell/folder_picker.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "shell/settings_file.h"
#include "store/index_builder.h"
#include "store/newmail.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const std::string kLongLine(100000, 'x');

std::string Message(int n, const std::string& extraHeader = "") {
  return extraHeader + "From: Anna <anna@example.org>\nSubject: Message " + std::to_string(n) +
         "\nDate: Mon, " + std::to_string(n + 1) + " Jan 2026 10:20:30 +0100\n\nBody " +
         std::to_string(n) + "\n";
}

std::string Folder(int messages) {
  std::string bytes("Main");
  bytes.resize(128, '\0');
  for (int i = 0; i < messages; ++i) bytes += Message(i) + "\x1A";
  return bytes;
}

// A scripted keyboard; child programs do nothing.
struct TestPlatform {
  TestPlatform() { SetTextMode(platform.console); }
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{}};
  class : public ProcessRunner {
   public:
    int Run(const std::vector<std::string>&) override { return 0; }
  } processes;
  Platform platform{terminal, clock, processes};
};

// A store showing a folder, mailbox or digest file of the working directory.
Store FileStore(FolderKind kind, const char* path, const char* index) {
  Store store;
  store.shown.CurrentKind = kind;
  store.shown.CurrentPath = path;
  store.shown.IsFolderList = true;
  store.shown.IndexPath = index;
  fs::remove(index);
  return store;
}

struct Session : TestPlatform {
  Program program{platform};

  std::string Screen() const { return ScreenText(platform.console); }
  // Starts on the folder and presses the keys; the run ends when they run out.
  void RunFolder(std::initializer_list<KeyState> keys) {
    Run(FolderKind::kFolder, "VUD\\MAIN.VUD", keys);
  }
  void Run(FolderKind kind, const char* path, std::initializer_list<KeyState> keys) {
    StartUp(program);
    program.TargetPath = path;
    SelectFolderKind(program, kind);
    terminal.Queue(keys);
    try {
      RunMainLoop(program);
    } catch (const std::runtime_error&) {
    }
  }
  std::vector<std::string> Subjects() {
    std::vector<std::string> subjects;
    MessageList& list = program.store.list;
    for (std::int32_t n = 0; n < list.ListCount; ++n) {
      subjects.push_back(ReadRecord(list, n).subject.str());
    }
    return subjects;
  }
  ~Session() { CloseList(program.store.list); }
};

const std::vector<std::string> kThree = {"Message 0", "Message 1", "Message 2"};

TEST(DamagedIndex, TheListShowsWhatTheFolderHolds) {
  // A good index of the three messages, made by a first opening.
  std::string goodIndex;
  {
    WorkDir dir;
    dir.Write("darazo3.ini", "FOLDER_DIR=VUD\\\r\n");
    dir.Write("VUD/MAIN.VUD", Folder(3));
    Session session;
    session.RunFolder({});
    ASSERT_EQ(session.Subjects(), kThree);
    CloseList(session.program.store.list);
    goodIndex = dir.Read("VUD/MAIN.IDX");
    ASSERT_EQ(goodIndex.size(), 3u * 294u);
  }
  struct {
    const char* what;
    std::string index;
    std::vector<std::string> subjects;
    bool warned;  // "Az IDX-file nagyobb mint a VUD !"
  } cases[] = {
      {"empty", "", kThree, false},
      {"cut in its last record", goodIndex.substr(0, 2 * 294 + 100), kThree, false},
      {"cut to one record", goodIndex.substr(0, 294), kThree, false},
      {"17 bytes of garbage after it", goodIndex + std::string(17, '\xff'), kThree, false},
      // A record that ends past the folder: it is reported, and the list
      // shows the records as they are.
      {"a record past the folder",
       goodIndex + std::string(294, '\x7f'),
       {"Message 0", "Message 1", "Message 2", std::string(80, '\x7f')},
       true},
      {"garbage of two records", std::string(2 * 294, '\x01'), {}, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    WorkDir dir;
    dir.Write("darazo3.ini", "FOLDER_DIR=VUD\\\r\n");
    dir.Write("VUD/MAIN.VUD", Folder(3));
    dir.Write("VUD/MAIN.IDX", c.index);
    Session session;
    bool warned = false;
    session.terminal.onReadKey = [&](const Console& console) {
      warned = warned ||
               ScreenText(console).find("Az IDX-file nagyobb mint a VUD !") != std::string::npos;
    };
    session.RunFolder({kEnterKey});
    EXPECT_EQ(warned, c.warned);
    if (!c.subjects.empty()) {
      EXPECT_EQ(session.Subjects(), c.subjects);
    }
    EXPECT_EQ(session.program.store.list.ListCount,
              CountRecords(session.program.store.list.ListFile));
  }
}

TEST(ChangedFolder, GrowingAndShrinkingWhileTheListIsShown) {
  WorkDir dir;
  dir.Write("darazo3.ini", "FOLDER_DIR=VUD\\\r\n");
  dir.Write("VUD/MAIN.VUD", Folder(3));
  Session session;
  // Another program appends a message before Ctrl+R, then cuts the folder
  // in the middle of its first message before F4 and another Ctrl+R.
  int keys = 0;
  bool warned = false;
  session.terminal.onReadKey = [&](const Console& console) {
    ++keys;
    if (keys == 2) dir.Write("VUD/MAIN.VUD", Folder(4));
    if (keys == 3) {
      EXPECT_EQ(session.Subjects().size(), 4u);
    }
    if (keys == 3) fs::resize_file(dir.path() / "VUD/MAIN.VUD", 150);
    warned =
        warned || ScreenText(console).find("Az IDX-file nagyobb mint a VUD !") != std::string::npos;
  };
  const KeyState ctrlR{0x12, 0x13};
  session.RunFolder({kDown, ctrlR, kF4, ctrlR, kEnterKey});
  EXPECT_GE(keys, 5) << "every key was read: nothing ended the program";
  EXPECT_TRUE(warned) << "the shrunk folder is reported";
}

// A directory that takes no change: read-only for an ordinary user; for
// root, who writes anywhere, made immutable. Undone when it goes.
class ReadOnlyDirectory {
 public:
  explicit ReadOnlyDirectory(fs::path path) : path_(std::move(path)) {
    if (::geteuid() == 0) {
      immutable_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    } else {
      fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
    }
  }
  ~ReadOnlyDirectory() {
    if (immutable_) {
      [[maybe_unused]] const int ignored =
          std::system(("chattr -i '" + path_.string() + "'").c_str());
    }
    fs::permissions(path_, fs::perms::owner_all);
  }
  // True when a new file cannot be made there.
  bool Holds() const {
    const fs::path probe = path_ / "probe";
    if (std::FILE* file = std::fopen(probe.c_str(), "w")) {
      std::fclose(file);
      fs::remove(probe);
      return false;
    }
    return true;
  }

 private:
  fs::path path_;
  bool immutable_ = false;
};

// The lists of a read-only mail directory are shown; erasing a message
// there is the access-denied run-time error, and nothing is erased.
TEST(ReadOnlyMail, ListsAreShownAndAnEraseIsARunTimeError) {
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  dir.Write("CNM/00000001.CNM", "From: a@b\r\nSubject: kept\r\n\r\nbody\r\n");
  ReadOnlyDirectory readOnly(dir.path() / "CNM");
  if (!readOnly.Holds()) GTEST_SKIP() << "no directory can be made read-only here";
  Session session;
  int error = 0;
  try {
    session.Run(FolderKind::kNewMail, "CNM\\", {kF8, CharKey('Y')});
  } catch (const RuntimeError& e) {
    error = e.code;
  }
  EXPECT_EQ(error, dos_error::kAccessDenied);
  EXPECT_TRUE(dir.Exists("CNM/00000001.CNM"));
  ASSERT_EQ(session.program.store.list.ListCount, 1);
  EXPECT_EQ(session.Subjects(), std::vector<std::string>{"kept"});
}

// A full disk while saving as text (F2): the write error is the run-time
// error of a failed write (101), raised, not ignored.
TEST(FullDisk, SavingAsTextIsAWriteError) {
  if (!fs::exists("/dev/full")) GTEST_SKIP() << "no /dev/full";
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\nSAVEFILE=/dev/full\r\n");
  dir.Write("CNM/00000001.CNM", "From: a@b\r\nSubject: kept\r\n\r\nbody\r\n");
  Session session;
  int error = 0;
  try {
    // F2, the name as offered, and A(ppend) to the file that exists.
    session.Run(FolderKind::kNewMail, "CNM\\", {ScanKey(scan::kF2), kEnterKey, CharKey('A')});
  } catch (const RuntimeError& e) {
    error = e.code;
  }
  EXPECT_EQ(error, dos_error::kDiskWrite);
  EXPECT_TRUE(dir.Exists("CNM/00000001.CNM"));
}

// A line of 100 000 characters is cut where the file's line is read, and
// the lines after it are read as ever; a filters file of 10 000 rules works.
TEST(LongLines, EveryTextFileReadsOnAfterALongLine) {
  WorkDir dir;
  TestPlatform test;
  ScriptedTerminal& terminal = test.terminal;
  Platform& platform = test.platform;
  ScreenNotices notices{platform};

  dir.Write("darazo3.ini", kLongLine + "\r\nFOLDER_DIR=LONG\\\r\nVIEWER=" + kLongLine + "\r\n");
  Settings settings;
  TempFiles temps;
  LoadSettings(platform, settings, temps);
  EXPECT_EQ(settings.FOLDER_DIR.view(), "LONG\\");
  EXPECT_EQ(settings.VIEWER.size(), 80u);

  dir.Write("folders.ini", "3 " + kLongLine + "\r\n0 CNM\\ New mail\r\n");
  const std::vector<FolderEntry> entries = ReadFolderList(platform, settings);
  ASSERT_FALSE(entries.empty());
  EXPECT_EQ(entries.back().description.view(), "New mail");

  dir.Write("ADDRBOOK/a.adr", kLongLine + "\r\nPat <pat@example.org>\r\n");
  const std::vector<std::string> book = ReadAddressBook(platform.files, "ADDRBOOK\\a.adr");
  ASSERT_EQ(book.size(), 2u);
  EXPECT_EQ(book[0].size(), 78u);
  EXPECT_EQ(book[1], "Pat <pat@example.org>");

  // A header line of 100 000 characters in a new-mail file, a folder and a
  // mailbox: the fields after it are still read.
  Store store;
  dir.Write("CNM/00000001.CNM", "X-Long: " + kLongLine + "\r\nSubject: after\r\n\r\nbody\r\n");
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = "CNM\\";
  EXPECT_EQ(ReadNewMailFile(platform, store, "00000001.CNM", 0).subject.view(), "after");

  const std::string header = "X-Long: " + kLongLine + "\n";
  std::string folder("Main");
  folder.resize(128, '\0');
  const struct {
    FolderKind kind;
    std::string bytes;
  } stores[] = {
      {FolderKind::kFolder, folder + Message(0, header) + "\x1A" + Message(1) + "\x1A"},
      {FolderKind::kMailbox, "From a@b Mon Jan 12 10:20:30 2026\n" + Message(0, header) +
                                 "\nFrom a@b Mon Jan 12 10:20:30 2026\n" + Message(1)},
  };
  for (const auto& s : stores) {
    SCOPED_TRACE(s.kind);
    dir.Write("F.VUD", s.bytes);
    Store built = FileStore(s.kind, "F.VUD", "F.IDX");
    BuildIndex(platform, notices, built);
    ASSERT_EQ(built.list.ListCount, 2);
    EXPECT_EQ(ReadRecord(built.list, 0).subject.view(), "Message 0");
    CloseList(built.list);
  }

  // A filters file of a 100 000-character line and 10 000 rules that match
  // nothing before the one that files both messages of the folder.
  std::string filters = kLongLine + "\r\n";
  for (int i = 0; i < 10000; ++i) filters += "nomatch" + std::to_string(i) + " NONE.VUD\r\n";
  dir.Write("filters.ini", filters + "message ARCHIVE.VUD\r\n");
  dir.Write("ARCHIVE.VUD", folder);
  dir.Write("F.VUD", stores[0].bytes);
  Store filtered = FileStore(FolderKind::kFolder, "F.VUD", "F.IDX");
  BuildIndex(platform, notices, filtered);
  terminal.Queue({kEscKey});
  ApplyFilters(platform, filtered, settings);
  const std::string archive = dir.Read("ARCHIVE.VUD");
  EXPECT_NE(archive.find("Subject: Message 0"), std::string::npos);
  EXPECT_NE(archive.find("Subject: Message 1"), std::string::npos);
  EXPECT_FALSE(dir.Exists("NONE.VUD"));
  CloseList(filtered.list);
}

// The composer's own files: an alias line is cut to 255 characters, a
// signature or tagline line to 64 KB, and the lines after them are read.
TEST(LongLines, AliasSignatureAndTaglineFilesReadOnAfterALongLine) {
  WorkDir dir;
  TestPlatform test;
  Platform& platform = test.platform;
  Settings settings;
  dir.Write("aliases.adr",
            kLongLine + "\r\nanna " + kLongLine + "\r\nbela Kovacs Bela <bela@example.hu>\r\n");
  EXPECT_EQ(CompleteAddress(platform.files, settings, "bela"), "Kovacs Bela <bela@example.hu>");
  EXPECT_EQ(CompleteAddress(platform.files, settings, "anna"), std::string(250, 'x'));

  const std::string kept(64 * 1024, 'x');
  dir.Write("SIG.TXT", kLongLine + "\r\n%tagline\r\n-- Anna\r\n");
  dir.Write("TAGS.TXT", "\r\n" + kLongLine + "\r\n");
  settings.SIGNFILE = "SIG.TXT";
  settings.TAGLINES = "TAGS.TXT";
  {
    TextWriter work(OpenFile(platform.files, "WORK.TXT", OpenMode::kCreate));
    AppendSignature(platform, settings, work);
    work.Close();
  }
  EXPECT_EQ(dir.Read("WORK.TXT"), kept + "\r\n" + kept + "\r\n-- Anna\r\n");
}

// Inputs far beyond what the reader holds at a time: each is indexed in one
// pass, whatever its shape, and produces the records its layout makes.
TEST(BigInput, HugeLinesHeadersAndDigestsWithoutSeparators) {
  WorkDir dir;
  TestPlatform test;
  Platform& platform = test.platform;
  ScreenNotices notices{platform};

  std::string manyHeaders;
  manyHeaders.reserve(6000000);
  for (int i = 0; i < 1000000; ++i) manyHeaders += "X: y\n";
  std::string header("Main");
  header.resize(128, '\0');
  const std::string from = "From a@b Mon Jan 12 10:20:30 2026\n";
  const struct {
    const char* what;
    FolderKind kind;
    std::string bytes;
    std::int32_t records;
    std::string firstSubject;
  } cases[] = {
      {"a folder message of one 50 MB line", FolderKind::kFolder,
       header + "Subject: big\n\n" + std::string(50 << 20, 'z') + "\n\x1A" + Message(1) + "\x1A", 2,
       "big"},
      {"a message of a million header lines", FolderKind::kMailbox,
       from + manyHeaders + "Subject: late\n\nbody\n" + from + Message(1), 2, "late"},
      // A digest's preamble that never ends holds no article.
      {"a HIX digest whose separators never come", FolderKind::kHix,
       "HIX digest\n" + std::string(2 << 20, '=') + "\n" + manyHeaders, 0, ""},
      {"a coder_hu digest whose separators never come", FolderKind::kCoderHu,
       "coder_hu\n**********\n" + manyHeaders, 0, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    dir.Write("F.VUD", c.bytes);
    Store store = FileStore(c.kind, "F.VUD", "F.IDX");
    BuildIndex(platform, notices, store);
    EXPECT_EQ(store.list.ListCount, c.records);
    if (c.records > 0 && !c.firstSubject.empty()) {
      EXPECT_EQ(ReadRecord(store.list, 0).subject.view(), c.firstSubject);
    }
    CloseList(store.list);
  }
}

}  // namespace
}  // namespace tarnwick
