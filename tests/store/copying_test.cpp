#include "store/copying.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "shown_message.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/newmail.h"
#include "tmux_session.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

const std::string kLong600(600, 'w');
const std::string kLong254(254, 'v');

// One message as lines; joined with the line end of the file it stands in.
std::vector<std::string> MessageLines(const std::string& subject) {
  return {"From: Anna Kiss <anna@example.hu>",
          "To: bela@example.hu",
          "Subject: " + subject,
          "Date: Mon, 12 Jan 2026 10:20:30 +0100",
          "Content-Disposition: attachment; filename=\"notes.txt\"",
          "",
          "First body line.",
          kLong254,
          kLong600,
          "",
          "Last line."};
}

std::string Join(const std::vector<std::string>& lines, std::string_view end) {
  std::string text;
  for (const std::string& line : lines) text += line + std::string(end);
  return text;
}

std::string FolderHeader() {
  std::string header("Test folder");
  header.resize(kFolderHeaderSize, '\0');
  return header;
}

std::string FolderMessage(const std::string& subject) {
  return Join(MessageLines(subject), "\n") + "\x1A";
}

std::string MailboxMessage(const std::string& subject) {
  return "From anna@example.hu Mon Jan 12 10:20:30 2026\r\n" + Join(MessageLines(subject), "\r\n") +
         "\r\n";
}

std::vector<std::uint8_t> Bytes(std::string_view text) {
  return {text.begin(), text.end()};
}

std::string IndexBytes(const std::vector<IndexRecord>& records) {
  std::string bytes;
  for (const IndexRecord& record : records) {
    const RecordBytes encoded = EncodeIndexRecord(record);
    bytes.append(encoded.begin(), encoded.end());
  }
  return bytes;
}

std::vector<IndexRecord> IndexRecords(const std::string& bytes) {
  std::vector<IndexRecord> records;
  for (std::size_t at = 0; at + kIndexRecordSize <= bytes.size(); at += kIndexRecordSize) {
    const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data() + at);
    records.push_back(
        DecodeIndexRecord(std::span<const std::uint8_t, kIndexRecordSize>(data, kIndexRecordSize)));
  }
  return records;
}

class CopyingTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  Platform& platform = scripted.platform;
  ScreenNotices notices{platform};
  Store store;
  IndexRecord shownRecord;  // the record of the message shown, which a copy may mark
  int exports = 0;

  // Stands in for the message export of the reading layer.
  MessageExporter exporter = [this](TextWriter& file, const IndexRecord& record) {
    ++exports;
    file.WriteLine("exported " + record.subject.str());
  };

  void ShowFile(FolderKind kind, const std::string& path, const std::string& bytes, int n) {
    shownRecord = ShowFileMessage(dir, store, kind, path, bytes, n);
  }
  void ShowNewMail(const std::string& name, const std::string& bytes) {
    shownRecord = ShowNewMailMessage(dir, platform, store, name, bytes);
  }

  bool Append(FolderKind targetKind, const std::string& path) {
    return AppendToFolder(platform, notices, store, shownRecord, {targetKind, path}, exporter);
  }
};

