// Lists far longer than a screen, through the real main loop on a scripted
// keyboard: a new-mail directory of 100 000 files, a "folders.ini" and an
// address book of 10 000 lines in their pickers, and an attachment
// directory of 10 000 files in the composer's file list. Every row is
// reachable, the counts are whole, the new-mail flags survive a second
// start, and the file picked is the file sent. How fast they answer is the
// scale benchmark's business, not these tests'.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "screen/scripted_terminal.h"
#include "sending/encoders.h"
#include "shell/list_kinds.h"
#include "shell/main_loop.h"
#include "shell/program.h"
#include "store/records.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

constexpr KeyState kF10Key = ScanKey(scan::kF10);
constexpr KeyState kCtrlHomeKey = ScanKey(scan::kCtrlHome);
constexpr KeyState kXKey{'X', 0x2D};

// A program on a scripted keyboard that quits at the end of its keys. Child
// programs are not expected unless a runner for them is given.
struct Session {
  ScriptedTerminal terminal;
  FixedClock clock{CivilTime{}};
  NoChildPrograms noChildPrograms;
  Platform platform;
  Program program{platform};
  int exitCode = -1;

  explicit Session(ProcessRunner* childPrograms = nullptr)
      : platform(terminal, clock, childPrograms ? *childPrograms : noChildPrograms) {
    SetTextMode(platform.console);
  }

  // Starts on a list, presses the keys, then Esc and Y; returns the screen
  // shown before each key. onKey sees the program before each key, with
  // the number of keys taken so far.
  using KeyWatch = std::function<void(const Console&, std::size_t)>;
  std::vector<std::string> Run(FolderKind kind, const char* path, const std::vector<KeyState>& keys,
                               const KeyWatch& onKey = {}) {
    std::vector<std::string> screens;
    terminal.onReadKey = [&](const Console& console) {
      if (onKey) onKey(console, screens.size());
      screens.push_back(ScreenText(console));
    };
    StartUp(program);
    program.TargetPath = path;
    SelectFolderKind(program, kind);
    terminal.keys.assign(keys.begin(), keys.end());
    terminal.Queue({kEscKey, CharKey('Y')});
    exitCode = RunMainLoop(program);
    terminal.onReadKey = nullptr;
    EXPECT_TRUE(terminal.keys.empty()) << "keys left over";
    return screens;
  }
};

// One 0-based row of a screen as ScreenText returns it.
std::string Row(const std::string& screen, int row) {
  std::size_t at = 0;
  for (int i = 0; i < row; ++i) at = screen.find('\n', at) + 1;
  return screen.substr(at, screen.find('\n', at) - at);
}

// The message list header's fields: the number of selected messages, and
// the cursor position over the count, as "    1 / 100k".
std::string SelectedField(const std::string& screen) {
  return Row(screen, 1).substr(59, 5);
}
std::string PositionField(const std::string& screen) {
  return Row(screen, 1).substr(66, 12);
}

// --- 100 000 files in the new-mail directory ----------------------------------

constexpr int kNewMailFiles = 100000;

std::string NewMailName(int n) {
  char name[16];
  std::snprintf(name, sizeof name, "%08d.CNM", n);
  return name;
}

