/*
 * Copies the message of CurrentRecord line by line into the work file, with a prefix and header
 * capture for a reply and with neither for a forward. Both entry points run CopyMessage, which
 * restarts the store's shared reader, so CurrentRecord must be set beforehand and any earlier
 * reading position is lost.
 */
#include "sending/quoting.h"

#include <optional>

#include "store/header_fields.h"

namespace tarnwick {
namespace {

bool StartsCaseBlind(std::string_view line, std::string_view name) {
  return line.size() >= name.size() && UpperCopy(line.substr(0, name.size())) == UpperCopy(name);
}

// Starts the store's reader on the message of CurrentRecord.
void StartOnCurrentMessage(Platform& platform, Store& store) {
  const ShownList& shown = store.shown;
  const IndexRecord& record = store.list.CurrentRecord;
  // Outside a folder list the message has its own file, read from 0 without limit.
  if (!shown.IsFolderList) {
    const std::string path = shown.CurrentPath.str() + record.fileName.str();
    StartReader(store.reader, OpenFile(platform.files, path, OpenMode::kRead), shown.CurrentKind, 0,
                kNoReadLimit);
    return;
  }
  // Here messages share one file: offset 128 and size 1000 read up to 1128. Widening before the
  // addition avoids overflow.
  StartReader(store.reader, OpenFile(platform.files, shown.CurrentPath.view(), OpenMode::kRead),
              shown.CurrentKind, record.offset,
              static_cast<std::int64_t>(record.offset) + record.size);
}

struct Capture {
  ShortText<255>& to;
  ShortText<255>& messageId;
};

void CopyMessage(Platform& platform, Store& store, TextWriter& work, std::string_view prefix,
                 Capture* capture) {
  StartOnCurrentMessage(platform, store);
  FolderReader& reader = store.reader;
  bool inHeader = true;
  do {
    ReadFolderLine(reader);
    const std::string& line = reader.CurrentLine;
    // The first empty line ends the header for good, so a "Reply-To:" in the body is not captured.
    if (inHeader && line.empty()) inHeader = false;
    if (inHeader && capture != nullptr) {
      if (StartsCaseBlind(line, "Reply-To:")) {
        const std::string address = DecodeHeaderText(line.substr(9));
        // Without a usable Reply-To the caller's address stays.
        if (!address.empty()) capture->to = address;
      } else if (StartsCaseBlind(line, "Message-ID:")) {
        capture->messageId = line.substr(11);
      }
    }
    // An empty line at the message end is dropped, while a last line with text is still written.
    if (reader.AtMessageEnd && line.empty()) break;
    work.WriteLine(std::string(prefix) + line);
  } while (!reader.AtMessageEnd);
  reader.file.Close();
}

}  // namespace

void QuoteForReply(Platform& platform, KeyState&, Store& store, TextWriter& work,
                   std::string_view quotePrefix, ShortText<255>& to,
                   ShortText<255>& replyMessageId) {
  Capture capture{to, replyMessageId};
  CopyMessage(platform, store, work, quotePrefix, &capture);
}

void ExportForForward(Platform& platform, KeyState&, Store& store, TextWriter& work) {
  CopyMessage(platform, store, work, "", nullptr);
}

}  // namespace tarnwick