// Every source form into every file form: the bytes that arrive, and the
// index record appended, which must be the record a fresh scan of the target
// makes of the new message.
TEST_F(CopyingTest, FilesEveryFormIntoFoldersAndMailboxes) {
  const std::string folderSource = FolderHeader() + FolderMessage("one") + FolderMessage("two");
  const std::string mailboxSource = MailboxMessage("one") + MailboxMessage("two");
  const std::string cnmSource = Join(MessageLines("two"), "\r\n");
  const std::string body = Join(MessageLines("two"), "\n");
  const std::string bodyCrLf = Join(MessageLines("two"), "\r\n");
  // The "From " line dated as mailbox readers want it (asctime), from the
  // message's Date.
  const std::string ownFrom = "From anna@example.hu Mon Jan 12 10:20:30 2026";
  const std::string fromLine = ownFrom + "\r\n";
  struct Case {
    const char* name;
    FolderKind sourceKind;
    FolderKind targetKind;
    std::string appended;  // what the target receives
  } cases[] = {
      {"folder to folder: bytes as stored", FolderKind::kFolder, FolderKind::kFolder,
       FolderMessage("two")},
      {"new mail to folder: LF ends, one 0x1A", FolderKind::kNewMail, FolderKind::kFolder,
       body + "\x1A"},
      // In the mailbox's own CR LF, an empty line last.
      {"folder to mailbox: a From line, CR LF", FolderKind::kFolder, FolderKind::kMailbox,
       fromLine + bodyCrLf + "\r\n"},
      {"new mail to mailbox", FolderKind::kNewMail, FolderKind::kMailbox,
       fromLine + bodyCrLf + "\r\n"},
      // The message keeps its own "From " line in place of a second one.
      // (and the empty line that parts it from the next one).
      {"mailbox to mailbox", FolderKind::kMailbox, FolderKind::kMailbox,
       ownFrom + "\r\n" + bodyCrLf + "\r\n"},
      // The empty line that parts it from the next "From " line stays behind.
      {"mailbox to folder: its From line stays the first line", FolderKind::kMailbox,
       FolderKind::kFolder, ownFrom + "\n" + body + "\x1A"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sourceKind == FolderKind::kFolder)
      ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", folderSource, 1);
    if (c.sourceKind == FolderKind::kMailbox)
      ShowFile(FolderKind::kMailbox, "MBOX/SRC.MBX", mailboxSource, 1);
    if (c.sourceKind == FolderKind::kNewMail) ShowNewMail("00000001.CNM", cnmSource);
    const IndexRecord source = shownRecord;

    // A target with one message and an index that is up to date.
    const bool folder = c.targetKind == FolderKind::kFolder;
    const std::string before =
        folder ? FolderHeader() + FolderMessage("old") : MailboxMessage("old");
    const std::string path = folder ? "VUD/TARGET.VUD" : "VUD/TARGET.MBX";
    dir.Write(path, before);
    dir.Write(folder ? "VUD/TARGET.IDX" : "VUD/TARGET.IDX",
              IndexBytes(ScanFolderBytes(Bytes(before), c.targetKind)));

    ASSERT_TRUE(Append(c.targetKind, path));
    const std::string after = dir.Read(path);
    ASSERT_EQ(after.substr(0, before.size()), before);
    EXPECT_EQ(after.substr(before.size()), c.appended);

    const std::vector<IndexRecord> index = IndexRecords(dir.Read("VUD/TARGET.IDX"));
    const std::vector<IndexRecord> rescan = ScanFolderBytes(Bytes(after), c.targetKind);
    ASSERT_EQ(index.size(), 2u);
    ASSERT_EQ(rescan.size(), 2u);
    const IndexRecord& added = index[1];
    EXPECT_EQ(added.offset, static_cast<std::int32_t>(before.size()));
    EXPECT_EQ(added.size, static_cast<std::int32_t>(c.appended.size()));
    EXPECT_EQ(added.offset, rescan[1].offset);
    EXPECT_EQ(added.size, rescan[1].size);
    EXPECT_EQ(added.bodySize, rescan[1].bodySize);
    EXPECT_EQ(added.checksum, rescan[1].checksum);
    EXPECT_EQ(added.subject, "two");
    EXPECT_EQ(added.dateKey, source.dateKey);
    EXPECT_EQ(added.mark, '*');
    EXPECT_EQ(added.selected, 0);
    EXPECT_EQ(shownRecord.mark, '*') << "the copy sees the Content-Disposition line";
  }
}

