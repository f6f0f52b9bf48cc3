/*
 * Checks that sorting the message list by date builds a stable permutation of record numbers while
 * the records stay where they are in the list file. Each test writes records through MakeList,
 * calls SortListByDate on the shared store, then looks at OrderTable, KeyTable, the counters or
 * the captured screens. The subject written into each record carries its file index, so a read by
 * list position reveals which record the order led to. An independent insertion sort supplies the
 * expected order for a large random list.
 */
#include "store/date_order.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "platform/runtime_error.h"
#include "screen/scripted_terminal.h"
#include "screen/store_notices.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// The fields of an index record that sorting and recounting depend on. The defaults describe an
// undated, unmarked message, so a test names just the values it cares about.
struct Listed {
  std::int32_t dateKey = 0;
  std::uint8_t selected = 0;
  std::uint8_t deleted = 0;
  std::int32_t size = 100;
  std::int32_t bodySize = 40;
};

// Member order matters here: terminal and platform are references into scripted, and notices is
// built from platform, so scripted has to be declared before them.
class DateOrderTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  ScriptedTerminal& terminal = scripted.terminal;
  Platform& platform = scripted.platform;
  ScreenNotices notices{platform};
  // What was shown on the way (progress notes), recorded by the terminal.
  std::vector<std::string> shownTexts;

  DateOrderTest() {
    // Joins the rows of each presented screen without separators, so an offset in the string can
    // also serve as a cell index into video memory.
    terminal.onPresent = [this](const Console& console) {
      std::string all;
      for (int row = 0; row < kScreenRows; ++row) all += RowBytes(console, row);
      shownTexts.push_back(all);
    };
  }
  Store store;

  // Writes the records into a fresh list file and opens it as ListFile.
  void MakeList(const std::vector<Listed>& records) {
    MessageList& list = store.list;
    list.ListFile = OpenFile(platform.files, "LIST.TMP", OpenMode::kCreate);
    for (std::size_t i = 0; i < records.size(); ++i) {
      IndexRecord record;
      ClearIndexRecord(record);
      // The file index goes into the subject so that a later read can prove which record it
      // reached.
      record.subject = "message " + std::to_string(i);
      record.dateKey = records[i].dateKey;
      record.selected = records[i].selected;
      record.deleted = records[i].deleted;
      record.size = records[i].size;
      record.bodySize = records[i].bodySize;
      WriteRecord(list, record);
    }
    // The count is kept apart from the file's contents, which lets a test make the two disagree.
    list.ListCount = static_cast<std::int32_t>(records.size());
  }

  std::vector<std::int32_t> KeysOf(const std::vector<Listed>& records) {
    std::vector<std::int32_t> keys;
    for (const Listed& r : records) keys.push_back(r.dateKey);
    return keys;
  }
};

// The order the list had before: a stable insertion sort on signed keys.
std::vector<std::int32_t> InsertionSortOrder(const std::vector<std::int32_t>& keys) {
  std::vector<std::int32_t> order;
  for (std::int32_t p = 0; p < static_cast<std::int32_t>(keys.size()); ++p) {
    auto at = order.end();
    // The strict comparison stops at an equal key, so a later record lands behind earlier ones
    // with the same key; with >= the reference order would no longer be stable.
    while (at != order.begin() &&
           keys[static_cast<std::size_t>(*(at - 1))] > keys[static_cast<std::size_t>(p)])
      --at;
    order.insert(at, p);
  }
  return order;
}

