/*
 * Checks that sorting rewrites the folder file itself in date order, not just the list shown. The
 * tests write messages out of order, open the folder, call SortFolderFile and compare the whole
 * file byte for byte with the same messages joined in date order. The folder is then opened again
 * before records are read, so the index is checked against the rewritten file. Message folders,
 * mailboxes and the refused digest are covered.
 */
#include "maintenance/folder_sort.h"

#include <gtest/gtest.h>

#include "maintenance_fixture.h"
#include "store/date_order.h"

namespace tarnwick {
namespace {

TEST(SortFolderFile, FileOrderBecomesDateOrderAndMarksStay) {
  MaintenanceFixture f;
  std::vector<TestMail> mails = NumberedMails(6);
  // File position 2 holds mail 5. The mark set there below must follow its message, so after the
  // sort it is expected at position 5.
  const int order[] = {3, 0, 5, 1, 4, 2};  // the dates of the mails in file order
  std::vector<TestMail> shuffled;
  for (const int i : order) shuffled.push_back(mails[static_cast<std::size_t>(i)]);
  f.dir.Write("VUD/MAIN.VUD", FolderOf(shuffled));
  f.Open("VUD\\MAIN.VUD");
  f.MarkDeleted({2});     // Message 5
  UseFileOrder(f.store);  // the sort puts the list in date order itself

  SortFolderFile(f.scripted.platform, f.store, f.settings);

  // The expected bytes are built from mails without marks, so the deleted mark must survive the
  // sort without changing the folder's contents.
  EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), FolderOf(mails));
  f.Open("VUD\\MAIN.VUD");
  const std::vector<std::string> messages = f.MessagesAsIndexed("VUD/MAIN.VUD");
  ASSERT_EQ(messages.size(), 6u);
  const std::vector<IndexRecord> records = f.Records();
  for (std::size_t p = 0; p < records.size(); ++p) {
    EXPECT_EQ(f.store.list.OrderTable[p], static_cast<std::int32_t>(p));  // I changes nothing
    EXPECT_EQ(records[p].subject.view(), "Message " + std::to_string(p));
    EXPECT_EQ(records[p].deleted, p == 5 ? 1 : 0);
  }
}

TEST(SortFolderFile, MailboxAndAFolderWhoseLastMessageIsNotEnded) {
  const std::string late =
      "From anna@example.org Mon Jan 12 10:20:30 2026\nFrom: Anna <anna@example.org>\n"
      "Subject: Late\nDate: Mon, 12 Jan 2026 10:20:30 +0100\n\nlate body\n";
  const std::string early =
      "From bob@example.net Mon Jan  1 10:20:30 2024\nFrom: Bob <bob@example.net>\n"
      "Subject: Early\nDate: Mon, 1 Jan 2024 10:20:30 +0100\n\nearly body\n";
  {
    MaintenanceFixture f;
    f.dir.Write("VUD/BOX.MBX", late + early);
    f.Open("VUD\\BOX.MBX", FolderKind::kMailbox);
    SortFolderFile(f.scripted.platform, f.store, f.settings);
    // Each message has to move whole, with its leading "From " line, and nothing may be added
    // between the two.
    EXPECT_EQ(f.dir.Read("VUD/BOX.MBX"), early + late);
    f.Open("VUD\\BOX.MBX", FolderKind::kMailbox);
    const std::vector<IndexRecord> records = f.Records();
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].subject.view(), "Early");
    f.MessagesAsIndexed("VUD/BOX.MBX", FolderKind::kMailbox);
  }
  {
    // Without its 0x1A the last message, moved in front of another, would
    // run into it: it gets one.
    MaintenanceFixture f;
    std::vector<TestMail> mails = NumberedMails(2);
    std::string bytes = FolderOf({mails[1], mails[0]});
    // Mail 0 is last in the file and loses its end byte here, yet it has the earlier date and must
    // move to the front.
    bytes.pop_back();
    f.dir.Write("VUD/MAIN.VUD", bytes);
    f.Open("VUD\\MAIN.VUD");
    SortFolderFile(f.scripted.platform, f.store, f.settings);
    // The expected file has both end bytes, so the sorted file is one byte longer than the one
    // written above.
    EXPECT_EQ(f.dir.Read("VUD/MAIN.VUD"), FolderOf(mails));
    f.Open("VUD\\MAIN.VUD");
    EXPECT_EQ(f.MessagesAsIndexed("VUD/MAIN.VUD").size(), 2u);
  }
}

TEST(SortFolderFile, DigestIsRefused) {
  MaintenanceFixture f;
  f.dir.Write("DIGEST.TXT", "whatever");
  // The shown folder is set by hand instead of through Open, which is enough because the refusal
  // depends on the kind and leaves the file untouched.
  f.store.shown.CurrentKind = FolderKind::kHix;
  f.store.shown.CurrentPath = "DIGEST.TXT";
  f.store.shown.IsFolderList = true;
  f.scripted.terminal.Queue({CharKey(' ')});
  SortFolderFile(f.scripted.platform, f.store, f.settings);
  EXPECT_NE(ScreenText(f.scripted.console()).find("Cannot sort a digest!"), std::string::npos);
  EXPECT_EQ(f.dir.Read("DIGEST.TXT"), "whatever");
}

}  // namespace
}  // namespace tarnwick