TEST_F(CopyingTest, AStaleOrMissingIndexIsLeftAlone) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  const std::string before = FolderHeader() + FolderMessage("old") + FolderMessage("unindexed");
  dir.Write("VUD/T.VUD", before);
  const std::string stale = IndexBytes({ScanFolderBytes(Bytes(before), FolderKind::kFolder).at(0)});
  dir.Write("VUD/T.IDX", stale);
  ASSERT_TRUE(Append(FolderKind::kFolder, "VUD/T.VUD"));
  EXPECT_EQ(dir.Read("VUD/T.VUD"), before + FolderMessage("one"));
  EXPECT_EQ(dir.Read("VUD/T.IDX"), stale);

  // An index that ends where the folder ends but whose last message was
  // changed by another program since (here to the same length) is stale.
  const std::string old = FolderHeader() + FolderMessage("old");
  std::string changed = old;
  changed.replace(changed.find("First body"), 5, "Frist");
  dir.Write("VUD/C.VUD", changed);
  const std::string changedIndex =
      IndexBytes({ScanFolderBytes(Bytes(old), FolderKind::kFolder).at(0)});
  dir.Write("VUD/C.IDX", changedIndex);
  ASSERT_TRUE(Append(FolderKind::kFolder, "VUD/C.VUD"));
  EXPECT_EQ(dir.Read("VUD/C.IDX"), changedIndex);

  // An empty index beside a folder that holds messages is stale too: a
  // record for the new message alone would hide the others from the build.
  dir.Write("VUD/T.IDX", "");
  ASSERT_TRUE(Append(FolderKind::kFolder, "VUD/T.VUD"));
  EXPECT_EQ(dir.Read("VUD/T.IDX"), "");
  // Beside an empty folder it is up to date.
  dir.Write("VUD/E.VUD", FolderHeader());
  dir.Write("VUD/E.IDX", "");
  ASSERT_TRUE(Append(FolderKind::kFolder, "VUD/E.VUD"));
  EXPECT_EQ(IndexRecords(dir.Read("VUD/E.IDX")).size(), 1u);

  // No index at all: the folder grows, nothing else is made.
  dir.Write("VUD/N.VUD", FolderHeader());
  ASSERT_TRUE(Append(FolderKind::kFolder, "VUD/N.VUD"));
  EXPECT_FALSE(dir.Exists("VUD/N.IDX"));
  EXPECT_EQ(dir.Read("VUD/N.VUD"), FolderHeader() + FolderMessage("one"));
}

// A mailbox without an extension ("mbox") has its index at "mbox.IDX", the
// index its opening builds; filing into it keeps that index up to date.
TEST_F(CopyingTest, AMailboxWithoutExtensionKeepsTheIndexItsOpeningUses) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  const std::string before = MailboxMessage("old");
  dir.Write("home/mbox", before);
  dir.Write("home/mbox.IDX", IndexBytes(ScanFolderBytes(Bytes(before), FolderKind::kMailbox)));
  ASSERT_TRUE(Append(FolderKind::kMailbox, "home/mbox"));
  EXPECT_EQ(IndexRecords(dir.Read("home/mbox.IDX")).size(), 2u);
  EXPECT_FALSE(dir.Exists("home/.IDX"));
  EXPECT_EQ(IndexPathOf("home/mbox"), "home/mbox.IDX");
  EXPECT_EQ(IndexPathOf("VUD\\MAIN.VUD"), "VUD\\MAIN.IDX");
  // A hidden file's leading dot is no extension.
  EXPECT_EQ(IndexPathOf("home/.abc"), "home/.abc.IDX");
}

