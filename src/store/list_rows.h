#pragma once
// The rows of the message list screen, read from ListFile.

#include "store/list_model.h"
#include "store/store.h"

namespace tarnwick {

// Reads the shown records in one forward pass over ListFile, seeking only
// where the next shown record is not the next in the file (date order). A
// row shows to and bodySize in place of from and size where the view says so.
class ListFileRows final : public MessageRows {
 public:
  // withDates: each row's date is filled in, for a screen that shows the
  // date column (ShowsDateColumn); otherwise it is left empty.
  ListFileRows(MessageList& list, const ListView& view, bool withDates = false);
  MessageRow Row(std::int32_t position) override;

 private:
  MessageList& list_;
  const ListView& view_;
  bool withDates_;
  std::int32_t nextRecord_;
};

}  // namespace tarnwick
