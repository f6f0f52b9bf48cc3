// Lists built from mail shaped as real mail programs write it: long Received
// chains with the date on a continuation line, folded and encoded subjects
// in several charsets, long senders, lower-case field names, LF line ends.
// The messages are in tests/fixtures/realmail.

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "platform/codepage.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "store/header_fields.h"
#include "store/index_builder.h"
#include "store/index_scan.h"
#include "store/newmail.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

namespace fs = std::filesystem;

const fs::path kFixtures = fs::path(TARNWICK_SOURCE_DIR) / "tests" / "fixtures" / "realmail";

std::string ReadFixture(const std::string& name) {
  std::ifstream in(kFixtures / name, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// What the list shows of a message. Texts are written as UTF-8 and compared
// in CWI-2.
struct Shown {
  std::string from;
  std::string subject;
  std::string date;  // the date the key is made from, with its zone
};

void ExpectShown(const IndexRecord& record, const Shown& shown) {
  EXPECT_EQ(record.from.str(), Cwi(shown.from)) << shown.subject;
  EXPECT_EQ(record.subject.str(), Cwi(shown.subject)) << shown.subject;
  EXPECT_EQ(record.dateKey, ParseDateKey(shown.date)) << shown.subject;
}

// The messages of lists.mbox in file order; the list sorts them by date.
const std::vector<Shown> kMailbox = {
    {"David Howells <dhowells-H+wXaHxf7aLQT0dZR+AlfA@public.gmane.or>",
     "[PATCH v6 03/15] netfs: Add a function to extract an iterator into a scatterlist",
     "5 Mar 2024 09:02:11 -0500"},
    {"François Dupont <francois.dupont@example.fr>", "Réunion de février à l'hőtel",
     "12 Feb 2024 09:15:02 +0100"},
    {"Kovács Béla <kovacs.bela@freemail.example.hu>", "Árvíztűrő tükörfúrógép és a következő hét",
     "14 Jan 2024 20:31:45 +0100"},
    {"Webshop <webshop@server.example.hu>", "Nightly report: 3 orders",
     "13 Jan 2024 03:00:01 +0100"},
    {"Jürgen Müller <j.mueller@example.de>", "Grüße aus München", "7 Feb 2024 15:42:17 +0000"},
};

class RealMailListTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  Platform& platform = scripted.platform;
  Store store;
  ScreenNotices notices{platform};

  ~RealMailListTest() override { CloseList(store.list); }

  void Select(FolderKind kind, const std::string& name, const std::string& index) {
    CloseList(store.list);
    store.shown.CurrentKind = kind;
    store.shown.CurrentPath = name;
    store.shown.IndexPath = index;
    fs::remove(dir.path() / index);
  }

  // A fresh index of the file, built line by line and by the fast path,
  // which must agree; returns the records.
  std::vector<IndexRecord> BuildBothWays(FolderKind kind, const std::string& name,
                                         const std::string& index) {
    Select(kind, name, index);
    BuildIndexByLines(platform, notices, store);
    const std::string byLines = dir.Read(index);
    Select(kind, name, index);
    BuildIndex(platform, notices, store);
    EXPECT_EQ(dir.Read(index), byLines);
    return Records();
  }

  std::vector<IndexRecord> Records() {
    std::vector<IndexRecord> records;
    SeekRecordNumber(store.list, 0);
    for (std::int32_t n = 0; n < store.list.ListCount; ++n)
      records.push_back(ReadRecord(store.list));
    return records;
  }
};

TEST_F(RealMailListTest, AMailboxOfRealMessages) {
  const std::string mailbox = ReadFixture("lists.mbox");
  ASSERT_FALSE(mailbox.empty());
  dir.Write("LISTS", mailbox);

  const std::vector<IndexRecord> records =
      BuildBothWays(FolderKind::kMailbox, "LISTS", "LISTS.IDX");
  ASSERT_EQ(records.size(), kMailbox.size());
  for (std::size_t i = 0; i < records.size(); ++i) ExpectShown(records[i], kMailbox[i]);
  // The empty line before the first "From " line is no message.
  EXPECT_EQ(records[0].offset, 1);
  EXPECT_EQ(Cwi("\"anna@example.hu\" <anna@example.hu>"), records[4].to.str());
}

TEST_F(RealMailListTest, TheSameMessagesInAFolder) {
  // The mailbox's messages without their "From " lines, each ended by 0x1A.
  const std::string mailbox = ReadFixture("lists.mbox");
  std::string folder(kFolderHeaderSize, '\0');
  folder.replace(0, 4, "Real");
  std::size_t at = mailbox.find("From ");
  while (at != std::string::npos) {
    const std::size_t header = mailbox.find('\n', at) + 1;
    const std::size_t next = mailbox.find("\nFrom ", header);
    folder += mailbox.substr(header, next == std::string::npos ? next : next + 1 - header) + "\x1A";
    at = next == std::string::npos ? next : next + 1;
  }
  dir.Write("REAL.VUD", folder);

  const std::vector<IndexRecord> records =
      BuildBothWays(FolderKind::kFolder, "REAL.VUD", "REAL.IDX");
  ASSERT_EQ(records.size(), kMailbox.size());
  for (std::size_t i = 0; i < records.size(); ++i) ExpectShown(records[i], kMailbox[i]);
}

// The body of a message file: what follows its first empty line, whatever
// its line ends.
std::int32_t BodyBytes(const std::string& file) {
  const std::size_t lf = file.find("\n\n");
  const std::size_t crlf = file.find("\r\n\r\n");
  const std::size_t end = crlf < lf ? crlf + 4 : lf + 2;
  return static_cast<std::int32_t>(file.size() - end);
}

TEST_F(RealMailListTest, ANewMailDirectoryOfRealMessages) {
  struct {
    std::string name;
    Shown shown;
    std::string to;
  } cases[] = {
      // CR LF, dated by its first Received field; the continuation lines of
      // the DKIM and X-Received fields carry no date.
      {"GMAIL.CNM",
       {"Peter Nagy <nagy.peter.hu@gmail.com>",
        "Re: A könyvtári kölcsönzés határideje – 2024 február", "7 Feb 2024 16:42:19 +0100"},
       "Anna Kiss <anna@example.hu>"},
      // LF line ends, no Received field: dated by its Date line.
      {"TBIRD.CNM",
       {"Szabó Éva <eva.szabo@example.hu>", "Számla a januári költségekről",
        "18 Jan 2024 11:05:33 +0100"},
       "Anna Kiss <anna@example.hu>, Kiss Bence <bence.kiss@example.hu>"},
      // LF line ends, a sender far longer than the record holds.
      {"LONGRCVD.CNM",
       {"Vereinigung der Freunde d <newsletter-bounces+anna=example.hu@>", "Newsletter Januar 2024",
        "19 Jan 2024 07:12:09 +0100"},
       "anna@example.hu"},
  };
  for (const auto& c : cases) dir.Write("CNM/" + c.name, ReadFixture("newmail/" + c.name));
  store.shown.CurrentKind = FolderKind::kNewMail;
  store.shown.CurrentPath = "CNM\\";
  store.shown.DirExtension = "CNM";
  BuildDirectoryList(platform, notices, store, "$$MAIL$$.TMP");

  const std::vector<IndexRecord> records = Records();
  ASSERT_EQ(records.size(), std::size(cases));
  for (const auto& c : cases) {
    const IndexRecord* found = nullptr;
    for (const IndexRecord& record : records) {
      if (record.fileName.view() == c.name) found = &record;
    }
    ASSERT_NE(found, nullptr) << c.name;
    ExpectShown(*found, c.shown);
    EXPECT_EQ(found->to.str(), Cwi(c.to)) << c.name;
    const std::string file = ReadFixture("newmail/" + c.name);
    EXPECT_EQ(found->size, static_cast<std::int32_t>(file.size())) << c.name;
    EXPECT_EQ(found->bodySize, BodyBytes(file)) << c.name;
  }
}

}  // namespace
}  // namespace tarnwick