// Into a mailbox, a line of the message that begins "From " (or ">From ",
// quoted already) gets one more ">", so that it cannot begin a message of
// its own when the mailbox is opened. A message from a mailbox holds such
// lines in their quoted form already and is copied as it stands.
TEST_F(CopyingTest, IntoAMailboxFromLinesAreQuoted) {
  const std::vector<std::string> lines = {"From: Anna Kiss <anna@example.hu>",
                                          "Subject: quoting",
                                          "",
                                          "From the start:",
                                          ">From before",
                                          ">>From long ago",
                                          "From",
                                          " From here",
                                          "Fromage",
                                          ""};
  const std::string quotedBody =
      "Subject: quoting\r\n\r\n>From the start:\r\n>>From before\r\n"
      ">>>From long ago\r\nFrom\r\n From here\r\nFromage\r\n\r\n";
  const std::string mailboxSource =
      "From anna@example.hu Mon Jan 12 10:20:30 2026\n"
      "Subject: q\n\n>From before\n";
  struct Case {
    const char* name;
    FolderKind sourceKind;
    std::string appendedTail;  // after the "From:" header line
  } cases[] = {
      {"from a folder", FolderKind::kFolder, quotedBody},
      {"from the new-mail directory", FolderKind::kNewMail, quotedBody},
      {"from a mailbox: as stored", FolderKind::kMailbox, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.sourceKind == FolderKind::kFolder) {
      ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + Join(lines, "\n") + "\x1A", 0);
    }
    if (c.sourceKind == FolderKind::kNewMail) ShowNewMail("00000001.CNM", Join(lines, "\r\n"));
    if (c.sourceKind == FolderKind::kMailbox)
      ShowFile(FolderKind::kMailbox, "MBOX/SRC.MBX", mailboxSource, 0);
    const std::string before = MailboxMessage("old");
    dir.Write("VUD/TARGET.MBX", before);
    dir.Write("VUD/TARGET.IDX", IndexBytes(ScanFolderBytes(Bytes(before), FolderKind::kMailbox)));
    ASSERT_TRUE(Append(FolderKind::kMailbox, "VUD/TARGET.MBX"));
    const std::string after = dir.Read("VUD/TARGET.MBX");
    const std::string appended = after.substr(before.size());
    if (c.sourceKind == FolderKind::kMailbox) {
      EXPECT_EQ(appended, mailboxSource.substr(0, mailboxSource.find('\n')) +
                              "\r\nSubject: q\r\n\r\n>From before\r\n\r\n");
    } else {
      const std::string head = "Anna Kiss <anna@example.hu>\r\n";
      ASSERT_NE(appended.find(head), std::string::npos) << appended;
      EXPECT_EQ(appended.substr(appended.find(head) + head.size()), c.appendedTail);
    }
    // The copy stays one message, and its record is the one a scan makes.
    const std::vector<IndexRecord> index = IndexRecords(dir.Read("VUD/TARGET.IDX"));
    const std::vector<IndexRecord> rescan = ScanFolderBytes(Bytes(after), FolderKind::kMailbox);
    ASSERT_EQ(rescan.size(), 2u);
    ASSERT_EQ(index.size(), 2u);
    EXPECT_EQ(index[1].size, rescan[1].size);
    EXPECT_EQ(index[1].bodySize, rescan[1].bodySize);
    EXPECT_EQ(index[1].checksum, rescan[1].checksum);
  }
}

