#pragma once
// The store's notices as the program shows them: each note and failure in
// its message box where the list stands, a key waited for after every
// failure, and the progress lines at the top of the screen.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string_view>

#include "platform/platform.h"
#include "store/notices.h"

namespace tarnwick {

// The key that answers a failure's box is read into platform.key, as every
// dialog reads its keys.
class ScreenNotices final : public StoreNotices {
 public:
  explicit ScreenNotices(Platform& platform) : platform_(platform) {}
  void Note(StoreNote note) override;
  void Alert(StoreAlert alert, std::string_view about) override;
  // Every file's path overwrites the one before on the cursor's line, "$"
  // after it when the new-mail index knew the file.
  void ListingBegins() override;
  void ReadingFile(std::string_view path) override;
  void FileRead(bool known) override;
  // "Writting CNM-index " at the top left and a "#" for each entry.
  void IndexBegins() override;
  void IndexOpened(std::size_t entries) override;
  void IndexWritten() override;

 private:
  Platform& platform_;
  // When the listing's progress line was last shown on the terminal.
  std::optional<std::int64_t> shownAt_;
};

}  // namespace tarnwick
