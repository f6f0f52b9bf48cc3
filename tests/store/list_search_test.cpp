/*
 * Checks the block-wise find, select, select-all and unselect-all commands against plain loops
 * that handle one record per step. The same random records and order go into two list files; a
 * command runs on one list and its reference loop on the other. Returned positions must agree, and
 * for the selecting commands also the counters and the bytes of both files, so a right answer with
 * a wrong write still fails. Selections build up within a pass, so both lists must receive the
 * same commands in the same order.
 */
#include "store/list_search.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <numeric>
#include <random>
#include <string>
#include <utility>
#include <vector>

#include "screen/scripted_terminal.h"
#include "store/header_fields.h"
#include "work_dir.h"

namespace tarnwick {
namespace {

// The commands as they were first written: every list position read (and
// written back) one record at a time. The block versions must agree.
bool OneByOneMatches(const IndexRecord& record, const std::string& pattern, bool starRule) {
  // With the rule on, a lone star tests the mark and never reaches the text search. With it off,
  // the star is ordinary text and finds subjects such as "hix digest *** 12".
  if (starRule && pattern == "*") return record.mark == '*';
  const auto has = [&](std::string_view text) {
    // Only the text is upper-cased, so the pattern must already be in capitals: "LUNCH" finds "re:
    // lunch", "lunch" would not. The empty pattern needs its own check because find would report
    // it at offset 0 of every text.
    return !pattern.empty() && UpperCopy(text).find(pattern) != std::string::npos;
  };
  return has(record.from.view()) || has(record.to.view()) || has(record.subject.view());
}

// The search starts one step past the cursor and does not wrap, so the cursor's own record is not
// tested. From 4999 with step +1 in a list of 5000 the loop ends at once and gives -1.
std::int32_t OneByOneFind(MessageList& list, std::int32_t cursor, int step,
                          const std::string& pattern, bool starRule) {
  for (std::int32_t p = cursor + step; p >= 0 && p < list.ListCount; p += step) {
    if (OneByOneMatches(ReadRecord(list, p), pattern, starRule)) return p;
  }
  return -1;
}

std::int32_t OneByOneSelect(MessageList& list, ListCounters& counters, bool skipDeleted,
                            const RecordTest& picks) {
  std::int32_t first = -1;
  for (std::int32_t p = 0; p < list.ListCount; ++p) {
    IndexRecord record = ReadRecord(list, p);
    if (!picks(record) || (skipDeleted && record.deleted)) continue;
    // A record that is already selected is not counted again, which keeps the running totals right
    // when two selections overlap.
    if (!record.selected) {
      ++counters.SelectedCount;
      counters.SelectedSize += record.size;
      counters.SelectedBodySize += record.bodySize;
    }
    record.selected = 1;
    WriteRecord(list, p, record);
    // Positions rise, so this keeps the lowest one picked, even if that record was selected before
    // the call.
    if (first < 0) first = p;
  }
  return first;
}

// Totals are rebuilt from zero here instead of being adjusted, so whatever the counters held
// before is dropped. Deleted records end up unselected even when select is true.
void OneByOneSetAll(MessageList& list, ListCounters& counters, bool select) {
  counters.SelectedCount = 0;
  counters.SelectedSize = 0;
  counters.SelectedBodySize = 0;
  for (std::int32_t p = 0; p < list.ListCount; ++p) {
    IndexRecord record = ReadRecord(list, p);
    record.selected = select && !record.deleted ? 1 : 0;
    if (record.selected) {
      ++counters.SelectedCount;
      counters.SelectedSize += record.size;
      counters.SelectedBodySize += record.bodySize;
    }
    WriteRecord(list, p, record);
  }
}

void ExpectSameCounters(const ListCounters& a, const ListCounters& b) {
  EXPECT_EQ(a.SelectedCount, b.SelectedCount);
  EXPECT_EQ(a.SelectedSize, b.SelectedSize);
  EXPECT_EQ(a.SelectedBodySize, b.SelectedBodySize);
  // The reference loops leave this counter alone, so a block command that changed it would fail
  // here.
  EXPECT_EQ(a.DeletedCount, b.DeletedCount);
}

// Two copies of one random list: the block commands run on `blocks`, the
// record-at-a-time ones on `oneByOne`. The list spans several blocks, and
// the date order is a random permutation, so that list order and file
// order differ everywhere.
class ListSearchTest : public ::testing::Test {
 protected:
  WorkDir dir;
  ScriptedPlatform scripted;
  // Refers into scripted, which must therefore stay declared above it: members are initialized in
  // declaration order.
  Platform& platform = scripted.platform;
  // The fixed seed repeats the same number sequence in every run, so a failure can be reproduced.
  std::mt19937 random{20261222};
  MessageList blocks;
  MessageList oneByOne;

  std::string Pick(const std::vector<std::string>& texts) { return texts[random() % texts.size()]; }

  IndexRecord RandomRecord(std::int32_t number) {
    IndexRecord record;
    ClearIndexRecord(record);
    record.from = Pick({"Ann Lee <ann@example.org>", "bob@example.net", "HIX Editor <hix@x.hu>",
                        "news@owner.example", "Cyd <cyd@EXAMPLE.org>"});
    record.to = Pick({"me@here.example", "list@lists.example", "Zed <zed@there.example>"});
    // The appended number makes "LUNCH 41" rare but not unique: among 5000 records it can match
    // numbers 41, 410 to 419 and 4100 to 4199, where the lunch text was drawn.
    record.subject = Pick({"Hello", "hix digest *** 12", "Weekly news", "re: lunch", "Invoice"}) +
                     " " + std::to_string(number);
    record.mark = random() % 7 == 0 ? '*' : ' ';
    record.selected = random() % 3 == 0 ? 1 : 0;
    record.deleted = random() % 5 == 0 ? 1 : 0;
    record.size = static_cast<std::int32_t>(random() % 100000);
    record.bodySize = record.size / 2;
    record.dateKey = static_cast<std::int32_t>(random() % 1000000);
    return record;
  }