TEST_F(DateOrderTest, OrdersRecordNumbersByDateKeyStably) {
  struct {
    const char* what;
    std::vector<std::int32_t> keys;
    std::vector<std::int32_t> expectedOrder;
  } cases[] = {
      {"empty list", {}, {}},
      {"one message", {500}, {0}},
      {"already in order", {1, 2, 3}, {0, 1, 2}},
      {"newest first", {30, 20, 10}, {2, 1, 0}},
      {"equal keys keep file order", {7, 3, 7, 3, 7}, {1, 3, 0, 2, 4}},
      {"undated first, in file order", {900, 0, 100, 0}, {1, 3, 2, 0}},
      // A negative key is smaller than 0, so it comes before the undated ones.
      {"negative before undated", {5, 0, -1, 0}, {2, 1, 3, 0}},
      {"extreme keys", {2147483647, -2147483647 - 1, 0}, {1, 2, 0}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<Listed> records;
    for (const std::int32_t key : c.keys) records.push_back({.dateKey = key});
    MakeList(records);
    // The previous case left the flag set, so without this reset the check after the sort would
    // prove nothing.
    store.list.DateOrderActive = false;

    SortListByDate(notices, store);

    EXPECT_TRUE(store.list.DateOrderActive);
    // For keys 7, 3, 7, 3, 7 the two 3s at records 1 and 3 come first, then the 7s at 0, 2 and 4,
    // giving 1, 3, 0, 2, 4.
    EXPECT_EQ(store.list.OrderTable, c.expectedOrder);
    ASSERT_EQ(store.list.KeyTable.size(), c.keys.size());
    for (std::size_t p = 0; p < c.keys.size(); ++p) {
      // KeyTable is indexed by list position, not by record number, so it must hold the keys in
      // sorted order.
      EXPECT_EQ(store.list.KeyTable[p], c.keys[static_cast<std::size_t>(c.expectedOrder[p])]);
      // The list position now reaches the record through the order.
      EXPECT_EQ(ReadRecord(store.list, static_cast<std::int32_t>(p)).subject,
                "message " + std::to_string(c.expectedOrder[p]));
    }
  }
}

TEST_F(DateOrderTest, MatchesTheInsertionSortOnManyDuplicateKeys) {
  std::mt19937 random(1234);
  std::uniform_int_distribution<std::int32_t> key(-3, 40);  // many equal keys, some negative
  std::vector<Listed> records(3000);
  // Just 44 distinct keys, from -3000 to 40000, are spread over 3000 records, so ties are certain
  // and an unstable sort would very likely show up.
  for (Listed& r : records) r.dateKey = key(random) * 1000;
  MakeList(records);
  const long readsBefore = store.list.recordReads;

  SortListByDate(notices, store);

  EXPECT_EQ(store.list.OrderTable, InsertionSortOrder(KeysOf(records)));
  // One pass: one record read per message.
  EXPECT_EQ(store.list.recordReads - readsBefore, 3000);
}

TEST_F(DateOrderTest, RecountsTheListCountersFromTheRecords) {
  MakeList({
      {.dateKey = 5, .selected = 1, .deleted = 0, .size = 1000, .bodySize = 600},
      {.dateKey = 1, .selected = 0, .deleted = 1, .size = 50, .bodySize = 10},
      {.dateKey = 3, .selected = 1, .deleted = 1, .size = 2000, .bodySize = 1500},
      {.dateKey = 0, .selected = 0, .deleted = 0, .size = 7, .bodySize = 1},
  });
  // Whatever the counters were before, they are counted anew.
  store.counters = {
      .SelectedCount = 99, .SelectedSize = 99, .SelectedBodySize = 99, .DeletedCount = 99};

  SortListByDate(notices, store);

  EXPECT_EQ(store.counters.SelectedCount, 2);
  // Records 0 and 2 are selected: 1000 + 2000 = 3000 here, and 600 + 1500 = 2100 for the bodies.
  // Record 2 is also deleted and counts in both groups.
  EXPECT_EQ(store.counters.SelectedSize, 3000);
  EXPECT_EQ(store.counters.SelectedBodySize, 2100);
  EXPECT_EQ(store.counters.DeletedCount, 2);
}

TEST_F(DateOrderTest, ShowsBothProgressBoxesInCyanWithWhiteText) {
  // An empty list and a list of one default record must both show the boxes, so there is no
  // shortcut when nothing needs sorting.
  for (const std::vector<Listed>& records : {std::vector<Listed>{}, std::vector<Listed>{{}}}) {
    MakeList(records);
    shownTexts.clear();

    SortListByDate(notices, store);

    ASSERT_EQ(shownTexts.size(), 2u);
    EXPECT_NE(shownTexts[0].find("Reading DATE table..."), std::string::npos);
    EXPECT_NE(shownTexts[1].find("Sorting mails by date..."), std::string::npos);
    EXPECT_TRUE(store.list.DateOrderActive);
  }
  // The last box, as left in video memory: white on cyan where its text stands.
  const std::string screen = shownTexts[1];
  const std::size_t at = screen.find("Sorting");
  // The text offset is used directly as the cell index, which holds because the captured rows
  // follow each other without gaps.
  const Cell& cell = platform.console.video[at];
  EXPECT_EQ(cell.attr, Attribute(3, 15));
}

TEST_F(DateOrderTest, FileOrderIsTheIdentityAndDateOrderComesBackTheSame) {
  MakeList({{.dateKey = 9}, {.dateKey = 2}, {.dateKey = 9}, {.dateKey = 2}});
  SortListByDate(notices, store);
  const std::vector<std::int32_t> dateOrder = store.list.OrderTable;
  ASSERT_EQ(dateOrder, (std::vector<std::int32_t>{1, 3, 0, 2}));

  UseFileOrder(store);
  EXPECT_FALSE(store.list.DateOrderActive);
  EXPECT_EQ(store.list.OrderTable, (std::vector<std::int32_t>{0, 1, 2, 3}));
  // In date order, position 1 led to record 3; in file order it must lead to record 1 again.
  EXPECT_EQ(ReadRecord(store.list, 1).subject, "message 1");

  SortListByDate(notices, store);
  EXPECT_EQ(store.list.OrderTable, dateOrder);
}

TEST_F(DateOrderTest, AListFileShorterThanItsCountIsARuntimeError) {
  MakeList({{.dateKey = 1}, {.dateKey = 2}});
  // Claims a third record that was never written, so the sort's reading pass runs past the end of
  // the file and has to throw.
  store.list.ListCount = 3;
  EXPECT_THROW(SortListByDate(notices, store), RuntimeError);
}

}  // namespace
}  // namespace tarnwick
