#include "maintenance/duplicates.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

#include "maintenance_fixture.h"

namespace tarnwick {
namespace {

// The pair test as the command describes it: for every record, the earlier
// records in order, the first equal one deciding.
std::vector<std::int32_t> PairLoop(const std::vector<IndexRecord>& records,
                                   const std::vector<std::int32_t>& keys, bool compareBodySize) {
  std::vector<std::int32_t> duplicates;
  // Record 0 has no earlier record and can never be a duplicate. For an empty list the loop does
  // not run at all.
  for (std::size_t i = 1; i < records.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      if (keys[i] != keys[j]) continue;
      const IndexRecord& a = records[i];
      const IndexRecord& b = records[j];
      // A deleted record on either side rules out this pair only, and the search goes on. If
      // record 0 is deleted and 1 and 2 are equal to it, 1 is not reported but 2 is, because of 1.
      if (a.checksum == b.checksum && a.from.view() == b.from.view() &&
          a.to.view() == b.to.view() && a.subject.view() == b.subject.view() &&
          (!compareBodySize || a.bodySize == b.bodySize) && !a.deleted && !b.deleted) {
        duplicates.push_back(static_cast<std::int32_t>(i));
        // Without the break a third copy would be reported twice, once for each earlier one. The
        // result holds each number once, in ascending order.
        break;
      }
    }
  }
  return duplicates;
}

TEST(FindDuplicates, SameSelectionAsThePairLoopOnRandomLists) {
  // The fixed seed gives the same lists on each run, so a round named in a failure can be
  // repeated.
  std::mt19937 random(12);
  for (int round = 0; round < 200; ++round) {
    // From 0 to 59 records, so empty lists and lists of a single record can occur too.
    const int count = static_cast<int>(random() % 60);
    std::vector<IndexRecord> records(static_cast<std::size_t>(count));
    std::vector<std::int32_t> keys(records.size());
    // Few distinct values, so that keys collide with texts that differ.
    for (std::size_t i = 0; i < records.size(); ++i) {
      IndexRecord& r = records[i];
      r.from = std::string(1, static_cast<char>('a' + random() % 2));
      r.to = random() % 4 == 0 ? "x" : "y";
      r.subject = random() % 3 == 0 ? "" : "s";
      r.checksum = static_cast<std::int32_t>(random() % 3);
      r.bodySize = static_cast<std::int32_t>(random() % 2);
      r.deleted = random() % 5 == 0;
      keys[i] = static_cast<std::int32_t>(random() % 3);
    }
    for (const bool bodySize : {false, true}) {
      // Comparing the vectors checks the order of the numbers as well as the selection.
      ASSERT_EQ(FindDuplicates(records, keys, bodySize), PairLoop(records, keys, bodySize))
          << "round " << round << " bodySize " << bodySize;
    }
  }
}

TEST(SelectDuplicates, ByMessageIdInAFolder) {
  auto mail = [](const std::string& subject, const std::string& id, const std::string& body) {
    TestMail m;
    m.subject = subject;
    // An empty id leaves the header line out altogether, so these mails have no Message-ID rather
    // than an empty one.
    if (!id.empty()) m.extraHeader = "Message-ID: " + id + "\n";
    m.body = body;
    return m;
  };
  std::vector<TestMail> mails = {
      mail("Hello", "<1@x>", "one\n"),          // 0
      mail("Hello", "<1@x>", "one\n"),          // 1 repeats 0
      mail("Other subject", "<1@x>", "one\n"),  // 2 same id, another subject
      mail("No id", "", "same body\n"),         // 3
      mail("No id", "", "same body\n"),         // 4 repeats 3 by checksum
      mail("Hello", "<1@x>", "one\n"),          // 5 third copy of 0
      mail("Gone", "<2@x>", "b\n"),             // 6 marked deleted
      mail("Gone", "<2@x>", "b\n"),             // 7 not selected because of 6
  };
  TestMail upper = mail("Hello", "<1@x>", "one\n");
  upper.from = "anna <anna@example.org>";  // 8: the sender's case differs
  mails.push_back(upper);
  MaintenanceFixture f;
  f.dir.Write("VUD/MAIN.VUD", FolderOf(mails));
  f.Open("VUD\\MAIN.VUD");
  f.MarkDeleted({6});
  std::vector<std::string> notes;
  // A note is added for each present that shows it. The expected list of two therefore also says
  // that each note is on the screen in just one present, and in this order.
  f.scripted.terminal.onPresent = [&](const Console& console) {
    for (const char* note : {"Reading MsgID table...", "Selecting duplicate messages..."}) {
      if (ScreenText(console).find(note) != std::string::npos) notes.push_back(note);
    }
  };

  SelectDuplicates(f.scripted.platform, f.store);

  std::vector<int> selected;
  const std::vector<IndexRecord> records = f.Records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].selected) selected.push_back(static_cast<int>(i));
  }
  // 1 and 5 repeat 0, and 4 repeats 3. An equal id is not enough: 2 differs in its subject and 8
  // in the case of its sender, while 7 has only the deleted 6 to repeat.
  EXPECT_EQ(selected, (std::vector<int>{1, 4, 5}));
  EXPECT_EQ(f.store.counters.SelectedCount, 3);
  EXPECT_EQ(f.store.counters.SelectedSize, records[1].size + records[4].size + records[5].size);
  EXPECT_EQ(notes, (std::vector<std::string>{"Reading MsgID table...",
                                             "Selecting duplicate messages..."}));
  // A second run changes nothing.
  SelectDuplicates(f.scripted.platform, f.store);
  // Records that are already selected must not be counted again, or the count would be 6.
  EXPECT_EQ(f.store.counters.SelectedCount, 3);
}