// A tiny file, written with one open, write and close: the directories of
// thousands of them are what the tests are about, not the making of them.
void WriteTinyFile(const fs::path& file, const std::string& text) {
  const std::string path = file.string();
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
  ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
  ASSERT_EQ(::write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
  ::close(fd);
}

void WriteNewMailFiles(const fs::path& directory, int files) {
  fs::create_directories(directory);
  for (int n = 0; n < files; ++n) {
    ASSERT_NO_FATAL_FAILURE(
        WriteTinyFile(directory / NewMailName(n), "From: s" + std::to_string(n) +
                                                      "@example.org\r\nSubject: Mail " +
                                                      std::to_string(n) + "\r\n\r\n"));
  }
}

struct ListedRecord {
  std::string fileName;
  std::string subject;
  bool selected;
  bool operator==(const ListedRecord&) const = default;
};

std::vector<ListedRecord> ListedRecords(MessageList& list) {
  std::vector<ListedRecord> records;
  for (std::int32_t n = 0; n < list.ListCount; ++n) {
    const IndexRecord record = ReadRecord(list, n);
    records.push_back({record.fileName.str(), record.subject.str(), record.selected == 1});
  }
  return records;
}

// The new-mail index file's 14-byte records: how many, their names, and the
// names of those that carry the selected flag.
struct CnmIndexFile {
  std::size_t entries = 0;
  std::set<std::string> names;
  std::set<std::string> selected;
};

CnmIndexFile ReadCnmIndexFile(const std::string& bytes) {
  CnmIndexFile index;
  for (std::size_t at = 0; at + 14 <= bytes.size(); at += 14) {
    const std::size_t length = std::min<std::size_t>(static_cast<std::uint8_t>(bytes[at]), 8);
    const std::string name = bytes.substr(at + 1, length);
    ++index.entries;
    index.names.insert(name);
    if ((static_cast<std::uint8_t>(bytes[at + 13]) & 0x80) != 0) index.selected.insert(name);
  }
  return index;
}

TEST(Scale, NewMailDirectoryOfAHundredThousandFiles) {
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  ASSERT_NO_FATAL_FAILURE(WriteNewMailFiles(dir.path() / "CNM", kNewMailFiles));
  const auto typed = [](std::vector<KeyState> keys, std::string_view text) {
    for (const char c : text) keys.push_back(CharKey(c));
    return keys;
  };
  // Grey + and Grey -, Ctrl+End, Ctrl+Home; F7 for one deep down and Insert
  // on it; X for the eleven whose number begins with "7777" (the dialog's
  // first letter replaces the text it offers); Ctrl+End.
  std::vector<KeyState> keys = {kGreyPlus, kGreyMinus, kCtrlEnd, kCtrlHomeKey, kF7};
  keys = typed(keys, "mail 54321");
  keys.insert(keys.end(), {kEnterKey, kInsert, kXKey});
  keys = typed(keys, "l 7777");
  keys.insert(keys.end(), {kEnterKey, kCtrlEnd});
  const auto chosen = [](int n) { return n == 54321 || n == 7777 || (n >= 77770 && n <= 77779); };

  std::vector<ListedRecord> firstList;
  {
    Session session;
    MessageList& list = session.program.store.list;
    const std::vector<std::string> screens =
        session.Run(FolderKind::kNewMail, "CNM\\", keys, [&](const Console&, std::size_t taken) {
          if (taken == keys.size()) firstList = ListedRecords(list);
        });
    ASSERT_EQ(session.exitCode, 0);
    ASSERT_EQ(screens.size(), keys.size() + 2);

    // Every file is listed, once, in name order (no date tells them apart).
    EXPECT_EQ(PositionField(screens[0]), "    1 / 100k") << screens[0];
    EXPECT_NE(Row(screens[0], 3).find("Mail 0 "), std::string::npos) << screens[0];
    ASSERT_EQ(firstList.size(), static_cast<std::size_t>(kNewMailFiles));
    for (int n = 0; n < kNewMailFiles; ++n) {
      const ListedRecord& record = firstList[static_cast<std::size_t>(n)];
      ASSERT_EQ(record.fileName, NewMailName(n));
      ASSERT_EQ(record.subject, "Mail " + std::to_string(n));
      ASSERT_EQ(record.selected, chosen(n)) << n;
    }
    // Grey + selects all 100 000, Grey - none.
    EXPECT_EQ(SelectedField(screens[1]), " 100k");
    EXPECT_EQ(SelectedField(screens[2]), "    0");
    // Ctrl+End: the last file, on the last row.
    EXPECT_EQ(PositionField(screens[3]), " 100k / 100k");
    EXPECT_NE(Row(screens[3], 22).find("Mail 99999 "), std::string::npos) << screens[3];
    EXPECT_EQ(PositionField(screens[4]), "    1 / 100k");
    // F7 "mail 54321" from the first finds it, 54 321 rows down; Insert
    // selects it and moves on.
    const std::size_t found = 5 + 10 + 1;
    EXPECT_EQ(PositionField(screens[found]), "54322 / 100k") << screens[found];
    EXPECT_NE(screens[found].find("Mail 54321 "), std::string::npos) << screens[found];
    EXPECT_EQ(SelectedField(screens[found + 1]), "    1");
    EXPECT_EQ(PositionField(screens[found + 1]), "54323 / 100k");
    // X "l 7777" adds 7777 and 77770 to 77779.
    const std::size_t selected = found + 1 + 1 + 6 + 1;
    EXPECT_EQ(SelectedField(screens[selected]), "   12") << screens[selected];
    EXPECT_NE(screens[selected].find("Mail 7777 "), std::string::npos) << screens[selected];
    EXPECT_EQ(PositionField(screens[selected + 1]), " 100k / 100k");
    EXPECT_EQ(session.program.store.counters.SelectedCount, 12);
  }

  // The index written on quitting holds an entry per file, with the flags.
  const CnmIndexFile index = ReadCnmIndexFile(dir.Read("CNMFILES.IDX"));
  EXPECT_EQ(index.entries, static_cast<std::size_t>(kNewMailFiles));
  EXPECT_EQ(index.names.size(), static_cast<std::size_t>(kNewMailFiles));
  std::set<std::string> selectedNames;
  for (int n = 0; n < kNewMailFiles; ++n) {
    if (chosen(n)) selectedNames.insert(NewMailName(n).substr(0, 8));
  }
  EXPECT_EQ(index.selected, selectedNames);

  // A second start with that index shows the same list, selections and all.
  Session again;
  std::vector<ListedRecord> secondList;
  MessageList& list = again.program.store.list;
  const std::vector<std::string> screens =
      again.Run(FolderKind::kNewMail, "CNM\\", {}, [&](const Console&, std::size_t taken) {
        if (taken == 0) secondList = ListedRecords(list);
      });
  ASSERT_EQ(again.exitCode, 0);
  EXPECT_EQ(SelectedField(screens[0]), "   12");
  EXPECT_EQ(PositionField(screens[0]), "    1 / 100k");
  EXPECT_EQ(again.program.store.counters.SelectedCount, 12);
  EXPECT_TRUE(secondList == firstList);
}

// --- Pickers of 10 000 lines ---------------------------------------------------

// The text of the picker's highlighted row (white on black), zero bytes as
// blanks, trailing blanks cut; empty when no row is highlighted.
std::string Highlighted(const Console& console) {
  std::string text;
  for (int row = 0; row < kScreenRows && text.empty(); ++row) {
    for (int column = 0; column < kScreenColumns; ++column) {
      const Cell& cell = CellAt(console, column, row);
      if (cell.attr == 0x0F) text += cell.ch == 0 ? ' ' : static_cast<char>(cell.ch);
    }
  }
  text.erase(text.find_last_not_of(' ') + 1);
  return text;
}

std::string Mailbox(const std::string& subject) {
  return "From a@b Mon Jan 12 10:20:30 2026\nFrom: a@b\nSubject: " + subject + "\n\nbody\n";
}

std::string FolderFile(const std::string& displayName) {
  std::string bytes(displayName);
  bytes.resize(128, '\0');
  return bytes + "From: a@b\nSubject: In " + displayName + "\n\nbody\n\x1A";
}

constexpr int kPickerLines = 10000;

// "folders.ini" of 10 000 lines: the new-mail directory, mailboxes M1 to
// M9999 with a folder mask in their midst (its two folders take rows 8000
// and 8001), and the last mailbox on the last line.
TEST(Scale, FolderPickerOfTenThousandLines) {
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  dir.Write("CNM/00000001.CNM", "From: a@b\r\nSubject: new\r\n\r\nbody\r\n");
  dir.Write("VUD/COPYSELF.VUD", FolderFile("Sent mail"));
  dir.Write("VUD/MAIN.VUD", FolderFile("Main folder"));
  dir.Write("MAIL/LAST.MBX", Mailbox("In the last mailbox"));
  dir.Write("MAIL/M5000.MBX", Mailbox("In mailbox 5000"));
  std::string folders = "0 CNM\\ New mail\r\n";
  for (int line = 1; line < kPickerLines - 1; ++line) {
    folders += line == 8000 ? std::string("2 VUD\\*.VUD\r\n")
                            : "3 MAIL\\M" + std::to_string(line) + ".MBX Mailbox number " +
                                  std::to_string(line) + "\r\n";
  }
  dir.Write("folders.ini", folders + "3 MAIL\\LAST.MBX The last mailbox\r\n");

  // F10 End Enter; F10 "c"; F10, 217 PgDn and 9 Down to row 5000, Enter;
  // F10 End PgUp Home "m".
  std::vector<KeyState> keys = {kF10Key, kEnd, kEnterKey, kF10Key, CharKey('c'), kF10Key};
  keys.insert(keys.end(), 217, kPgDn);
  keys.insert(keys.end(), 9, kDown);
  const std::size_t deepEnter = keys.size();
  keys.insert(keys.end(), {kEnterKey, kF10Key, kEnd, kPgUp, kHome, CharKey('m')});

  Session session;
  std::vector<std::string> highlights;  // before each key
  std::vector<std::string> shownPaths;
  const Program& program = session.program;
  const std::vector<std::string> screens =
      session.Run(FolderKind::kNewMail, "CNM\\", keys, [&](const Console& console, std::size_t) {
        highlights.push_back(Highlighted(console));
        shownPaths.push_back(program.store.shown.CurrentPath.str());
      });
  ASSERT_EQ(session.exitCode, 0);
  ASSERT_EQ(highlights.size(), keys.size() + 2);

  EXPECT_EQ(highlights[1], " --CNM-Mail-- New mail");
  // End: the last row; Enter opens it.
  EXPECT_EQ(highlights[2], " --UNIX--     The last mailbox");
  EXPECT_EQ(shownPaths[3], "MAIL\\LAST.MBX");
  EXPECT_NE(screens[3].find("In the last mailbox"), std::string::npos) << screens[3];
  // "c" finds COPYSELF.VUD 8 000 rows down.
  EXPECT_EQ(shownPaths[5], "VUD\\COPYSELF.VUD");
  EXPECT_NE(screens[5].find("In Sent mail"), std::string::npos) << screens[5];
  // 217 pages and 9 rows down: row 5000.
  EXPECT_EQ(highlights[deepEnter], " --UNIX--     Mailbox number 5000");
  EXPECT_EQ(shownPaths[deepEnter + 1], "MAIL\\M5000.MBX");
  EXPECT_NE(screens[deepEnter + 1].find("In mailbox 5000"), std::string::npos);
  // From the last row a page up, then Home; "m" finds MAIN.VUD.
  EXPECT_EQ(highlights[deepEnter + 3], " --UNIX--     The last mailbox");
  EXPECT_EQ(highlights[deepEnter + 4], " --UNIX--     Mailbox number 9976");
  EXPECT_EQ(highlights[deepEnter + 5], " --CNM-Mail-- New mail");
  EXPECT_EQ(shownPaths[deepEnter + 6], "VUD\\MAIN.VUD");
  EXPECT_NE(screens[deepEnter + 6].find("In Main folder"), std::string::npos);
}

// An address book of 10 000 lines, reached with the book list's hotkey "S".
TEST(Scale, AddressBookOfTenThousandLines) {
  WorkDir dir;
  dir.Write("darazo3.ini", "NEWMAIL=CNM\\\r\n");
  dir.Write("CNM/00000001.CNM", "From: a@b\r\nSubject: new\r\n\r\nbody\r\n");
  dir.Write("ADDRBOOK/a.adr", "Anna <anna@example.org>\r\n");
  std::string book;
  for (int line = 0; line < kPickerLines; ++line) {
    book += "Person " + std::to_string(line) + " <p" + std::to_string(line) + "@example.org>\r\n";
  }
  dir.Write("ADDRBOOK/self.adr", book);

  // F3 "s" End Enter; F3 "s", 300 PgDn and 7 Down to row 6907, Enter; F3 "s"
  // End, PgUp, Home, Enter.
  std::vector<KeyState> keys = {kF3, CharKey('s'), kEnd, kEnterKey, kF3, CharKey('s')};
  keys.insert(keys.end(), 300, kPgDn);
  keys.insert(keys.end(), 7, kDown);
  const std::size_t deepEnter = keys.size();
  keys.insert(keys.end(), {kEnterKey, kF3, CharKey('s'), kEnd, kPgUp, kHome, kEnterKey});

  Session session;
  std::vector<std::string> highlights;
  std::vector<std::string> picked;
  const Program& program = session.program;
  session.Run(FolderKind::kNewMail, "CNM\\", keys, [&](const Console& console, std::size_t) {
    highlights.push_back(Highlighted(console));
    picked.push_back(program.LastPickedAddress);
  });
  ASSERT_EQ(session.exitCode, 0);
  ASSERT_EQ(highlights.size(), keys.size() + 2);

  EXPECT_EQ(highlights[1], " A.ADR");
  EXPECT_EQ(highlights[2], " Person 0 <p0@example.org>");
  EXPECT_EQ(highlights[3], " Person 9999 <p9999@example.org>");
  EXPECT_EQ(picked[4], "Person 9999 <p9999@example.org>");
  EXPECT_EQ(highlights[deepEnter], " Person 6907 <p6907@example.org>");
  EXPECT_EQ(picked[deepEnter + 1], "Person 6907 <p6907@example.org>");
  EXPECT_EQ(highlights[deepEnter + 4], " Person 9999 <p9999@example.org>");
  EXPECT_EQ(highlights[deepEnter + 5], " Person 9976 <p9976@example.org>");
  EXPECT_EQ(highlights[deepEnter + 6], " Person 0 <p0@example.org>");
  EXPECT_EQ(picked.back(), "Person 0 <p0@example.org>");
}

// --- An attachment directory of 10 000 files -------------------------------

// The editor: nothing to write, the body may stay empty.
class IdleEditor final : public ProcessRunner {
 public:
  int runs = 0;
  int Run(const std::vector<std::string>&) override {
    ++runs;
    return 0;
  }
};

// The composer's attachment picker over ATTACH_DIR FILES\ of 10 000 files:
// BASSPASC.REG on row 0, then F0001.DAT to F9999.DAT, each holding its own
// number. Three files are attached, each in Base64, and the message sent.
TEST(Scale, AttachmentPickerOfTenThousandFiles) {
  WorkDir dir;
  dir.Write("darazo3.ini",
            "NEWMAIL=CNM\\\r\nATTACH_DIR=FILES\\\r\nSMTPMAIL=OUT\\\r\n"
            "FROM=Anna <anna@mail.tarnwick.example>\r\n");
  dir.Write("CNM/00000001.CNM", "From: a@b\r\nSubject: new\r\n\r\nbody\r\n");
  dir.Write("VUD/COPYSELF.VUD", "");
  fs::create_directories(dir.path() / "OUT");
  fs::create_directories(dir.path() / "FILES");
  ASSERT_NO_FATAL_FAILURE(WriteTinyFile(dir.path() / "FILES/BASSPASC.REG", "registration\n"));
  for (int n = 1; n < kPickerLines; ++n) {
    char name[16];
    std::snprintf(name, sizeof name, "F%04d.DAT", n);
    ASSERT_NO_FATAL_FAILURE(
        WriteTinyFile(dir.path() / "FILES" / name, "file " + std::to_string(n) + "\n"));
  }

  // C, From as set, To, Cc and Bcc empty, Subject; then at "Are you sure?" A, the mask as
  // offered, and in the file list: End Enter; 300 PgDn and 7 Down to row
  // 6907, Enter; End and the hotkey B; each time B for Base64. Y sends.
  const KeyState base64 = CharKey('B');
  std::vector<KeyState> keys = {CharKey('C'), kEnterKey};
  for (const char c : std::string("bela@example.org")) keys.push_back(CharKey(c));
  keys.insert(keys.end(), {kEnterKey, kEnterKey, kEnterKey});
  for (const char c : std::string("Files")) keys.push_back(CharKey(c));
  keys.insert(keys.end(), {kEnterKey, CharKey('A'), kEnterKey, kEnd});
  const std::size_t lastEnter = keys.size();
  keys.insert(keys.end(), {kEnterKey, base64, CharKey('A'), kEnterKey});
  keys.insert(keys.end(), 300, kPgDn);
  keys.insert(keys.end(), 7, kDown);
  const std::size_t deepEnter = keys.size();
  keys.insert(keys.end(), {kEnterKey, base64, CharKey('A'), kEnterKey, kEnd});
  const std::size_t hotkey = keys.size();
  keys.insert(keys.end(), {CharKey('B'), base64, CharKey('Y')});

  IdleEditor editor;
  Session session(&editor);
  std::vector<std::string> highlights;  // before each key
  session.Run(FolderKind::kNewMail, "CNM\\", keys, [&](const Console& console, std::size_t) {
    highlights.push_back(Highlighted(console));
  });
  ASSERT_EQ(session.exitCode, 0);
  ASSERT_EQ(highlights.size(), keys.size() + 2);
  EXPECT_EQ(editor.runs, 1);

  // The highlight on the row Enter picks: the last file, and row 6907.
  EXPECT_EQ(highlights[lastEnter], " F9999.DAT");
  EXPECT_EQ(highlights[deepEnter], " F6907.DAT");
  EXPECT_EQ(highlights[hotkey], " F9999.DAT");

  // Exactly those files are attached, in the order picked.
  const OutgoingMail& mail = session.program.sending.mail;
  ASSERT_EQ(mail.attachmentCount, 3);
  const char* picked[] = {"FILES\\F9999.DAT", "FILES\\F6907.DAT", "FILES\\BASSPASC.REG"};
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(mail.parts[static_cast<std::size_t>(i)].path, picked[i - 1]) << i;
    EXPECT_EQ(mail.parts[static_cast<std::size_t>(i)].choice, transfer::kBase64) << i;
  }
  EXPECT_EQ(mail.attachmentText, "FILES\\F9999.DAT,FILES\\F6907.DAT,FILES\\BASSPASC.REG");

  // The message sent carries the three files, each with its own content
  // ("file 9999\n", "file 6907\n", "registration\n" in base64), and no other.
  std::vector<fs::path> sent;
  for (const auto& entry : fs::directory_iterator(dir.path() / "OUT")) sent.push_back(entry.path());
  ASSERT_EQ(sent.size(), 1u);
  const std::string message = dir.Read("OUT/" + sent[0].filename().string());
  const char* parts[] = {"filename=\"F9999.DAT\"\r\n\r\nZmlsZSA5OTk5Cg==\r\n",
                         "filename=\"F6907.DAT\"\r\n\r\nZmlsZSA2OTA3Cg==\r\n",
                         "filename=\"BASSPASC.REG\"\r\n\r\ncmVnaXN0cmF0aW9uCg==\r\n"};
  std::size_t at = 0;
  for (const char* part : parts) {
    const std::size_t found = message.find(part, at);
    EXPECT_NE(found, std::string::npos) << part << "\n" << message;
    if (found != std::string::npos) at = found;
  }
  std::size_t files = 0;
  for (std::size_t f = message.find("filename="); f != std::string::npos;
       f = message.find("filename=", f + 1)) {
    ++files;
  }
  EXPECT_EQ(files, 3u) << message;
}

}  // namespace
}  // namespace tarnwick
