#pragma once
// Index building: makes ListFile describe every message of a folder file,
// mailbox file or digest, one index record per message. A folder's index
// lives beside it and grows by appending; a digest's list is made afresh in
// the list temporary file each time it is opened.

#include <string>
#include <string_view>

#include "platform/codepage.h"
#include "platform/keys.h"
#include "platform/platform.h"
#include "store/header_fields.h"
#include "store/store.h"

namespace tarnwick {

// Works on store.shown (CurrentPath, CurrentKind, IndexPath). On return
// ListFile is open and ListCount holds its records; the folder file is closed.
void BuildIndex(Platform& platform, KeyState& key, Store& store);

// --- Header lines -------------------------------------------------------------

// The fields of a header that make a record's From, To, Subject and date key.
enum class HeaderField { kNone, kOther, kFrom, kTo, kSubject, kReceived };

// What the header of one message has shown so far: the field that the next
// continuation line goes on, with its lines joined (RFC 5322 unfolding). It
// is kept over the messages of a build for the charset conversions it has
// opened; FinishHeader makes it ready for the next header.
struct HeaderParse {
  HeaderField field = HeaderField::kNone;
  // The field's text so far; of a Received field only what follows its
  // last ";", where the date stands.
  std::string text;
  bool receivedHasDate = false;  // the Received field has a ";"
  bool cut = false;              // the text ends where a line was cut at 255 characters
  std::size_t lastLineLength = 0;
  std::string decoded;  // the decoded text of the field just ended
  std::string value;    // and its cleaned value
  HeaderDecodeRoom room;
  CharsetConverter charsets;
};

// One header line: a line that begins a field, or one that goes on with
// the field before it. The value of From, To, Subject and Received is taken
// when the field ends; the Date and Time lines set dateText at once.
void ParseHeaderLine(std::string_view line, IndexRecord& record, HeaderParse& parse);
// The header has ended: its last field is taken.
void FinishHeader(IndexRecord& record, HeaderParse& parse);
// A header of one line.
void ParseHeaderLine(std::string_view line, IndexRecord& record);
// Upper-cases the line in place and sets the record's mark to "*" when the
// line shows an encoded attachment.
void CheckAttachmentLine(std::string& line, IndexRecord& record);

}  // namespace tarnwick