  void MakeLists(std::int32_t count, bool dateOrder) {
    MessageList* lists[] = {&blocks, &oneByOne};
    const char* names[] = {"BLOCKS.TMP", "ONEBYONE.TMP"};
    std::vector<IndexRecord> records;
    // The records are drawn once, before either file is written. Drawing them per list would
    // advance the generator and give the two lists different contents.
    for (std::int32_t n = 0; n < count; ++n) records.push_back(RandomRecord(n));
    std::vector<std::int32_t> order(static_cast<std::size_t>(count));
    std::iota(order.begin(), order.end(), 0);
    if (dateOrder) std::shuffle(order.begin(), order.end(), random);
    for (int k = 0; k < 2; ++k) {
      MessageList& list = *lists[k];
      list.ListFile = OpenFile(platform.files, names[k], OpenMode::kCreate);
      for (const IndexRecord& record : records) WriteRecord(list, record);
      list.ListCount = count;
      list.OrderTable = order;
      list.DateOrderActive = dateOrder;
    }
  }

  // Reads the file through a separate stream while the list still has it open, so it sees only
  // what the commands have really passed on to the file.
  std::string Bytes(const char* name) {
    std::ifstream in(dir.path() / name, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  }
  void ExpectSameFiles() { EXPECT_EQ(Bytes("BLOCKS.TMP"), Bytes("ONEBYONE.TMP")); }
};

TEST_F(ListSearchTest, FindsWhatAWalkOverThePositionsFinds) {
  for (const bool dateOrder : {true, false}) {
    MakeLists(5000, dateOrder);
    // A common text, a rare one, a star with and without its rule, one in
    // no message, and the empty pattern, which finds nothing.
    const std::vector<std::pair<std::string, bool>> patterns = {
        {"EXAMPLE.ORG", true}, {"LUNCH 41", true}, {"*", true},
        {"*", false},          {"NOWHERE", true},  {"", true}};
    std::vector<std::int32_t> cursors = {0, 1, 4998, 4999, 4096};
    for (int i = 0; i < 4; ++i) cursors.push_back(static_cast<std::int32_t>(random() % 5000));
    for (const auto& [text, rule] : patterns) {
      // Plain copies, because a C++17 lambda cannot capture the names of a structured binding.
      const std::string pattern = text;
      const bool starRule = rule;
      for (const std::int32_t cursor : cursors) {
        for (const int step : {+1, -1}) {
          const std::int32_t expected = OneByOneFind(oneByOne, cursor, step, pattern, starRule);
          const std::int32_t found = FindInList(
              blocks, cursor, step,
              [&](const IndexRecord& record) { return MatchesSearch(record, pattern, starRule); });
          ASSERT_EQ(found, expected) << pattern << " from " << cursor << " step " << step
                                     << (dateOrder ? " in date order" : " in file order");
        }
      }
    }
  }
}

TEST_F(ListSearchTest, SelectionsAgreeInCountersFirstPositionAndFile) {
  for (const bool dateOrder : {true, false}) {
    MakeLists(5000, dateOrder);
    ListCounters blockCounters;
    ListCounters oneCounters;
    blockCounters.SelectedCount = oneCounters.SelectedCount = 17;  // as the list had them
    // Needs both texts in the same record and matches them as written, without upper-casing. It
    // runs below with skipDeleted false, so deleted messages get selected too.
    const auto hix = [](const IndexRecord& record) {
      return record.from.view().find("hix@") != std::string_view::npos &&
             record.subject.view().find("***") != std::string_view::npos;
    };
    const auto byText = [](const IndexRecord& record) {
      return MatchesSearch(record, "LUNCH", true);
    };
    const auto none = [](const IndexRecord&) { return false; };

    EXPECT_EQ(SelectInList(blocks, blockCounters, true, byText),
              OneByOneSelect(oneByOne, oneCounters, true, byText));
    ExpectSameCounters(blockCounters, oneCounters);
    ExpectSameFiles();
    EXPECT_EQ(SelectInList(blocks, blockCounters, false, hix),
              OneByOneSelect(oneByOne, oneCounters, false, hix));
    ExpectSameCounters(blockCounters, oneCounters);
    ExpectSameFiles();
    // When nothing is picked the answer is -1 and the counters must stay as the earlier selections
    // left them.
    EXPECT_EQ(SelectInList(blocks, blockCounters, true, none), -1);
    EXPECT_EQ(OneByOneSelect(oneByOne, oneCounters, true, none), -1);
    ExpectSameCounters(blockCounters, oneCounters);

    // Some deleted records are normally still selected at this point, from the random start and
    // the hix step, so this also covers select-all clearing them.
    SelectAllInList(blocks, blockCounters);
    OneByOneSetAll(oneByOne, oneCounters, true);
    ExpectSameCounters(blockCounters, oneCounters);
    ExpectSameFiles();
    // Without this, two sides that both selected nothing would agree and pass.
    EXPECT_GT(blockCounters.SelectedCount, 0);

    UnselectAllInList(blocks, blockCounters);
    OneByOneSetAll(oneByOne, oneCounters, false);
    ExpectSameCounters(blockCounters, oneCounters);
    EXPECT_EQ(blockCounters.SelectedCount, 0);
    ExpectSameFiles();
    blocks.ListFile.Close();
    oneByOne.ListFile.Close();
  }
}

}  // namespace
}  // namespace tarnwick