// The new-mail list of the records, shown in the fixture's store.
void ShowNewMailList(MaintenanceFixture& f, const std::vector<IndexRecord>& records) {
  f.store.shown.IsFolderList = false;
  f.store.shown.CurrentKind = FolderKind::kNewMail;
  f.store.shown.CurrentPath = "CNM\\";
  f.store.list.ListFile = OpenFile(f.scripted.platform.files, "LIST.TMP", OpenMode::kCreate);
  for (const IndexRecord& r : records) WriteRecord(f.store.list, r);
  f.store.list.ListCount = static_cast<std::int32_t>(records.size());
}

std::vector<int> SelectedOf(MaintenanceFixture& f) {
  std::vector<int> selected;
  const std::vector<IndexRecord> records = f.Records();
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (records[i].selected) selected.push_back(static_cast<int>(i));
  }
  return selected;
}

TEST(SelectDuplicates, NewMailComparesBodySizeToo) {
  // Equal checksums and texts, one record with another body size.
  MaintenanceFixture f;
  // Records 0 and 1 agree in everything, and 2 has a body size of 11 instead of 10. Only 1 is a
  // duplicate. No mail files are written, so the records alone have to decide.
  std::vector<IndexRecord> records(3);
  for (std::size_t i = 0; i < records.size(); ++i) {
    records[i].from = "Anna";
    records[i].checksum = 7;
    records[i].bodySize = i == 2 ? 11 : 10;
  }
  ShowNewMailList(f, records);
  SelectDuplicates(f.scripted.platform, f.store);
  EXPECT_EQ(SelectedOf(f), (std::vector<int>{1}));
  EXPECT_NE(ScreenText(f.scripted.console()).find("Selecting duplicate messages..."),
            std::string::npos);
}

TEST(SelectDuplicates, NewMailBodiesAreComparedThoughTheListHasNoChecksums) {
  // The new-mail list keeps no body checksum: two mails of one sender,
  // subject and size are copies only when their bodies agree.
  MaintenanceFixture f;
  // Each body is 7 bytes long, the bodySize set below, so size, sender and subject cannot tell the
  // three apart. Only the text of the files shows that 2 repeats 0 and that 1 does not.
  const char* bodies[] = {"at ten\n", "at two\n", "at ten\n"};  // the same size
  std::vector<IndexRecord> records(3);
  for (std::size_t i = 0; i < records.size(); ++i) {
    TestMail mail;
    mail.subject = "Meeting";
    mail.body = bodies[i];
    const std::string name = "0000000" + std::to_string(i + 1) + ".CNM";
    f.dir.Write("CNM/" + name, MailText(mail));
    records[i].from = "Anna";
    records[i].subject = "Meeting";
    records[i].bodySize = 7;
    // The record names its file without the directory, which is the CNM path set in
    // ShowNewMailList.
    records[i].fileName = name;
  }
  ShowNewMailList(f, records);
  SelectDuplicates(f.scripted.platform, f.store);
  EXPECT_EQ(SelectedOf(f), (std::vector<int>{2}));
  // The bodies had to be read for the comparison, but nothing computed from them may be stored in
  // the list.
  EXPECT_EQ(f.Records()[2].checksum, 0);  // the list keeps its records but for the selection
}