// Out of a mailbox the quoting comes off again: one ">" less on every body
// line that begins "From " after ">"s, into a folder and into the work copy
// that filing into the new-mail directory and the viewer take. A folder
// message filed into a mailbox and back is what it was.
TEST_F(CopyingTest, OutOfAMailboxOneLevelOfQuotingComesOff) {
  const std::string body = "From the start:\n>From before\n>>From long ago\n>Fromage\n";
  const std::string original = "Subject: q\n\n" + body;
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + original + "\x1A", 0);
  dir.Write("VUD/BOX.MBX", "");
  ASSERT_TRUE(Append(FolderKind::kMailbox, "VUD/BOX.MBX"));
  const std::string mailbox = dir.Read("VUD/BOX.MBX");
  // A new mailbox gets the LF line ends of Unix mailboxes.
  ASSERT_NE(mailbox.find("\n>>>From long ago\n"), std::string::npos) << mailbox;

  ShowFile(FolderKind::kMailbox, "VUD/BOX.MBX", mailbox, 0);
  dir.Write("VUD/BACK.VUD", FolderHeader());
  dir.Write("VUD/BACK.IDX", "");
  ASSERT_TRUE(Append(FolderKind::kFolder, "VUD/BACK.VUD"));
  const std::string back = dir.Read("VUD/BACK.VUD");
  EXPECT_NE(back.find("\n\n" + body + "\x1A"), std::string::npos) << back;
  // The record is the one a fresh build makes of the unquoted message.
  const std::vector<IndexRecord> index = IndexRecords(dir.Read("VUD/BACK.IDX"));
  const std::vector<IndexRecord> rescan = ScanFolderBytes(Bytes(back), FolderKind::kFolder);
  ASSERT_EQ(index.size(), 1u);
  ASSERT_EQ(rescan.size(), 1u);
  EXPECT_EQ(index[0].size, rescan[0].size);
  EXPECT_EQ(index[0].checksum, rescan[0].checksum);

  ShortText<255> messageFile;
  PrepareMessageFile(platform, store, shownRecord, "WORK.TMP", messageFile);
  const std::string work = dir.Read("WORK.TMP");
  EXPECT_NE(work.find("\r\nFrom the start:\r\n>From before\r\n>>From long ago\r\n>Fromage\r\n"),
            std::string::npos)
      << work;
  EXPECT_TRUE(work.starts_with("From ")) << "the envelope line stays as it is";
}

// Filing into a Unix mailbox that mutt and Python's mailbox module read:
// the "From " line dated as they want it, the mailbox's own LF line ends
// (a folder message and a CR LF new-mail file alike), an empty line after
// each message. Both count every message and read its subject.
TEST_F(CopyingTest, AMailboxFiledIntoReadsRightInOtherPrograms) {
  std::string mailbox;
  for (int i = 1; i <= 4; ++i) {
    mailbox += "From old@example.org Tue Nov 14 22:13:2" + std::to_string(i) + " 2023\n" +
               "From: old@example.org\nSubject: old " + std::to_string(i) + "\n\nbody\n\n";
  }
  dir.Write("MAIL/BOX", mailbox);
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD",
           FolderHeader() +
               "From: Anna <anna@example.hu>\nSubject: from a folder\n"
               "Date: Tue, 14 Nov 2023 22:13:20 +0000\n\nFrom here on\nend\n\x1A",
           0);
  ASSERT_TRUE(Append(FolderKind::kMailbox, "MAIL/BOX"));
  ShowNewMail("00000001.CNM",
              "From: Bob <bob@example.org>\r\nSubject: from new mail\r\n"
              "Date: Wed, 15 Nov 2023 08:00:00 +0100\r\n\r\nlast\r\n");
  ASSERT_TRUE(Append(FolderKind::kMailbox, "MAIL/BOX"));
  const std::string after = dir.Read("MAIL/BOX");
  EXPECT_EQ(after.find('\r'), std::string::npos);
  EXPECT_NE(after.find("\n\nFrom anna@example.hu Tue Nov 14 22:13:20 2023\n"), std::string::npos)
      << after;
  EXPECT_NE(after.find("\n\nFrom bob@example.org Wed Nov 15 08:00:00 2023\n"), std::string::npos)
      << after;

  const std::string box = (dir.path() / "MAIL/BOX").string();
  const std::string expected = "old 1|old 2|old 3|old 4|from a folder|from new mail|";
  const std::string python = Output(
      "/usr/bin/python3 -c 'import mailbox, sys\n"
      "for m in mailbox.mbox(sys.argv[1]): sys.stdout.write(m[\"subject\"] + \"|\")' " +
      Quote(box) + " 2>&1");
  EXPECT_EQ(python, expected);
  if (!HaveTmux() || std::system("command -v mutt >/dev/null 2>&1") != 0) {
    std::printf("skipped: mutt or tmux is missing (.ci/run installs them)\n");
    return;
  }
  Tmux tmux;
  std::filesystem::create_directories(dir.path() / "Mail");  // or mutt asks to make it
  tmux.Start(dir.path(), "HOME=" + Quote(dir.path().string()) +
                             " TERM=xterm mutt -n -F /dev/null -R -f " + Quote(box));
  const std::string screen = tmux.WaitFor("from new mail");
  EXPECT_NE(screen.find("Msgs:6"), std::string::npos) << screen;
  EXPECT_NE(screen.find("from a folder"), std::string::npos) << screen;
}

