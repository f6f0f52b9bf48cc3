#include "maintenance/filters.h"

#include <algorithm>
#include <optional>
#include <vector>

#include "maintenance/record_table.h"
#include "platform/runtime_error.h"
#include "platform/safe_rewrite.h"
#include "screen/boxes.h"
#include "screen/store_notices.h"
#include "store/copying.h"
#include "store/header_fields.h"

namespace tarnwick {
namespace {

// Folds the text but not the pattern, which must come upper-cased, as ParseFilterRule leaves it.
bool Contains(std::string_view text, std::string_view pattern) {
  return UpperCopy(text).find(pattern) != std::string::npos;
}

bool Matches(const IndexRecord& record, std::string_view pattern) {
  // An empty pattern is refused here because find would report it at position 0 of any text, and
  // the rule would take the whole list.
  if (record.deleted || pattern.empty()) return false;
  if (pattern == "*") return record.mark == '*';
  return Contains(record.from.view(), pattern) || Contains(record.to.view(), pattern) ||
         Contains(record.subject.view(), pattern);
}

void WriteScreenLine(Console& console, std::string_view text) {
  WriteText(console, text);
  WriteText(console, "\r\n");
}

// Marks a moved message deleted and writes its record (with the attachment
// mark the copy may have set) to its record number: the step a cut-short run
// may stop before, which the rewrite seam sees as a write.
void MarkMoved(Platform& platform, Store& store, std::int32_t number, IndexRecord record) {
  if (platform.files.rewriteFault) {
    if (const int error = platform.files.rewriteFault(rewrite_step::kWrite)) {
      RaiseRuntimeError(DosErrorFromErrno(error), store.shown.IndexPath.view());
    }
  }
  MessageList& list = store.list;
  record.deleted = 1;
  ++store.counters.DeletedCount;
  SeekRecordNumber(list, number);
  WriteRecord(list, record);
}

// The list position (as the list numbers them, from 1) of every record
// number, for the report: the list shows positions, not record numbers.
std::vector<std::int32_t> ShownPositions(const MessageList& list) {
  std::vector<std::int32_t> positions(static_cast<std::size_t>(std::max(list.ListCount, 0)));
  for (std::int32_t p = 0; p < list.ListCount; ++p) {
    const std::int32_t number = RecordNumberOf(list, p);
    if (number >= 0 && number < list.ListCount) positions[static_cast<std::size_t>(number)] = p + 1;
  }
  return positions;
}

// One line per rule on the report, which scrolls up when the rules are
// more than the screen's rows.
void ApplyRule(Platform& platform, Store& store, const FilterRule& rule,
               const std::vector<std::int32_t>& positions) {
  Console& console = platform.console;
  WriteScreenLine(console, "\"" + rule.pattern + "\"  \"" + rule.target + "\"");
  MessageList& list = store.list;
  const std::vector<IndexRecord> records = ReadAllRecords(list);
  const CopyTarget target{FolderKind::kFolder, rule.target};
  ScreenNotices notices(platform);
  for (std::size_t i = 0; i < records.size(); ++i) {
    if (!Matches(records[i], rule.pattern)) continue;
    const auto number = static_cast<std::int32_t>(i);
    const std::int32_t shown = i < positions.size() ? positions[i] : number + 1;
    WriteText(console, std::to_string(shown) + ",");
    IndexRecord record = records[i];
    // Only folder targets: the exporter for the new-mail directory is never asked for.
    if (!AppendToFolder(platform, notices, store, record, target, MessageExporter())) continue;
    MarkMoved(platform, store, number, record);
    if (IsDirectoryKind(store.shown.CurrentKind)) {
      EraseFile(platform.files, store.shown.CurrentPath.str() + records[i].fileName.str());
    }
  }
  WriteText(console, "\r\n");
}

}  // namespace

// In "big sale" VUD\ADS.VUD the closing quote is at 9, so the pattern is the 8 characters from 1
// and the target starts at 11. A line without a separator becomes a target with an empty pattern.
FilterRule ParseFilterRule(std::string_view line) {
  FilterRule rule;
  if (!line.empty() && line[0] == '"') {
    const std::size_t close = line.find('"', 1);
    if (close == std::string_view::npos) {
      rule.target = std::string(line.substr(1));
    } else {
      rule.pattern = std::string(line.substr(1, close - 1));
      // With nothing after the closing quote, substr would start beyond the end and throw; the
      // target stays empty instead.
      if (close + 2 <= line.size()) rule.target = std::string(line.substr(close + 2));
    }
  } else {
    const std::size_t space = line.find(' ');
    if (space == std::string_view::npos) {
      rule.target = std::string(line);
    } else {
      rule.pattern = std::string(line.substr(0, space));
      rule.target = std::string(line.substr(space + 1));
    }
  }
  rule.pattern = UpperCopy(rule.pattern);
  return rule;
}

void ApplyFilters(Platform& platform, Store& store, const Settings& settings) {
  Result<File> file = TryOpenFile(platform.files, settings.FILTERS_INI.view(), OpenMode::kRead);
  if (!file) return;
  MessageBox(platform.console, "Filtering...", colour::kCyan, colour::kYellow);
  TextReader rules(std::move(*file));
  const std::vector<std::int32_t> positions = ShownPositions(store.list);
  bool first = true;
  while (!rules.AtEnd()) {
    const std::string line = rules.ReadLine(255);
    if (line.empty() || line[0] == ';') continue;
    if (first) ClearScreen(platform.console);
    first = false;
    ApplyRule(platform, store, ParseFilterRule(line), positions);
  }
  rules.file().Close();
  GetKey(platform);
}

}  // namespace tarnwick
