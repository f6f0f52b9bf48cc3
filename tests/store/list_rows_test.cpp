/*
 * Checks how a list position becomes a displayed row, and how many records a redraw has to read to
 * show a long list. Both tests write a list file, then fill ListCount and OrderTable by hand,
 * since rows are looked up through that table and not in file order. The first compares row
 * contents under two view settings; the second looks at the list's recordReads counter after one
 * draw.
 */
#include "store/list_rows.h"

#include <gtest/gtest.h>

#include "platform/files.h"
#include "screen/message_list.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

IndexRecord Record(const char* from, const char* to, std::int32_t size, std::int32_t bodySize) {
  IndexRecord record;
  record.from = from;
  record.to = to;
  record.subject = "Subject";
  record.size = size;
  record.bodySize = bodySize;
  return record;
}

TEST(ListFileRows, RowsFollowTheViewAndTheDateOrder) {
  WorkDir dir;
  FileSystem files;
  MessageList list;
  list.ListFile = OpenFile(files, "list.tmp", OpenMode::kCreate);
  WriteRecord(list, Record("Anna Kovacs <anna@example.org>", "Bob <bob@example.net>", 900, 400));
  WriteRecord(list, Record("carol@example.com (Carol White)", "Dan <dan@example.net>", 800, 300));
  list.ListCount = 2;
  // Position 0 shows record 1 of the file, so Carol, written second, is expected in the first row.
  list.OrderTable = {1, 0};
  list.DateOrderActive = true;

  ListView view;
  ListFileRows rows(list, view);
  MessageRow first = rows.Row(0);
  EXPECT_EQ(first.names, "Carol White");
  EXPECT_EQ(first.size, 300);  // body sizes shown by default
  MessageRow second = rows.Row(1);
  EXPECT_EQ(second.names, "Anna Kovacs");

  view.ShowRecipients = true;
  view.ShowAddresses = true;
  view.ShowBodySize = false;
  ListFileRows recipients(list, view);
  first = recipients.Row(0);
  EXPECT_EQ(first.names, "dan@example.net");
  EXPECT_EQ(first.size, 800);
}

// Guards that a redraw reads only the shown records, however long the list.
TEST(ListFileRows, ARedrawOfAMillionMessageListReadsTwentyRecords) {
  WorkDir dir;
  FileSystem files;
  MessageList list;
  constexpr std::int32_t kCount = 1000000;
  list.ListFile = OpenFile(files, "big.tmp", OpenMode::kCreate);
  // The count is widened before multiplying, so the file offset is computed in 64 bits.
  list.ListFile.Seek(static_cast<std::int64_t>(kCount) * kIndexRecordSize);
  list.ListFile.Truncate();  // a sparse file of empty records
  list.ListCount = kCount;
  list.OrderTable.resize(kCount);
  for (std::int32_t i = 0; i < kCount; ++i) list.OrderTable[i] = kCount - 1 - i;
  list.DateOrderActive = true;

  ListView view;
  // The cursor is 11 positions below the top, inside the twenty rows 654310 to 654329.
  view.ListCursor = 654321;
  view.ListTop = 654310;
  Console console;
  ListFileRows rows(list, view);
  DrawMessageList(console, view, ListCounters{}, kCount, rows);
  EXPECT_EQ(list.recordReads, 20);
}

}  // namespace
}  // namespace tarnwick