// A copy killed half-way leaves the target's last message cut short. The
// next message filed there first ends the cut one (its 0x1A, or its line
// end and an empty line), so that both stay messages of their own; an
// index that covered the cut message takes in its closing and gets the new
// record, one that ended before it is left for the next opening to update.
TEST_F(CopyingTest, AfterACutTailTheNewMessageIsARecordOfItsOwn) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  const std::string folderCut = FolderMessage("cut").substr(0, FolderMessage("cut").find("body"));
  const std::string mailboxCut =
      MailboxMessage("cut").substr(0, MailboxMessage("cut").find("body"));
  const std::string mailboxCutAtCr =
      MailboxMessage("cut").substr(0, MailboxMessage("cut").find("\n", mailboxCut.size()));
  const std::string old = FolderHeader() + FolderMessage("old");
  enum class Index { kUpToDate, kBeforeTheCut, kBeforeTheUnendedLine };
  struct Case {
    const char* name;
    FolderKind kind;
    std::string before;
    Index index;
    std::string closing;
  } cases[] = {
      {"folder without its 0x1A, indexed", FolderKind::kFolder, old + folderCut, Index::kUpToDate,
       "\x1A"},
      {"folder without its 0x1A, not indexed", FolderKind::kFolder, old + folderCut,
       Index::kBeforeTheCut, "\x1A"},
      {"mailbox cut in a line, indexed", FolderKind::kMailbox, MailboxMessage("old") + mailboxCut,
       Index::kUpToDate, "\r\n\r\n"},
      {"mailbox cut in a line, not indexed", FolderKind::kMailbox2,
       MailboxMessage("old") + mailboxCut, Index::kBeforeTheCut, "\r\n\r\n"},
      {"mailbox cut between CR and LF", FolderKind::kMailbox,
       MailboxMessage("old") + mailboxCutAtCr, Index::kUpToDate, "\n\r\n"},
      {"mailbox whose index leaves out the unended last line", FolderKind::kMailbox,
       MailboxMessage("old") + mailboxCut, Index::kBeforeTheUnendedLine, "\r\n\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string path = c.kind == FolderKind::kFolder ? "VUD/CUT.VUD" : "VUD/CUT.MBX";
    std::vector<IndexRecord> records = ScanFolderBytes(Bytes(c.before), c.kind);
    ASSERT_EQ(records.size(), 2u) << "the cut message has its header";
    if (c.index == Index::kBeforeTheCut) records.pop_back();
    if (c.index == Index::kBeforeTheUnendedLine) {
      const std::size_t unended = c.before.size() - c.before.rfind('\n') - 1;
      records.back().size -= static_cast<std::int32_t>(unended);
      records.back().bodySize -= static_cast<std::int32_t>(unended);
    }
    dir.Write(path, c.before);
    dir.Write("VUD/CUT.IDX", IndexBytes(records));

    ASSERT_TRUE(Append(c.kind, path));
    const std::string after = dir.Read(path);
    ASSERT_EQ(after.substr(0, c.before.size() + c.closing.size()), c.before + c.closing);
    const std::vector<IndexRecord> rescan = ScanFolderBytes(Bytes(after), c.kind);
    ASSERT_EQ(rescan.size(), 3u);
    EXPECT_EQ(rescan[1].offset + rescan[1].size,
              static_cast<std::int32_t>(c.before.size() + c.closing.size()))
        << "the cut message ends with its closing";
    EXPECT_EQ(rescan[2].subject, "one");
    EXPECT_EQ(rescan[2].offset + rescan[2].size, static_cast<std::int32_t>(after.size()));

    const std::vector<IndexRecord> index = IndexRecords(dir.Read("VUD/CUT.IDX"));
    if (c.index == Index::kBeforeTheCut) {
      EXPECT_EQ(dir.Read("VUD/CUT.IDX"), IndexBytes(records)) << "a stale index stays as it was";
      continue;
    }
    ASSERT_EQ(index.size(), 3u);
    for (std::size_t i = 0; i < index.size(); ++i) {
      SCOPED_TRACE("record " + std::to_string(i));
      EXPECT_EQ(index[i].offset, rescan[i].offset);
      EXPECT_EQ(index[i].size, rescan[i].size);
      EXPECT_EQ(index[i].bodySize, rescan[i].bodySize);
      EXPECT_EQ(index[i].checksum, rescan[i].checksum);
    }
  }
}