// The command reads and writes the list file a chunk of records at a time:
// on lists shorter and longer than a chunk, with records selected or marked
// deleted before, it selects exactly what the pair loop finds and counts
// only the newly selected ones.
TEST(SelectDuplicates, SameSelectionAsThePairLoopOnListFiles) {
  std::mt19937 random(21);
  for (const int count : {0, 1, 7, 300, 4096, 4097}) {
    MaintenanceFixture f;
    std::vector<IndexRecord> records(static_cast<std::size_t>(count));
    std::vector<std::int32_t> checksums(records.size());
    for (std::size_t i = 0; i < records.size(); ++i) {
      IndexRecord& r = records[i];
      r.from = "Sender " + std::to_string(random() % 40);
      r.subject = random() % 2 == 0 ? "Minutes" : "Agenda";
      r.checksum = static_cast<std::int32_t>(1 + random() % 25);
      r.bodySize = static_cast<std::int32_t>(random() % 2);
      r.size = static_cast<std::int32_t>(100 + i);
      r.deleted = random() % 9 == 0;
      r.selected = random() % 11 == 0;
      checksums[i] = r.checksum;
    }
    std::vector<int> expected;
    long expectedSize = 0;
    int newlySelected = 0;
    const std::vector<std::int32_t> repeats = PairLoop(records, checksums, true);
    for (std::size_t i = 0; i < records.size(); ++i) {
      const bool repeat = std::find(repeats.begin(), repeats.end(), i) != repeats.end();
      if (repeat && !records[i].selected) {
        ++newlySelected;
        expectedSize += records[i].size;
      }
      if (repeat || records[i].selected) expected.push_back(static_cast<int>(i));
    }
    ShowNewMailList(f, records);
    SelectDuplicates(f.scripted.platform, f.store);
    EXPECT_EQ(SelectedOf(f), expected) << count;
    EXPECT_EQ(f.store.counters.SelectedCount, newlySelected) << count;
    EXPECT_EQ(f.store.counters.SelectedSize, expectedSize) << count;
    EXPECT_EQ(f.store.list.KeyTable, checksums) << count;
  }
}

// The selection goes back to the list file in few writes that span several
// records: every byte but the selected flags of the new duplicates must
// come back as it was, whatever the gaps between them, and a duplicate
// already selected is not counted again.
TEST(SelectDuplicates, OnlyTheFlagsOfTheNewDuplicatesChangeOnDisk) {
  MaintenanceFixture f;
  // Copies of record 0 at gaps of one, eight, nine and many records, the
  // last record of the list among them.
  const std::vector<int> copies = {1, 9, 18, 19, 60, 79};
  std::vector<IndexRecord> records(80);
  for (std::size_t i = 0; i < records.size(); ++i) {
    IndexRecord& r = records[i];
    const bool copy = i == 0 || std::find(copies.begin(), copies.end(), i) != copies.end();
    r.from = copy ? "Anna <anna@example.org>" : "Sender " + std::to_string(i);
    r.subject = "Minutes";
    r.checksum = 41;
    r.bodySize = 300;
    r.size = 900 + static_cast<std::int32_t>(i);
    r.fileName = std::to_string(10000000 + i) + ".CNM";
  }
  records[18].selected = 1;  // selected by hand before
  ShowNewMailList(f, records);
  const std::string before = f.dir.Read("LIST.TMP");
  SelectDuplicates(f.scripted.platform, f.store);
  EXPECT_EQ(SelectedOf(f), copies);
  EXPECT_EQ(f.store.counters.SelectedCount, static_cast<int>(copies.size()) - 1);
  std::string expected = before;
  for (const int i : copies) {
    records[static_cast<std::size_t>(i)].selected = 1;
    const RecordBytes bytes = EncodeIndexRecord(records[static_cast<std::size_t>(i)]);
    expected.replace(static_cast<std::size_t>(i) * kIndexRecordSize, kIndexRecordSize,
                     reinterpret_cast<const char*>(bytes.data()), bytes.size());
  }
  EXPECT_EQ(f.dir.Read("LIST.TMP"), expected);
}

}  // namespace
}  // namespace tarnwick
