/*
 * Turns records of ListFile into the rows the list screen draws, seeking only when the wanted
 * record is not the one the file stands at.
 */
#include "store/list_rows.h"

#include "store/header_fields.h"

namespace tarnwick {

ListFileRows::ListFileRows(MessageList& list, const ListView& view, bool withDates)
    : list_(list), view_(view), withDates_(withDates), nextRecord_(view.ListTop) {
  SeekRecordNumber(list_, nextRecord_);
}

MessageRow ListFileRows::Row(std::int32_t position) {
  const std::int32_t number = RecordNumberOf(list_, position);
  // ReadRecord leaves ListFile at number + 1, so nothing else may move it between calls. After
  // record 7, record 8 needs no seek and record 3 does.
  if (number != nextRecord_) SeekRecordNumber(list_, number);
  IndexRecord record = ReadRecord(list_);
  nextRecord_ = number + 1;

  if (view_.ShowRecipients) record.from = record.to.view();
  if (view_.ShowBodySize) record.size = record.bodySize;
  MessageRow row;
  row.names = DisplayNameOf(record.from.view(), view_.ShowAddresses);
  row.subject = record.subject.str();
  row.status = record.status;
  row.mark = record.mark;
  row.size = record.size;
  if (withDates_) row.date = DateKeyText(record.dateKey);
  row.selected = record.selected != 0;
  row.deleted = record.deleted != 0;
  return row;
}

}  // namespace tarnwick