// A target that ends the way a whole message ends gets nothing before the
// new message: an empty mailbox, a folder of its header alone, a mailbox
// whose last line ends in LF alone.
TEST_F(CopyingTest, AWholeTailGetsNoClosing) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  const std::string unixMailbox = "From a@b Mon Jan 12 10:20:30 2026\nSubject: u\n\nbody\n";
  const struct {
    FolderKind kind;
    std::string before;
  } cases[] = {{FolderKind::kMailbox, ""},
               {FolderKind::kFolder, FolderHeader()},
               {FolderKind::kMailbox, unixMailbox}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.before);
    const std::string path = c.kind == FolderKind::kFolder ? "VUD/W.VUD" : "VUD/W.MBX";
    dir.Write(path, c.before);
    ASSERT_TRUE(Append(c.kind, path));
    const std::string after = dir.Read(path);
    EXPECT_EQ(after.substr(0, c.before.size()), c.before);
    const std::string appended = after.substr(c.before.size());
    if (c.kind == FolderKind::kFolder) {
      EXPECT_EQ(appended, FolderMessage("one"));
    } else {
      EXPECT_TRUE(appended.starts_with("From anna@example.hu ")) << appended;
    }
  }
}

TEST_F(CopyingTest, AMissingTargetFolderIsReportedAndNothingIsWritten) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  std::string shown;
  scripted.terminal.onReadKey = [&](const Console& console) { shown = ScreenText(console); };
  scripted.terminal.Queue({CharKey('x')});
  EXPECT_FALSE(Append(FolderKind::kFolder, "VUD/NONE.VUD"));
  EXPECT_NE(shown.find("Folder does not exists!"), std::string::npos) << shown;
  EXPECT_FALSE(dir.Exists("VUD/NONE.VUD"));
  EXPECT_EQ(scripted.terminal.keysRead, 1);
}

// A full disk: nothing is kept of the message and the caller hears of it,
// so that a move leaves its source alone.
TEST_F(CopyingTest, AFailedWriteIsTakenBackAndReported) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  std::string shown;
  scripted.terminal.onReadKey = [&](const Console& console) { shown = ScreenText(console); };
  for (FolderKind targetKind : {FolderKind::kFolder, FolderKind::kMailbox}) {
    scripted.terminal.Queue({CharKey('x')});
    EXPECT_FALSE(Append(targetKind, "/dev/full"));
    EXPECT_NE(shown.find("Write error, the message was not filed:"), std::string::npos) << shown;
  }
}

