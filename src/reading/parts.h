#pragma once
// MIME parts and the part viewer: a stored message split into its parts (the
// header with the preamble, each section of a top-level multipart message,
// or the uuencoded and Code91 blocks of a plain message), a part written as readable
// text for the viewer or a reply, and a part saved as the file it carries.

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/platform.h"
#include "platform/process.h"
#include "platform/text.h"
#include "platform/text_stream.h"
#include "reading/export.h"
#include "store/store.h"

namespace tarnwick {

// Parts of one message; boundaries or uuencoded blocks past the last one
// stay lines of the last part.
constexpr int kPartTableSize = 24;

struct MessagePart {
  std::int64_t start = 0;  // byte position in the message's file
  std::int64_t end = 0;    // reading stops when the position reaches it
  ShortText<78> name;      // the list's first column
  ShortText<78> encoding;  // the list's second column
  bool isIso = false;      // its Content-Type line mentions ISO-8859
  // What the part's own header lines say, for decoding it and saving it.
  std::int64_t bodyStart = -1;  // the line after its header; -1 when there is none
  bool isText = true;           // text/... or no Content-Type at all
  std::string mediaType;        // its Content-Type's type/subtype, lower case
  bool isUtf8 = false;          // charset UTF-8
  std::string charset;          // its charset parameter, lower case; empty when none
  std::string transfer;         // its Content-Transfer-Encoding, lower case
  std::string fileName;         // the file name it carries (UTF-8), or empty
  bool uuencoded = false;       // a "begin" ... "end" block of a plain message
  // Its body is a Code91 block: a ".BEGIN CODE91" ... ".END CODE91" block of
  // a plain message, or a part whose body begins with one.
  bool code91 = false;
  bool endsAtBoundary = false;  // the next part begins at a boundary line
};

struct PartTable {
  std::vector<MessagePart> parts;  // 1 to kPartTableSize entries
};

// Splits the message of the record (of the shown list) into its parts,
// reading it once. The message's file stays open in store.reader for
// ExportPart and SavePart; the caller closes it. With a capture, the header
// lines of the message go to CaptureReplyHeaders.
PartTable ScanMessageParts(Platform& platform, Store& store, const IndexRecord& record,
                           ReplyCapture* capture = nullptr);

// Writes part index as readable text into the export: quoted-printable
// decoded and the letters converted by its own encoding and charset, text
// parts in base64 decoded, with the wrapping question once per part. In a
// reply (allParts) a base64 attachment contributes only its boundary and
// header lines. A part that holds others (a nested multipart, a forwarded
// message) stays one part; each of the texts inside it is decoded by its
// own header.
void ExportPart(ExportState& state, Store& store, const PartTable& table, int index, bool allParts);

// What viewing needs besides the store.
struct ViewSettings {
  ChildProgramSettings programs;  // COMMAND and VIEWER
  std::string attachDir;          // ATTACH_DIR
  std::string htmlFilter;         // HTML_FILTER
  // A part whose text is longer than this reaches the viewer through a
  // pipe while the rest of it is still being decoded.
  std::size_t viewBuffer = kViewBufferBytes;
};

// Viewing (Enter) the message of the record: a message of one part goes to
// the viewer at once; otherwise the part list is shown, and each part chosen
// is written as UTF-8 text for the viewer, until the list is left: into
// messageFile, or, when its text is longer than the view buffer, through a
// pipe while it is decoded (no wrap question is asked once the text goes
// through the pipe). F2 in the list saves the highlighted part.
void ShowMessageParts(Platform& platform, Store& store, const IndexRecord& record,
                      const ViewSettings& settings, std::string_view messageFile);

// Runs the viewer on the file (UTF-8 text); a viewer that cannot be
// started is reported in a box.
void RunViewer(Platform& platform, const ViewSettings& settings, std::string_view messageFile);

// Replying to the message of the record: every part, each line after the
// quote, into an open export file as UTF-8 text, capturing "Reply-To:" and
// "Message-ID:".
void QuoteMessageParts(Platform& platform, Store& store, const IndexRecord& record,
                       TextWriter& exportFile, std::string_view quotePrefix, ReplyCapture* capture);

}  // namespace tarnwick
