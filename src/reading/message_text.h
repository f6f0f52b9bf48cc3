#pragma once
// A stored message read for a reply or a forward: the header fields that
// name its sender, recipient, subject and date, its text decoded into UTF-8
// as the viewer decodes it, and the files it carries with their bytes,
// media types and names. Nested multiparts and forwarded messages inside it
// are read through; of the alternatives of a multipart/alternative the
// plain text is taken, the HTML one only when there is none.

#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "reading/export.h"
#include "store/store.h"

namespace tarnwick {

// One file a message carries: a part that is no text, a text with a file
// name or sent as an attachment, or a uuencoded, xxencoded or Code91 block
// written into a text.
struct CarriedFile {
  std::string mediaType;  // lower case; application/octet-stream when none is given
  std::string charset;    // a text's charset parameter, lower case; empty when none
  std::string fileName;   // UTF-8; empty when the message names none
  std::string bytes;      // decoded from its transfer encoding
};

struct MessageContent {
  // The fields of the message's own header (of a digest article, its
  // sender, subject and date lines), unfolded, as written: the caller reads
  // the address list and the encoded words. Empty when there is none.
  std::string fromField;
  std::string toField;
  std::string subjectField;
  std::string dateField;
  // The texts one after the other, an empty line between two, in UTF-8.
  std::vector<std::string> textLines;
  std::vector<CarriedFile> files;
};

// Reads the message of the record (of the shown list) from its file; the
// file is closed again. With withFiles false the carried files are only
// skipped.
MessageContent ReadMessageContent(Platform& platform, Store& store, const IndexRecord& record,
                                  bool withFiles);

// Writes the lines into the export, each after the quote, wrapped as the
// viewer's copy is (the wrapping question at most once).
void ExportTextLines(ExportState& state, const std::vector<std::string>& lines);

}  // namespace tarnwick