TEST_F(CopyingTest, IntoTheNewMailDirectoryANameInUseIsDrawnAgain) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD", FolderHeader() + FolderMessage("one"), 0);
  dir.Write("NEW/keep.txt", "");
  // The first name the generator returns is taken already.
  SeedRandom(platform.random, 42);
  RandomNumbers copy = platform.random;
  std::string taken = "y";
  for (int i = 0; i < 7; ++i) taken += static_cast<char>('0' + NextRandom(copy, 10));
  taken += ".cnm";
  dir.Write("NEW/" + taken, "someone else's message");

  ASSERT_TRUE(Append(FolderKind::kNewMail, "NEW\\"));
  ASSERT_TRUE(Append(FolderKind::kNewMail, "NEW\\"));
  EXPECT_EQ(exports, 2);
  EXPECT_EQ(dir.Read("NEW/" + taken), "someone else's message");
  int written = 0;
  for (const auto& entry : std::filesystem::directory_iterator(dir.path() / "NEW")) {
    const std::string name = entry.path().filename().string();
    if (name == taken || name == "keep.txt") continue;
    ++written;
    EXPECT_EQ(name.size(), 12u);
    EXPECT_EQ(name[0], 'y');
    EXPECT_EQ(name.substr(8), ".cnm");
    EXPECT_EQ(dir.Read("NEW/" + name), "exported one\r\n");
  }
  EXPECT_EQ(written, 2);
  // A directory that is not there: false, reported in a box that waits for a key.
  std::string shown;
  scripted.terminal.onReadKey = [&](const Console& console) { shown = ScreenText(console); };
  scripted.terminal.Queue({CharKey('x')});
  EXPECT_FALSE(Append(FolderKind::kNewMail, "NOPE\\"));
  EXPECT_NE(shown.find("The message was not filed:"), std::string::npos) << shown;
  EXPECT_TRUE(scripted.terminal.keys.empty());
}

// The work copy of a folder message: CR LF ends, no 0x1A, every 255-character
// piece of a long line on a line of its own, and the line read at the end
// (empty after a final line break) written too. A new-mail file is its own.
TEST_F(CopyingTest, PrepareMessageFileCopiesAFolderMessageAndNamesANewMailFile) {
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD",
           FolderHeader() + "Subject: a\n\n" + std::string(300, 'z') + "\nend\n\x1A", 0);
  ShortText<255> messageFile;
  PrepareMessageFile(platform, store, shownRecord, "WORK.TMP", messageFile);
  EXPECT_EQ(messageFile, "WORK.TMP");
  EXPECT_EQ(dir.Read("WORK.TMP"), "Subject: a\r\n\r\n" + std::string(255, 'z') + "\r\n" +
                                      std::string(45, 'z') + "\r\nend\r\n\r\n");
  // A line of a whole number of pieces is followed by an empty one, as the
  // folder reader returns it.
  ShowFile(FolderKind::kFolder, "VUD/SRC.VUD",
           FolderHeader() + "Subject: a\n\n" + std::string(510, 'y') + "\nend\x1A", 0);
  PrepareMessageFile(platform, store, shownRecord, "WORK.TMP", messageFile);
  EXPECT_EQ(dir.Read("WORK.TMP"), "Subject: a\r\n\r\n" + std::string(255, 'y') + "\r\n" +
                                      std::string(255, 'y') + "\r\n\r\nend\r\n");
  ShowNewMail("00000001.CNM", "Subject: b\r\n\r\nx\r\n");
  PrepareMessageFile(platform, store, shownRecord, "WORK.TMP", messageFile);
  EXPECT_EQ(messageFile, "CNM\\00000001.CNM");
}

TEST(CopyBytesTest, CopiesExactlyAndAShortSourceIsAReadError) {
  WorkDir dir;
  FileSystem files;
  std::string data(10000, '\0');
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<char>(i * 7);
  dir.Write("a", data);
  dir.Write("b", "head");
  File source = OpenFile(files, "a", OpenMode::kRead);
  File target = OpenFile(files, "b", OpenMode::kReadWrite);
  source.Seek(100);
  target.Seek(4);
  CopyBytes(source, target, 5000);
  CopyBytes(source, target, 0);
  target.Close();
  EXPECT_EQ(dir.Read("b"), "head" + data.substr(100, 5000));
  File again = OpenFile(files, "b", OpenMode::kReadWrite);
  source.Seek(9000);
  EXPECT_THROW(CopyBytes(source, again, 2000), RuntimeError);
}

}  // namespace
}  // namespace tarnwick
