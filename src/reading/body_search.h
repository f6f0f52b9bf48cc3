#pragma once
// The search through the texts of the messages: every text part of every
// message of the shown list read as the viewer shows it (quoted-printable
// and base64 undone, its charset read), letter case ignored, and each
// message that holds the text selected as the selective search selects.
// Headers are not searched, nor attachments that are not text. A large
// list is searched by several threads; Esc stops the search.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "platform/platform.h"
#include "platform/text.h"
#include "store/store.h"

namespace tarnwick {

// UTF-8 text with each character replaced by the one that stands for it
// when letter case is ignored (Unicode's simple case folding); bytes that
// are not UTF-8 stay as they are.
std::string FoldedForSearch(std::string_view utf8);

struct BodySearchOptions {
  // Threads for a large list; 0 takes the cores the process may run on,
  // 1 searches in the calling thread.
  int threads = 0;
  // Lists of fewer message bytes than this are searched in one thread.
  std::int64_t parallelMinBytes = std::int64_t{4} << 20;
  // Messages a thread takes at a time.
  int chunkMessages = 64;
  // The progress box is shown again, and Esc looked for, at most this often.
  std::int64_t progressMilliseconds = 250;
};

struct BodySearchResult {
  std::int32_t first = -1;  // the first list position selected; -1 when none was
  std::int32_t found = 0;   // messages found holding the text
  bool stopped = false;     // Esc ended the search before its end
};

// Searches the texts of the messages of the shown list that are not marked
// deleted, in list order, for the UTF-8 pattern, ignoring letter case, and
// selects those that hold it (the counters and sums follow). "Searching..."
// shows how far it has come; Esc stops it, and what was found up to then
// stays selected. An empty pattern finds nothing.
BodySearchResult SearchMessageTexts(Platform& platform, Store& store, std::string_view pattern,
                                    const BodySearchOptions& options = {});

// The command: asks for the text as the selective search does (the dialog
// starts with the search text; searchText takes what was typed, in the
// code page, and typedText keeps it with every character), then searches.
// Nothing when the dialog is cancelled.
std::optional<BodySearchResult> AskAndSearchMessageTexts(Platform& platform, Store& store,
                                                         ShortText<255>& searchText,
                                                         std::string& typedText);

}  // namespace tarnwick
